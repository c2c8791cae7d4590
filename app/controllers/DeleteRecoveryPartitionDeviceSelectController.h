// Deleted-file recovery's device page (page 1).
#pragma once

#include "app/controllers/WizardPageControllerBase.h"

class CDeleteRecoveryPartitionDeviceSelectController
    : public WizardPageControllerBase<IDeleteRecoveryPartitionDeviceSelectController> {
public:
    explicit CDeleteRecoveryPartitionDeviceSelectController(WizardContext& context)
        : WizardPageControllerBase(context, PAGE_DELETE_RECOVERY_PARTITION) {}
    static CDeleteRecoveryPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().DeleteRecoveryPartition();
    }
    void RefreshDeviceList() override {}
    void ShowAdvancedSettings() override {}
    int GetRecoveryMode() override { return RECOVERY_MODE_DELETED; }
};
