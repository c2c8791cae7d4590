// The "complete" road: the complete scan of an image with the searchers a fresh complete recovery
// runs (the file-system searchers unless the options ask for carving only, then the carving one
// when carving is on), the candidates the scan's own choice picks, the tree of each of them (or
// the tree of carved files when no file system is chosen), and every file of those trees written
// into a folder, one subfolder per tree. The last line gives the counts and the three times.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "app/controllers/Headless.h"
#include "bench/sv-drive/Destination.h"
#include "bench/sv-drive/Roads.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"
#include "filesystems/ScanOptions.h"
#include "scan/FatSearchController.h"
#include "scan/IntelligentSearchController.h"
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
    if (!PrepareDestination(outDir)) return 1;

    const ScanOptions& options = GetScanOptions();
    CFATSearchController fat;
    CRAWSearchController raw;
    std::vector<IFileSystemSearchController*> controllers;
    if (!options.m_raw.m_bRawFilesOnly) controllers.push_back(&fat);
    if (options.m_raw.m_bRecoverRawFiles) controllers.push_back(&raw);
    CRawFileInfoContainer carved;
    std::vector<CSearchedPartitionInfo*> candidates;
    struct Cleanup {
        std::vector<CSearchedPartitionInfo*>& candidates;
        ~Cleanup() {
            for (CSearchedPartitionInfo* c : candidates) delete c;
        }
    } cleanup{candidates};
    std::vector<FileTree> trees;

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
        if (FileTree root{BuildSearchedPartitionTree(controllers, c, &device, built, nullptr)})
            trees.push_back(std::move(root));
        ++built;
    }
    if (trees.empty()) {
        CRawFileTreeBuilder builder;
        if (FileTree root{builder.Run(nullptr, nullptr, carved.GetIterator(), &device, false)})
            trees.push_back(std::move(root));
    }
    const i64 treeMs = MillisecondsSince(treeStart);

    CountingRecoverCallback counts;
    DestinationReport report(outDir);
    const auto recoverStart = std::chrono::steady_clock::now();
    for (const FileTree& root : trees) {
        root->CheckNode(root.get(), 0);
        if (root->m_Statistics.dwCheckedFiles == 0) continue;
        RecoverFolderArgs recoverArgs;
        std::string created;
        const int ran = RecoverFolder(&counts, &device, root.get(), &recoverArgs, outDir.c_str(), &created);
        report.Add(ran, recoverArgs);
    }
    const i64 recoverMs = MillisecondsSince(recoverStart);
    const bool written = report.Finish();
    PrintTotals(counts.Files(), counts.Bytes(), scanMs, treeMs, recoverMs);
    return written ? 0 : 1;
}
