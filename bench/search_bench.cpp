// Searching the found-file tree of a large card (1,000,000 files in 10,000 folders): by name
// ("*.jpg", "*00*", and a mask with a one-character wildcard and a non-ASCII letter over names that
// hold one), by type, size and date, and auto select of every hit. Each figure is also given as a
// ratio to the plain baseline of the same run: one walk of the same tree calling
// fnmatch(FNM_CASEFOLD) per name. Target: each search under 1 s, ratio at most 6.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/MillionFileTree.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/tools/match/SearchFilter.h"

namespace {

CFileSystemNode* AsciiTree() {
    static CFileSystemNode* tree = [] {
        CFileSystemNode* t = BuildMillionFileTree<CNTFSFileProperties>();
        t->RecomputeStatistics();
        return t;
    }();
    return tree;
}

CFileSystemNode* UnicodeTree() {
    static CFileSystemNode* tree = [] {
        CFileSystemNode* t = BuildMillionFileTree<CNTFSFileProperties>("_é");
        t->RecomputeStatistics();
        return t;
    }();
    return tree;
}

// The baseline: the same pre-order walk, fnmatch per name, files counted.
u32 FnmatchWalk(CFileNode* root, const char* mask) {
    u32 hits = 0;
    std::vector<CFileNode*> resume;
    CFileNode* current = root->m_pFirstChild;
    while (current != nullptr || !resume.empty()) {
        if (current == nullptr) {
            current = resume.back();
            resume.pop_back();
            continue;
        }
        const IFileProperties* p = current->m_pProperties;
        if (fnmatch(mask, p->GetName(), FNM_CASEFOLD) == 0 && (p->GetAttributes() & FILE_ATTR_DIRECTORY) == 0) ++hits;
        if (current->m_pFirstChild != nullptr) {
            if (current->m_pNextSibling != nullptr) resume.push_back(current->m_pNextSibling);
            current = current->m_pFirstChild;
        } else {
            current = current->m_pNextSibling;
        }
    }
    return hits;
}

// The fastest of five baseline walks, in seconds, measured once.
double BaselineSeconds() {
    static const double seconds = [] {
        CFileSystemNode* root = AsciiTree();
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(FnmatchWalk(root, "*.jpg"));
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("baseline: fnmatch(FNM_CASEFOLD) walk of %d files takes %.1f ms\n", kMillionTreeFiles,
                    best * 1000);
        return best;
    }();
    return seconds;
}

// Runs one search per iteration and reports its hits and its ratio to the baseline.
void RunSearch(benchmark::State& state, CFileSystemNode* root, const SearchFileCriteria& criteria, u32 expectedHits) {
    const double baseline = BaselineSeconds();
    double best = 1e9;
    u32 hits = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CSearchFileFilter filter(criteria);
        SearchHitList list;
        list.nodes.reserve(kMillionTreeFiles);
        hits = CollectSearchHits(root, root, filter, &list, 0);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (hits != expectedHits) state.SkipWithError("unexpected number of hits");
    state.counters["hits"] = hits;
    state.counters["ratio_to_fnmatch"] = best / baseline;
}

void BM_FnmatchBaseline(benchmark::State& state) {
    CFileSystemNode* root = AsciiTree();
    u32 hits = 0;
    for (auto _ : state) hits = FnmatchWalk(root, "*.jpg");
    state.counters["hits"] = hits;
}
BENCHMARK(BM_FnmatchBaseline)->Unit(benchmark::kMillisecond);

void BM_SearchNameExtension(benchmark::State& state) {
    SearchFileCriteria c;
    c.pattern = "*.jpg";
    RunSearch(state, AsciiTree(), c, kMillionTreeFiles);
}
BENCHMARK(BM_SearchNameExtension)->Unit(benchmark::kMillisecond);

void BM_SearchNameInside(benchmark::State& state) {
    SearchFileCriteria c;
    c.pattern = "*00*";
    // IMG_0000 to IMG_9999: "00" inside the number (0000-0099, x00x, xx00), each number 100 times.
    u32 expected = 0;
    char name[16];
    for (int n = 0; n < 10000; ++n) {
        std::snprintf(name, sizeof name, "%04d", n);
        if (std::string_view(name).find("00") != std::string_view::npos) ++expected;
    }
    RunSearch(state, AsciiTree(), c, expected * 100);
}
BENCHMARK(BM_SearchNameInside)->Unit(benchmark::kMillisecond);

// Names with a non-ASCII letter against a mask with '?' and a non-ASCII letter: every name goes
// through the UTF-32 engine.
void BM_SearchNameUnicode(benchmark::State& state) {
    SearchFileCriteria c;
    c.pattern = "img_?0?0_É.jpg";
    RunSearch(state, UnicodeTree(), c, 100 * 100);
}
BENCHMARK(BM_SearchNameUnicode)->Unit(benchmark::kMillisecond);

void BM_SearchType(benchmark::State& state) {
    SearchFileCriteria c;
    c.dwFlags = SEARCH_BY_TYPE;
    c.type.extensions = ".jpg;.jpeg;.jpe";
    RunSearch(state, AsciiTree(), c, kMillionTreeFiles);
}
BENCHMARK(BM_SearchType)->Unit(benchmark::kMillisecond);

void BM_SearchSize(benchmark::State& state) {
    SearchFileCriteria c;
    c.dwFlags = SEARCH_BY_SIZE;
    c.size = SearchSizeInKilobytes(1, 1500000 / 1024 + 49);  // sizes 1,500,000 + i * 1000
    u32 expected = 0;
    for (int i = 0; i < kMillionTreeFilesPerFolder; ++i)
        if (1500000u + i * 1000u >= c.size.u64Bytes) ++expected;
    RunSearch(state, AsciiTree(), c, expected * kMillionTreeFolders);
}
BENCHMARK(BM_SearchSize)->Unit(benchmark::kMillisecond);

void BM_SearchDate(benchmark::State& state) {
    SearchFileCriteria c;
    c.dwFlags = SEARCH_BY_DATE;
    // Every file's times are 132000000000000000 plus its first cluster: all of them in range.
    c.date = SearchDateBetween(0, 132000000000000000ull, 132000000000000000ull + kFileTimeDay);
    RunSearch(state, AsciiTree(), c, kMillionTreeFiles);
}
BENCHMARK(BM_SearchDate)->Unit(benchmark::kMillisecond);

// "Auto select files" over 1,000,000 hits, each checked alone and the tree recounted once. Every
// iteration starts from an unchecked tree.
void BM_SearchAutoSelectAll(benchmark::State& state) {
    CFileSystemNode* root = AsciiTree();
    const double baseline = BaselineSeconds();
    double best = 1e9;
    u32 hits = 0;
    SearchFileCriteria c;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CSearchFileFilter filter(c);
        SearchHitList list;
        list.nodes.reserve(kMillionTreeFiles);
        hits = CollectSearchHits(root, root, filter, &list, 1);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        if (root->m_Statistics.dwCheckedFiles != kMillionTreeFiles) state.SkipWithError("not every hit checked");
        root->CheckNode(root, 0);  // everything checked: unchecks the whole tree
        state.ResumeTiming();
    }
    state.counters["hits"] = hits;
    state.counters["ratio_to_fnmatch"] = best / baseline;
}
BENCHMARK(BM_SearchAutoSelectAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
