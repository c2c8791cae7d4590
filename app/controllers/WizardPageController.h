// The wizard's logic is a chain of page controllers: one controller per wizard page, each
// remembering the controller that handed the run to it. Next does a page's work and hands the
// run on; Back drops this step's results and shows the previous page as it was; Home drops the
// results of every step down to the mode page.
#pragma once

#include <string>

#include "platform/Types.h"

class IRSData;
class IDIRBuildCallback;

// Page indexes: the position of each page in the sheet, passed to ShowPage.
enum WizardPageIndex : int {
    PAGE_RECOVERY_MODE_SELECT = 0,
    PAGE_DELETE_RECOVERY_PARTITION = 1,
    PAGE_COMPLETE_RECOVERY_PARTITION = 2,
    PAGE_LOST_RECOVERY_DISK = 3,
    PAGE_LOST_RECOVERY_PARTITION = 4,
    PAGE_SAVE_RESULT = 5,
    PAGE_SAVE_FILE = 6,
    PAGE_COMPLETE_RECOVERY_SCAN_PARTITION = 7,
    PAGE_LOST_RECOVERY_SCAN_PARTITION = 8,
    PAGE_FILE_SELECT = 9,
};
constexpr int kWizardPageCount = 10;

// The help topic of each page, by page index.
constexpr u32 kPageHelpContextIds[kWizardPageCount] = {15, 16, 50, 51, 51, 27, 25, 50, 51, 23};

// What GetRecoveryMode answers.
enum RecoveryMode : int {
    RECOVERY_MODE_DELETED = 0,
    RECOVERY_MODE_COMPLETE = 1,
    RECOVERY_MODE_PARTITION = 2,
    RECOVERY_MODE_NONE = 3,
};

// The number under which a controller's state is stored in a scan-state file; 6 means the
// controller is never part of a saved state.
enum ControllerStateId : int {
    STATE_ID_COMPLETE_PARTITION = 0,
    STATE_ID_COMPLETE_SCAN = 1,
    STATE_ID_LOST_DISK = 2,
    STATE_ID_LOST_PARTITION = 3,
    STATE_ID_LOST_SCAN = 4,
    STATE_ID_FILE_SELECT = 5,
    STATE_ID_NOT_SAVED = 6,
};

// The source of a run, as a controller hands it on: the destination checks use it to find the
// device being recovered.
enum ControllerSourceKind : u32 {
    SOURCE_DISK_ITEM = 0,       // a disk item of the lost-partition disk page (or nothing)
    SOURCE_VOLUME_ITEM = 1,     // a volume or image item
    SOURCE_LOST_PARTITION = 2,  // a found lost partition
};

struct ControllerSource {
    u32 kind = SOURCE_DISK_ITEM;
    void* item = nullptr;
};

class IWizardPageController {
public:
    virtual ~IWizardPageController() = default;
    virtual void Activate() = 0;
    virtual void OnHome() = 0;
    virtual void OnBack() = 0;
    virtual void OnNext() = 0;
    virtual void SetPrevController(IWizardPageController* previous) = 0;
    virtual IWizardPageController* GetPrevController() = 0;
    // Nonzero when the state was loaded.
    virtual int LoadState(IRSData* reader, IDIRBuildCallback* progress) { return 0; }
    virtual int SaveState(IRSData* writer, IDIRBuildCallback* progress) { return 0; }
    virtual int GetStateId() { return STATE_ID_NOT_SAVED; }
    virtual int GetRecoveryMode() { return RECOVERY_MODE_NONE; }
    virtual ControllerSource* GetSource(ControllerSource* source) {
        *source = ControllerSource{};
        return source;
    }
    // Drops this controller's results so that its step can run again.
    virtual void Reset() {}
};

// One interface per controller, between IWizardPageController and the controller; each adds its
// page's own operations after Reset.
class IRecoveryModeSelectController : public IWizardPageController {
public:
    virtual void SetMode(int mode) = 0;
    virtual int GetMode() = 0;
};

class IDeleteRecoveryPartitionDeviceSelectController : public IWizardPageController {
public:
    virtual void RefreshDeviceList() = 0;
    virtual void ShowAdvancedSettings() = 0;
};

class ICompleteRecoveryPartitionDeviceSelectController : public IWizardPageController {};
class ICompleteRecoveryScanPartitionDeviceSelectController : public IWizardPageController {
public:
    // The found-file-systems page's settings button: the scan page's form of the settings.
    virtual void ShowAdvancedSettings() = 0;
};
class ILostRecoveryDiskDeviceSelectController : public IWizardPageController {};

class ILostRecoveryPartitionDeviceSelectController : public IWizardPageController {
public:
    virtual void SetFullScan(int fullScan) = 0;
};

class ILostRecoveryScanPartitionDeviceSelectController : public IWizardPageController {
public:
    // The found-file-systems page's settings button: the scan page's form of the settings.
    virtual void ShowAdvancedSettings() = 0;
};
class IFileSelectController : public IWizardPageController {};
class ISaveFileController : public IWizardPageController {
public:
    // What the last recovery run had to write, what it wrote, and the folders it made (one per
    // tree written); the result page reads them each time it is shown.
    virtual int GetFileCount() = 0;
    virtual int GetRecoveredCount() = 0;
    // Empty for an index out of range.
    virtual std::string GetSavedPath(int index) = 0;
    virtual int GetSavedPathCount() = 0;
};
class ISaveResultController : public IWizardPageController {};

// The sheet's Home, Back, Next and Help commands, sent to the controller of the page showing.
class IWizardSheetController {
public:
    virtual ~IWizardSheetController() = default;
    virtual void OnHome() = 0;
    virtual void OnBack() = 0;
    virtual void OnNext() = 0;
    virtual void OnHelp() = 0;
};
