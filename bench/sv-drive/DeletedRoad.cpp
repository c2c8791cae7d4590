// The "deleted" road: deleted-file recovery of a whole image taken as one volume, as the wizard
// runs it (the volume row, Next), then every file of the "Deleted Files" view checked and written
// into the folder through the found-files, destination and result pages. The last line gives the
// counts (the destination step's recovered files, the bytes its recovering dialog counted) and
// the two times.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "bench/sv-drive/Destination.h"
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "bench/sv-drive/WizardSave.h"
#include "filesystems/FileNode.h"

namespace {

void PrintTotals(u64 files, u64 bytes, i64 treeMs, i64 recoverMs) {
    std::printf("files %" PRIu64 " bytes %" PRIu64 " tree_ms %" PRId64 " recover_ms %" PRId64 "\n", files, bytes,
                treeMs, recoverMs);
}

}  // namespace

int DeletedRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string outDir = args[1];
    if (!PrepareDestination(outDir)) return 1;

    ImageDiskCatalog catalog({image}, /*wholeImages=*/true);
    DriverWizard wizard(catalog);

    CRecoveryModeSelectController& mode = wizard.context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_DELETED);
    mode.OnNext();
    HeadlessDeviceView* view = wizard.sheet.Page(PAGE_DELETE_RECOVERY_PARTITION).DeviceView();
    if (view->Rows().empty()) {
        std::fprintf(stderr, "sv-drive: %s holds no FAT or NTFS volume at its first sector\n", image.c_str());
        PrintTotals(0, 0, 0, 0);
        return 1;
    }
    view->Select(0);

    const auto treeStart = std::chrono::steady_clock::now();
    wizard.context.DeleteRecoveryPartition().OnNext();
    const i64 treeMs = MillisecondsSince(treeStart);
    CFileSystemNode* root = wizard.context.FileSelect().GetTree();
    if (root == nullptr || root->m_pFirstChild == nullptr) {
        for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        PrintTotals(0, 0, treeMs, 0);
        return 1;
    }

    CWizardSheetController sheetController(&wizard.sheet);
    const WizardSaveOutcome saved = SaveThroughWizard({&wizard.context, &wizard.sheet, &wizard.prompter, &wizard.progress, &sheetController}, outDir);
    PrintTotals(static_cast<u64>(saved.recovered), wizard.progress.m_recoveredBytes, treeMs, wizard.progress.RecoverMilliseconds());
    return saved.written ? 0 : 1;
}
