// A wizard with headless services: the real controllers, a sheet that records the pages shown,
// scripted message boxes and progress dialogs.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "tests/support/ScratchFolder.h"

// Each wizard stands for a machine of its own: its scan states live in a private folder for the
// wizard's life, so a state one wizard saved is never offered to the next ("Previous
// Recovery..." would come first in the device lists). Wizards made inside one another nest.
class PrivateStateHome {
public:
    PrivateStateHome() {
        const char* saved = std::getenv("XDG_STATE_HOME");
        m_hadSaved = saved != nullptr;
        if (saved != nullptr) m_saved = saved;
        setenv("XDG_STATE_HOME", m_folder.Path().c_str(), 1);
    }
    ~PrivateStateHome() {
        if (m_hadSaved)
            setenv("XDG_STATE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    PrivateStateHome(const PrivateStateHome&) = delete;
    PrivateStateHome& operator=(const PrivateStateHome&) = delete;

private:
    ScratchFolder m_folder{"sv_states_"};
    std::string m_saved;
    bool m_hadSaved = false;
};

struct HeadlessWizard {
    PrivateStateHome states;  // first: made before the controllers, gone after them
    explicit HeadlessWizard(IDeviceCatalog* devices = nullptr, std::function<void()> pump = {},
                            IImageOpener* images = nullptr) {
        WizardServices services;
        services.sheet = &sheet;
        services.prompter = &prompter;
        services.progress = &progress;
        services.tools = &tools;
        services.devices = devices;
        services.pumpEvents = std::move(pump);
        services.images = images;
        context = std::make_unique<WizardContext>(services);
        sheet.Attach(*context);
    }

    IWizardPageController* Controller(int page) { return context->GetController(page); }
    // What a successful Next of `from` does: `to` gets `from` as predecessor and is activated.
    // Page 4 is entered only with partitions found (without, its Activate scans the disk at
    // once): it gets one, without a device.
    void Enter(int from, int to) {
        Controller(to)->SetPrevController(Controller(from));
        if (to == PAGE_LOST_RECOVERY_PARTITION) {
            std::vector<LostPartitionRecord*> found{new LostPartitionRecord()};
            context->LostRecoveryPartition().SetFoundPartitions(found);
        }
        Controller(to)->Activate();
    }

    HeadlessSheet sheet;
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    std::unique_ptr<WizardContext> context;
    CWizardSheetController sheetController{&sheet};
};
