// carve IMAGE OUTDIR: the complete scan of an image file with carving only and the default
// carving types, the carved-file tree, and every carved file written below OUTDIR in the tree's
// folders. Last line: "files N bytes B scan_ms S tree_ms T recover_ms R".
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "app/controllers/Headless.h"
#include "bench/sv-drive/Roads.h"
#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/ImageFileDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

u64 Milliseconds(Clock::time_point since) {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

int CarveRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    CImageFileDevice image(args[0]);
    if (!image.IsOpen()) {
        std::fprintf(stderr, "cannot read %s\n", args[0]);
        return 1;
    }
    if (::mkdir(args[1], 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "cannot make %s\n", args[1]);
        return 1;
    }
    RawScanOptions& options = GetScanOptions().m_raw;
    options.m_bRecoverRawFiles = 1;
    options.m_bRawFilesOnly = 1;

    Clock::time_point t = Clock::now();
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &image;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    if (!scan.Run(nullptr)) {
        std::fprintf(stderr, "the scan could not start\n");
        return 1;
    }
    const u64 scanMs = Milliseconds(t);

    t = Clock::now();
    CRawFileTreeBuilder builder;
    CFileSystemNode* root = builder.Run(nullptr, nullptr, container.GetIterator(), &image, true);
    const u64 treeMs = Milliseconds(t);

    // Every carved file is checked and written with the recovery writer, folder by folder.
    t = Clock::now();
    u64 failed = 0;
    CountingRecoverCallback counts;
    if (root != nullptr) {
        root->CheckNode(root, 0);
        for (CFileNode* top = root->m_pFirstChild; top != nullptr; top = top->m_pNextSibling) {
            RecoverFolderArgs recoverArgs;
            if (!RecoverFolder(&counts, &image, top, &recoverArgs, args[1], nullptr)) ++failed;
            failed += recoverArgs.dwFailedFiles;
        }
    }
    const u64 recoverMs = Milliseconds(t);
    FreeFileTree(root);
    if (failed != 0) std::fprintf(stderr, "%" PRIu64 " files could not be written\n", failed);
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRIu64 " tree_ms %" PRIu64 " recover_ms %" PRIu64 "\n",
                static_cast<u64>(counts.Files()), static_cast<u64>(counts.Bytes()), scanMs, treeMs, recoverMs);
    return failed == 0 ? 0 : 1;
}
