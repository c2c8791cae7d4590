// The found-file tree at the size of a large card: 1,000,000 files in 10,000 folders.
// Reports the heap bytes per file node (node, properties, name and packed runs together, folders
// spread over the files), and times checking the whole tree, recounting its statistics and
// building the "Deleted Files" view.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>

#include "filesystems/FileFilter.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "bench/MillionFileTree.h"

namespace {

constexpr int kFiles = kMillionTreeFiles;
constexpr int kFolders = kMillionTreeFolders;

// Bytes handed out by malloc, counting the large blocks it maps separately (the node pool's).
size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

template <typename Props>
CFileSystemNode* BuildTree() {
    return BuildMillionFileTree<Props>();
}

CFileSystemNode* SharedTree() {
    static CFileSystemNode* tree = [] {
        CFileSystemNode* t = BuildTree<CNTFSFileProperties>();
        t->RecomputeStatistics();
        return t;
    }();
    return tree;
}

// Must run first: freed nodes stay in the node pool for later trees, so only the first tree's
// growth shows every byte. NTFS properties are the largest kind a builder makes.
void BM_TreeMemory(benchmark::State& state) {
    for (auto _ : state) {
        size_t before = HeapInUse();
        CFileSystemNode* root = BuildTree<CNTFSFileProperties>();
        size_t after = HeapInUse();
        double perFile = static_cast<double>(after - before) / kFiles;
        state.counters["bytes_per_file_node"] = perFile;
        std::printf("%.1f bytes of heap per file node (node, NTFS properties, name, runs; target <= 256)\n", perFile);
        state.PauseTiming();
        FreeFileTree(root);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CheckNodeRoot(benchmark::State& state) {
    CFileSystemNode* root = SharedTree();
    for (auto _ : state) root->CheckNode(root, 0);  // alternately checks and unchecks everything
    state.counters["nodes"] = kFiles + kFolders + 1;
}
BENCHMARK(BM_CheckNodeRoot)->Unit(benchmark::kMillisecond);

void BM_RecomputeStatistics(benchmark::State& state) {
    CFileSystemNode* root = SharedTree();
    for (auto _ : state) root->RecomputeStatistics();
    benchmark::DoNotOptimize(root->m_Statistics.u64Bytes);
}
BENCHMARK(BM_RecomputeStatistics)->Unit(benchmark::kMillisecond);

void BM_BuildDeletedFilesView(benchmark::State& state) {
    CFileSystemNode* source = SharedTree();
    u32 found = 0;
    for (auto _ : state) {
        CFileSystemNode* view = BuildDeletedFilesFolder();
        CFileStateFilter filter;
        FillDeletedFilesFolder(source, view, &filter);
        CFileSystemNode* top = CreateFileSystemNode();
        CMyFileProperties* p = CreateMyFileProperties();
        p->SetName("Root");
        p->m_wAttributes = FILE_ATTR_DIRECTORY;
        top->m_pProperties = p;
        top->SetDescriptorWord(1, kDescriptorSharedProperties);
        top->SetVolumeGeometry(view->m_u64StartSector, view->m_dwSectorsPerCluster);
        top->SetFileSystemType(view->GetFileSystemType());
        AttachChildNode(top, view);
        top->RecomputeStatistics();
        found = top->m_Statistics.dwFiles;
        state.PauseTiming();
        FreeFileTree(top);
        state.ResumeTiming();
    }
    state.counters["deleted_files"] = found;
}
BENCHMARK(BM_BuildDeletedFilesView)->Unit(benchmark::kMillisecond);

void BM_FreeTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CFileSystemNode* root = BuildTree<CNTFSFileProperties>();
        state.ResumeTiming();
        FreeFileTree(root);
    }
}
BENCHMARK(BM_FreeTree)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
