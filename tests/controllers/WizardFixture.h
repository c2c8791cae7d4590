// A wizard with headless services: the real controllers, a sheet that records the pages shown,
// scripted message boxes and progress dialogs.
#pragma once

#include <functional>
#include <memory>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"

struct HeadlessWizard {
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
