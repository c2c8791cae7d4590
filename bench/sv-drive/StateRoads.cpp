// The "restore" road: STATEFILE becomes the complete recovery's last state; "Previous
// Recovery..." on the device page restores it; Next on the found-file-systems page builds the
// restored choice's trees with the restored searchers and carved files; every file is written
// into OUTDIR through the found-files, destination and result pages. The last line has the form
// of the complete road's, with the restore's time in place of the scan's.
#include "bench/sv-drive/StateRoads.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <unistd.h>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/RecoveryStates.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "bench/sv-drive/Destination.h"
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "bench/sv-drive/WizardSave.h"
#include "filesystems/FileNode.h"
#include "storage/MemoryDevice.h"

namespace {

// A state holds names from the scanned disk: its copies are readable by their owner alone.
bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << in.rdbuf();
    return static_cast<bool>(out.flush());
}

// This run's machine: one blank disk and no volume. The device page offers "Previous
// Recovery..." only on a machine with a disk; the restored state brings its own image.
class BlankMachineCatalog : public IDeviceCatalog {
public:
    void CollectDiskDevices(DiskDeviceList& disks) override { disks.push_back(new MemoryDevice(1)); }
    void CollectVolumes(DiskDeviceList&, PartitionDeviceList&) override {}
    bool IsVolumeAccessible(const PartitionDeviceRecord&) override { return false; }
    std::string DiskRowName(IStorageDevice*) override { return "blank disk"; }
    u32 DiskHeadCount(IStorageDevice*) override { return 255; }
    bool IsUsbDisk(IStorageDevice*) override { return false; }
};

}  // namespace

PrivateStateFolder::PrivateStateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/sv_drive_states_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        // Without a private folder no state is saved at all, rather than into the user's.
        setenv("XDG_STATE_HOME", "relative-so-unusable", 1);
        return;
    }
    m_folder = pattern;
    setenv("XDG_STATE_HOME", m_folder.c_str(), 1);
}

PrivateStateFolder::~PrivateStateFolder() {
    if (m_folder.empty()) return;
    nftw(m_folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

bool TakeSaveOption(std::vector<const char*>& args, std::string* stateFile) {
    stateFile->clear();
    for (size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--save") != 0) continue;
        if (i + 1 >= args.size()) return false;
        *stateFile = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return !stateFile->empty();
    }
    return true;
}

bool KeepScanState(const std::string& stateFile) {
    const std::string temp = StateFilePathOf(RECOVERY_MODE_COMPLETE, false);
    if (temp.empty() || !CopyFile(temp, stateFile)) {
        std::fprintf(stderr, "sv-drive: the scan state could not be copied to %s\n", stateFile.c_str());
        return false;
    }
    return true;
}

int RestoreRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string stateFile = args[0];
    const std::string outDir = args[1];
    if (!PrepareDestination(outDir)) return 1;
    const std::string last = StateFilePathOf(RECOVERY_MODE_COMPLETE, true);
    if (last.empty() || !CopyFile(stateFile, last)) {
        std::fprintf(stderr, "sv-drive: cannot take %s as the last state\n", stateFile.c_str());
        return 1;
    }

    BlankMachineCatalog catalog;
    DriverWizard wizard(catalog);
    CWizardSheetController sheetController(&wizard.sheet);

    CRecoveryModeSelectController& mode = wizard.context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_COMPLETE);
    mode.OnNext();
    HeadlessDeviceView* view = wizard.sheet.Page(PAGE_COMPLETE_RECOVERY_PARTITION).DeviceView();
    const auto& rows = view->Rows();
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].itemData == nullptr && rows[row].name == "Previous Recovery...") view->Select(static_cast<int>(row));
    if (view->GetSelectedIndex() < 0) {
        std::fprintf(stderr, "sv-drive: %s is no valid scan state\n", stateFile.c_str());
        return 1;
    }
    const auto restoreStart = std::chrono::steady_clock::now();
    sheetController.OnNext();
    const i64 restoreMs = MillisecondsSince(restoreStart);
    const int shown = wizard.sheet.GetCurrentPageIndex();
    if (shown != PAGE_COMPLETE_RECOVERY_SCAN_PARTITION && shown != PAGE_FILE_SELECT) {
        for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        return 1;
    }
    if (shown == PAGE_COMPLETE_RECOVERY_SCAN_PARTITION) sheetController.OnNext();
    const i64 treeMs = wizard.progress.BuildMilliseconds();

    CFileSystemNode* root = wizard.context.FileSelect().GetTree();
    if (wizard.sheet.GetCurrentPageIndex() != PAGE_FILE_SELECT || root == nullptr) {
        for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        std::printf("files 0 bytes 0 scan_ms %" PRId64 " tree_ms %" PRId64 " recover_ms 0\n", restoreMs, treeMs);
        return 0;
    }
    const WizardSaveOutcome saved = SaveThroughWizard({&wizard.context, &wizard.sheet, &wizard.prompter, &wizard.progress, &sheetController}, outDir);
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRId64 " tree_ms %" PRId64 " recover_ms %" PRId64 "\n",
                static_cast<u64>(saved.recovered), wizard.progress.m_recoveredBytes, restoreMs, treeMs,
                wizard.progress.RecoverMilliseconds());
    return saved.written ? 0 : 1;
}
