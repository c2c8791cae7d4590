// The "lostrecover" road: partition recovery of an image taken as a disk, through the wizard.
// The image is the disk page's row; Next searches it. For each partition found (the rows of the
// found-partitions page), the row is selected, Next builds its tree, every child of "Root" is
// checked and written into OUTDIR/START/ (START the partition's first sector) through the
// found-files, destination and result pages, and Back (to the found-files page, then answered
// Yes) returns to the list. When no partition was found the wizard runs the full
// scan of the disk itself; its found-file-systems page checks up to four of the scan's choice in
// advance, Next builds them, and the trees (or the carved files) are written into OUTDIR. The
// last line gives the number of rows, the counts and the three times: the search dialog's (with
// the complete-scan dialog's when the scan ran), the build dialogs' and the writing's.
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
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "bench/sv-drive/WizardSave.h"
#include "filesystems/FileNode.h"
#include "storage/ImageOpener.h"

int LostRecoverRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string outDir = args[1];
    {
        std::string error;
        if (!OpenImageDevice(image, &error)) {
            std::fprintf(stderr, "sv-drive: cannot open %s\n", image.c_str());
            return 1;
        }
    }
    if (!PrepareDestination(outDir)) return 1;

    ImageDiskCatalog catalog({image});
    DriverWizard wizard(catalog);
    CWizardSheetController sheetController(&wizard.sheet);

    CRecoveryModeSelectController& mode = wizard.context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_PARTITION);
    mode.OnNext();
    HeadlessDeviceView* disks = wizard.sheet.Page(PAGE_LOST_RECOVERY_DISK).DeviceView();
    if (disks->Rows().empty()) {
        std::fprintf(stderr, "sv-drive: %s cannot be read as a disk\n", image.c_str());
        return 1;
    }
    disks->Select(0);
    sheetController.OnNext();
    DiskDeviceRecord* disk = wizard.context.LostRecoveryDisk().GetSourceItem();

    const WizardSaveRun run{&wizard.context, &wizard.sheet, &wizard.prompter, &wizard.progress, &sheetController};
    u64 recovered = 0;
    bool written = true;
    size_t partitions = 0;
    if (wizard.sheet.GetCurrentPageIndex() == PAGE_LOST_RECOVERY_PARTITION) {
        HeadlessDeviceView* rows = wizard.sheet.Page(PAGE_LOST_RECOVERY_PARTITION).DeviceView();
        partitions = rows->Rows().size();
        for (size_t row = 0; row < partitions; ++row) {
            auto* partition = static_cast<LostPartitionRecord*>(rows->Rows()[row].itemData);
            const std::string folder = outDir + "/" + std::to_string(partition->firstSector);
            rows->Select(static_cast<int>(row));
            sheetController.OnNext();
            if (wizard.sheet.GetCurrentPageIndex() != PAGE_FILE_SELECT || wizard.context.FileSelect().GetTree() == nullptr) continue;
            const WizardSaveOutcome saved = SaveThroughWizard(run, folder);
            written = saved.written && written;
            recovered += static_cast<u64>(saved.recovered);
            // Back to the list of partitions: from the result page to the destination page, to
            // the found files, and from there (answered Yes) to the partitions.
            while (wizard.sheet.GetCurrentPageIndex() == PAGE_SAVE_RESULT || wizard.sheet.GetCurrentPageIndex() == PAGE_SAVE_FILE)
                sheetController.OnBack();
            wizard.prompter.QueueAnswer(PROMPT_ANSWER_YES);
            sheetController.OnBack();
        }
    } else {
        if (wizard.sheet.GetCurrentPageIndex() == PAGE_LOST_RECOVERY_SCAN_PARTITION) sheetController.OnNext();
        CFileSystemNode* root = wizard.context.FileSelect().GetTree();
        if (wizard.sheet.GetCurrentPageIndex() == PAGE_FILE_SELECT && root != nullptr && disk != nullptr) {
            const WizardSaveOutcome saved = SaveThroughWizard(run, outDir);
            written = saved.written && written;
            recovered += static_cast<u64>(saved.recovered);
        } else {
            for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        }
    }
    std::printf("partitions %zu files %" PRIu64 " bytes %" PRIu64 " search_ms %" PRId64 " tree_ms %" PRId64
                " recover_ms %" PRId64 "\n",
                partitions, recovered, wizard.progress.m_recoveredBytes,
                wizard.progress.SearchMilliseconds() + wizard.progress.ScanMilliseconds(), wizard.progress.BuildMilliseconds(),
                wizard.progress.RecoverMilliseconds());
    return written ? 0 : 1;
}
