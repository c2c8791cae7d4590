// carve IMAGE OUTDIR: the complete scan of an image file with carving only and the default
// carving types, the carved-file tree, and every carved file written below OUTDIR in the tree's
// folders. Last line: "files N bytes B scan_ms S tree_ms T recover_ms R".
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "app/controllers/Headless.h"
#include "bench/sv-drive/Destination.h"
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
#include "storage/ImageOpener.h"

namespace {

using Clock = std::chrono::steady_clock;

u64 Milliseconds(Clock::time_point since) {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

int CarveRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    std::unique_ptr<IStorageDevice> opened = OpenImageDevice(args[0]);
    if (!opened) {
        std::fprintf(stderr, "cannot read %s\n", args[0]);
        return 1;
    }
    IStorageDevice& image = *opened;
    if (!PrepareDestination(args[1])) return 1;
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
    FileTree root(builder.Run(nullptr, nullptr, container.GetIterator(), &image, true));
    const u64 treeMs = Milliseconds(t);

    // Every carved file is checked and written with the recovery writer, folder by folder.
    t = Clock::now();
    CountingRecoverCallback counts;
    DestinationReport report(args[1]);
    if (root != nullptr) {
        root->CheckNode(root.get(), 0);
        for (CFileNode* top = root->m_pFirstChild; top != nullptr; top = top->m_pNextSibling) {
            RecoverFolderArgs recoverArgs;
            const int ran = RecoverFolder(&counts, &image, top, &recoverArgs, args[1], nullptr);
            report.Add(ran, recoverArgs);
        }
    }
    const u64 recoverMs = Milliseconds(t);
    const bool written = report.Finish();
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRIu64 " tree_ms %" PRIu64 " recover_ms %" PRIu64 "\n",
                static_cast<u64>(counts.Files()), static_cast<u64>(counts.Bytes()), scanMs, treeMs, recoverMs);
    return written ? 0 : 1;
}
