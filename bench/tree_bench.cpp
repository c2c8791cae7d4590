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

namespace {

constexpr int kFolders = 10000;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;

// Bytes handed out by malloc, counting the large blocks it maps separately (the node pool's).
size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

template <typename Props>
Props* MakeProperties(const char* name, u16 attributes, u64 size, u8 state, i64 cluster) {
    Props* p = new Props();
    p->SetName(name, std::strlen(name));
    p->m_wAttributes = attributes;
    p->m_u64Size = size;
    p->m_bState = state;
    p->m_ftCreation = 132000000000000000ull + static_cast<u64>(cluster);
    p->m_ftModification = p->m_ftCreation;
    p->m_ftAccess = p->m_ftCreation;
    CFATDataRunList runs;
    runs.AppendFatRun({cluster, static_cast<i64>(size / 4096 + 1)});
    p->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    return p;
}

// Every tenth file is deleted.
template <typename Props>
CFileSystemNode* BuildTree() {
    CFileSystemNode* root = CreateFileSystemNode();
    root->m_pProperties = MakeProperties<Props>("E:", FILE_ATTR_DIRECTORY, 0, 0, 2);
    root->SetVolumeGeometry(2048, 8);
    root->SetFileSystemType(FS_NTFS);
    char name[32];
    i64 cluster = 1000;
    for (int f = 0; f < kFolders; ++f) {
        CFileNode* folder = CreateFileNode();
        std::snprintf(name, sizeof name, "%03dCANON", f % 1000);
        folder->m_pProperties = MakeProperties<Props>(name, FILE_ATTR_DIRECTORY, 0, 0, cluster++);
        AttachChildNode(root, folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            CFileNode* file = CreateFileNode();
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 100 * (f % 100));
            u64 size = 1500000 + static_cast<u64>(i) * 1000;
            u16 attributes = FILE_ATTR_ARCHIVE | (i % 50 == 0 ? FILE_ATTR_COMPRESSED : 0);
            file->m_pProperties = MakeProperties<Props>(name, attributes, size, i % 10 == 0 ? FILE_STATE_DELETED : 0,
                                                        cluster);
            cluster += static_cast<i64>(size / 4096 + 3);
            AttachChildNode(folder, file);
        }
    }
    return root;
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
