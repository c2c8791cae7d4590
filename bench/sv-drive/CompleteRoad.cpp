// The "complete" road: complete recovery of an image through the wizard, as a user runs it: the
// mode button, Ctrl+O on the device page with the image, then Next on the found-file-systems
// page with the rows it checked in advance (the best candidate), or straight on to the carved
// files when no file system was found. Every child of "Root" ("1 FAT16", "Raw Files") is checked
// and written into the folder through the found-files, destination and result pages. The last
// line gives the counts (the destination step's recovered files, the bytes its recovering dialog
// counted) and the three times: the complete-scan dialog's, the build dialogs' and the writing's.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "bench/sv-drive/Destination.h"
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "bench/sv-drive/StateRoads.h"
#include "bench/sv-drive/WizardSave.h"
#include "filesystems/FileNode.h"
#include "storage/ImageOpener.h"

namespace {

void PrintTotals(u64 files, u64 bytes, i64 scanMs, i64 treeMs, i64 recoverMs) {
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRId64 " tree_ms %" PRId64 " recover_ms %" PRId64 "\n",
                files, bytes, scanMs, treeMs, recoverMs);
}

}  // namespace

int CompleteRoad(const std::vector<const char*>& given) {
    // --save STATEFILE: a copy of the state saved after the scan (StateRoads.h).
    std::vector<const char*> args = given;
    std::string stateFile;
    if (!TakeSaveOption(args, &stateFile)) return kBadArguments;
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string outDir = args[1];
    {
        std::string error;
        if (!OpenImageDevice(image, &error)) {
            std::fprintf(stderr, "sv-drive: %s\n", error.c_str());
            return 1;
        }
    }
    if (!PrepareDestination(outDir)) return 1;

    // The machine's own disks have no place here: the device page lists nothing, and the image
    // comes in through Ctrl+O.
    ImageDiskCatalog catalog({});
    DriverWizard wizard(catalog);
    wizard.tools.m_rawImagePath = image;
    wizard.tools.m_openImagePath = image;
    CWizardSheetController sheetController(&wizard.sheet);

    CRecoveryModeSelectController& mode = wizard.context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_COMPLETE);
    mode.OnNext();
    if (IsSlicedImagePath(image)) {
        // A sliced image comes in through the open-image wizard as a row of the page, and Next
        // scans it.
        CCompleteRecoveryPartitionDeviceSelectController& page = wizard.context.CompleteRecoveryPartition();
        page.OpenDiskImage();
        HeadlessDeviceView* view = wizard.sheet.Page(PAGE_COMPLETE_RECOVERY_PARTITION).DeviceView();
        const auto& rows = view->Rows();
        for (size_t row = 0; row < rows.size(); ++row) {
            if (!page.GetImageItems().empty() && rows[row].itemData == page.GetImageItems().back()) {
                view->Select(static_cast<int>(row));
            }
        }
        if (view->GetSelectedIndex() < 0) {
            for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
            return 1;
        }
        sheetController.OnNext();
    } else {
        wizard.context.CompleteRecoveryPartition().OpenRawImageAndScan();
    }
    if (!stateFile.empty() && !KeepScanState(stateFile)) return 1;
    if (wizard.sheet.GetCurrentPageIndex() == PAGE_COMPLETE_RECOVERY_SCAN_PARTITION) sheetController.OnNext();
    const i64 scanMs = wizard.progress.ScanMilliseconds();
    const i64 treeMs = wizard.progress.BuildMilliseconds();

    CFileSystemNode* root = wizard.context.FileSelect().GetTree();
    if (wizard.sheet.GetCurrentPageIndex() != PAGE_FILE_SELECT || root == nullptr) {
        for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        PrintTotals(0, 0, scanMs, treeMs, 0);
        return 0;
    }
    const WizardSaveOutcome saved = SaveThroughWizard({&wizard.context, &wizard.sheet, &wizard.prompter, &wizard.progress, &sheetController}, outDir);
    PrintTotals(static_cast<u64>(saved.recovered), wizard.progress.m_recoveredBytes, scanMs, treeMs,
                wizard.progress.RecoverMilliseconds());
    return saved.written ? 0 : 1;
}
