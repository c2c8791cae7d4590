// The "lostrecover" road: partition recovery of an image taken as a disk, through the wizard.
// The image is the disk page's row; Next searches it. For each partition found (the rows of the
// found-partitions page), the row is selected, Next builds its tree, every child of "Root" is
// written into OUTDIR/START/ (START the partition's first sector), and Back from the found-files
// page, answered Yes, returns to the list. When no partition was found the wizard runs the full
// scan of the disk itself; its found-file-systems page checks up to four of the scan's choice in
// advance, Next builds them, and the trees (or the carved files) are written into OUTDIR. The
// last line gives the number of rows, the counts and the three times: the search dialog's (with
// the complete-scan dialog's when the scan ran), the build dialogs' and the writing's.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "bench/sv-drive/Destination.h"
#include "bench/sv-drive/Roads.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"
#include "storage/ImageFileDevice.h"

namespace {

i64 MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Writes every child of the "Root" tree into folder; false (with the reason on stderr) when the
// folder cannot be made or a file could not be written.
bool WriteTrees(CFileSystemNode* root, IStorageDevice* device, const std::string& folder,
                CountingRecoverCallback* counts) {
    if (!PrepareDestination(folder)) return false;
    DestinationReport report(folder);
    root->CheckNode(root, 0);
    for (CFileNode* tree = root->m_pFirstChild; tree != nullptr; tree = tree->m_pNextSibling) {
        if (WalkSubtreeStatistics(tree).dwCheckedFiles == 0) continue;
        RecoverFolderArgs recoverArgs;
        std::string created;
        const int ran = RecoverFolder(counts, device, tree, &recoverArgs, folder.c_str(), &created);
        report.Add(ran, recoverArgs);
    }
    return report.Finish();
}

}  // namespace

int LostRecoverRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string outDir = args[1];
    {
        CImageFileDevice probe(image.c_str());
        if (!probe.IsOpen()) {
            std::fprintf(stderr, "sv-drive: cannot open %s\n", image.c_str());
            return 1;
        }
    }
    if (!PrepareDestination(outDir)) return 1;

    ImageDiskCatalog catalog({image});
    HeadlessSheet sheet;
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    WizardServices services;
    services.sheet = &sheet;
    services.prompter = &prompter;
    services.progress = &progress;
    services.tools = &tools;
    services.devices = &catalog;
    WizardContext context(services);
    sheet.Attach(context);
    CWizardSheetController sheetController(&sheet);

    CRecoveryModeSelectController& mode = context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_PARTITION);
    mode.OnNext();
    HeadlessDeviceView* disks = sheet.Page(PAGE_LOST_RECOVERY_DISK).DeviceView();
    if (disks->Rows().empty()) {
        std::fprintf(stderr, "sv-drive: %s cannot be read as a disk\n", image.c_str());
        return 1;
    }
    disks->Select(0);
    sheetController.OnNext();
    DiskDeviceRecord* disk = context.LostRecoveryDisk().GetSourceItem();

    CountingRecoverCallback counts;
    bool written = true;
    i64 recoverMs = 0;
    size_t partitions = 0;
    if (sheet.GetCurrentPageIndex() == PAGE_LOST_RECOVERY_PARTITION) {
        HeadlessDeviceView* rows = sheet.Page(PAGE_LOST_RECOVERY_PARTITION).DeviceView();
        partitions = rows->Rows().size();
        for (size_t row = 0; row < partitions; ++row) {
            auto* partition = static_cast<LostPartitionRecord*>(rows->Rows()[row].itemData);
            const std::string folder = outDir + "/" + std::to_string(partition->firstSector);
            rows->Select(static_cast<int>(row));
            sheetController.OnNext();
            CFileSystemNode* root = context.FileSelect().GetTree();
            if (sheet.GetCurrentPageIndex() != PAGE_FILE_SELECT || root == nullptr) continue;
            const auto start = std::chrono::steady_clock::now();
            written = WriteTrees(root, partition->device, folder, &counts) && written;
            recoverMs += MillisecondsSince(start);
            prompter.QueueAnswer(PROMPT_ANSWER_YES);
            sheetController.OnBack();
        }
    } else {
        if (sheet.GetCurrentPageIndex() == PAGE_LOST_RECOVERY_SCAN_PARTITION) sheetController.OnNext();
        CFileSystemNode* root = context.FileSelect().GetTree();
        if (sheet.GetCurrentPageIndex() == PAGE_FILE_SELECT && root != nullptr && disk != nullptr) {
            const auto start = std::chrono::steady_clock::now();
            written = WriteTrees(root, disk->device, outDir, &counts) && written;
            recoverMs += MillisecondsSince(start);
        } else {
            for (const auto& box : prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        }
    }
    std::printf("partitions %zu files %" PRIu64 " bytes %" PRIu64 " search_ms %" PRId64 " tree_ms %" PRId64
                " recover_ms %" PRId64 "\n",
                partitions, counts.Files(), counts.Bytes(), progress.SearchMilliseconds() + progress.ScanMilliseconds(),
                progress.BuildMilliseconds(), recoverMs);
    return written ? 0 : 1;
}
