// The "complete" road: the complete scan of an image with the searchers a fresh complete recovery
// runs (the file-system searchers unless the options ask for carving only, then the carving one
// when carving is on), the candidates the scan's own choice picks, the tree of each of them (or
// the tree of carved files when no file system is chosen), and every file of those trees written
// into a folder, one subfolder per tree. The last line gives the counts and the three times.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/controllers/Headless.h"
#include "bench/sv-drive/Roads.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"
#include "filesystems/ScanOptions.h"
#include "scan/FatSearchController.h"
#include "scan/IntelligentSearchController.h"
#include "scan/NtfsSearchController.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/ImageFileDevice.h"

namespace {

i64 MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void PrintTotals(u64 files, u64 bytes, i64 scanMs, i64 treeMs, i64 recoverMs) {
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRId64 " tree_ms %" PRId64 " recover_ms %" PRId64 "\n",
                files, bytes, scanMs, treeMs, recoverMs);
}

}  // namespace

int CompleteRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string outDir = args[1];
    CImageFileDevice device(image.c_str());
    if (!device.IsOpen()) {
        std::fprintf(stderr, "sv-drive: cannot open %s\n", image.c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (!std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "sv-drive: cannot make the folder %s\n", outDir.c_str());
        return 1;
    }

    const ScanOptions& options = GetScanOptions();
    CFATSearchController fat;
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    std::vector<IFileSystemSearchController*> controllers;
    if (!options.m_raw.m_bRawFilesOnly) {
        controllers.push_back(&fat);
        controllers.push_back(&ntfs);
    }
    if (options.m_raw.m_bRecoverRawFiles) controllers.push_back(&raw);
    CRawFileInfoContainer carved;
    std::vector<CSearchedPartitionInfo*> candidates;
    std::vector<CFileSystemNode*> trees;
    struct Cleanup {
        std::vector<CSearchedPartitionInfo*>& candidates;
        std::vector<CFileSystemNode*>& trees;
        ~Cleanup() {
            for (CFileSystemNode* t : trees) FreeFileTree(t);
            for (CSearchedPartitionInfo* c : candidates) delete c;
        }
    } cleanup{candidates, trees};

    const auto scanStart = std::chrono::steady_clock::now();
    {
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = &device;
        for (IFileSystemSearchController* c : controllers) scan.AddController(c);
        SetControllersRawFileInfoContainer(controllers, &carved);
        if (!scan.Run(nullptr)) {
            std::fprintf(stderr, "sv-drive: the scan could not start\n");
            return 1;
        }
    }
    for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
    ScoreSearchedPartitions(candidates);
    SortSearchedPartitionsByScore(candidates);
    SelectSearchedPartitions(candidates, device.GetSectorCount());
    const i64 scanMs = MillisecondsSince(scanStart);

    const auto treeStart = std::chrono::steady_clock::now();
    int built = 0;
    for (CSearchedPartitionInfo* c : candidates) {
        if (!c->m_dwChosen) continue;
        if (CFileSystemNode* root = BuildSearchedPartitionTree(controllers, c, &device, built, nullptr)) {
            trees.push_back(root);
        }
        ++built;
    }
    if (trees.empty()) {
        CRawFileTreeBuilder builder;
        if (CFileSystemNode* root = builder.Run(nullptr, nullptr, carved.GetIterator(), &device, false))
            trees.push_back(root);
    }
    const i64 treeMs = MillisecondsSince(treeStart);

    CountingRecoverCallback counts;
    u32 failed = 0;
    const auto recoverStart = std::chrono::steady_clock::now();
    for (CFileSystemNode* root : trees) {
        root->CheckNode(root, 0);
        if (root->m_Statistics.dwCheckedFiles == 0) continue;
        RecoverFolderArgs recoverArgs;
        std::string created;
        if (RecoverFolder(&counts, &device, root, &recoverArgs, outDir.c_str(), &created))
            failed += recoverArgs.dwFailedFiles;
    }
    const i64 recoverMs = MillisecondsSince(recoverStart);
    if (failed > 0) std::fprintf(stderr, "sv-drive: %u files could not be written\n", failed);
    PrintTotals(counts.Files(), counts.Bytes(), scanMs, treeMs, recoverMs);
    return 0;
}
