// The process-wide set of page controllers. There is exactly one controller per wizard page for
// the whole run; each controller class's GetInstance answers the one of the context in use. The
// window program makes one context at start-up; each test makes its own, so every test starts
// from a fresh chain.
#pragma once

#include <functional>
#include <memory>

#include "app/controllers/WizardPageController.h"
#include "app/controllers/WizardServices.h"

class IDeviceCatalog;
class WizardPageLink;
class CRecoveryModeSelectController;
class CDeleteRecoveryPartitionDeviceSelectController;
class CCompleteRecoveryPartitionDeviceSelectController;
class CLostRecoveryDiskDeviceSelectController;
class CLostRecoveryPartitionDeviceSelectController;
class CSaveResultController;
class CSaveFileController;
class CCompleteRecoveryScanPartitionDeviceSelectController;
class CLostRecoveryScanPartitionDeviceSelectController;
class CFileSelectController;

// The outside services the controllers use; none is owned by the context.
struct WizardServices {
    ISheetHost* sheet = nullptr;
    IPrompter* prompter = nullptr;
    IProgressDialogFactory* progress = nullptr;
    IToolDialogs* tools = nullptr;
    IDeviceCatalog* devices = nullptr;
    // How sliced disk images are opened; null refuses every one.
    IImageOpener* images = nullptr;
    // Called over and over while an engine entry waits for its worker: the window program keeps
    // its event loop turning here; empty, the entry simply waits for the worker to end.
    std::function<void()> pumpEvents;
};

class WizardContext {
public:
    // Builds the ten controllers in page order and makes this context the one in use.
    explicit WizardContext(const WizardServices& services);
    // Destroys the controllers in the reverse order: the later steps, whose trees may share
    // parts with an earlier step's, go first.
    ~WizardContext();
    WizardContext(const WizardContext&) = delete;
    WizardContext& operator=(const WizardContext&) = delete;

    // The context in use; there must be one.
    static WizardContext& Current();

    const WizardServices& Services() const { return m_services; }
    ISheetHost& Sheet() const { return *m_services.sheet; }
    IPrompter& Prompter() const { return *m_services.prompter; }
    IProgressDialogFactory& Progress() const { return *m_services.progress; }
    IToolDialogs& Tools() const { return *m_services.tools; }
    IDeviceCatalog& Devices() const { return *m_services.devices; }
    IImageOpener& Images() const;

    // The controller of a page index; null outside 0..9.
    IWizardPageController* GetController(int pageIndex) const;
    // Gives every controller its page (the sheet's page of the same index).
    void AttachPages();
    // Takes the pages away from the controllers again. The window program calls it before its
    // pages are destroyed, since the controllers' resets at exit still reach their pages.
    void DetachPages();

    CRecoveryModeSelectController& ModeSelect() const { return *m_modeSelect; }
    CDeleteRecoveryPartitionDeviceSelectController& DeleteRecoveryPartition() const { return *m_deletePartition; }
    CCompleteRecoveryPartitionDeviceSelectController& CompleteRecoveryPartition() const { return *m_completePartition; }
    CLostRecoveryDiskDeviceSelectController& LostRecoveryDisk() const { return *m_lostDisk; }
    CLostRecoveryPartitionDeviceSelectController& LostRecoveryPartition() const { return *m_lostPartition; }
    CSaveResultController& SaveResult() const { return *m_saveResult; }
    CSaveFileController& SaveFile() const { return *m_saveFile; }
    CCompleteRecoveryScanPartitionDeviceSelectController& CompleteRecoveryScan() const { return *m_completeScan; }
    CLostRecoveryScanPartitionDeviceSelectController& LostRecoveryScan() const { return *m_lostScan; }
    CFileSelectController& FileSelect() const { return *m_fileSelect; }

private:
    WizardServices m_services;
    WizardContext* m_previous = nullptr;
    std::unique_ptr<CRecoveryModeSelectController> m_modeSelect;
    std::unique_ptr<CDeleteRecoveryPartitionDeviceSelectController> m_deletePartition;
    std::unique_ptr<CCompleteRecoveryPartitionDeviceSelectController> m_completePartition;
    std::unique_ptr<CLostRecoveryDiskDeviceSelectController> m_lostDisk;
    std::unique_ptr<CLostRecoveryPartitionDeviceSelectController> m_lostPartition;
    std::unique_ptr<CSaveResultController> m_saveResult;
    std::unique_ptr<CSaveFileController> m_saveFile;
    std::unique_ptr<CCompleteRecoveryScanPartitionDeviceSelectController> m_completeScan;
    std::unique_ptr<CLostRecoveryScanPartitionDeviceSelectController> m_lostScan;
    std::unique_ptr<CFileSelectController> m_fileSelect;
    IWizardPageController* m_byPage[kWizardPageCount] = {};
    WizardPageLink* m_links[kWizardPageCount] = {};
};
