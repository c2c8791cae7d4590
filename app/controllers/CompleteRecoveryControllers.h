// Complete recovery: the device page (page 2), whose Next scans the chosen volume or image for
// file systems and carved files, and the found-file-systems page (page 7), whose Next builds the
// trees of the file systems the user ticked. The scans themselves are not driven from here yet:
// both controllers follow the chain rules with their ids.
#pragma once

#include "app/controllers/WizardPageControllerBase.h"

class CCompleteRecoveryPartitionDeviceSelectController
    : public WizardPageControllerBase<ICompleteRecoveryPartitionDeviceSelectController> {
public:
    explicit CCompleteRecoveryPartitionDeviceSelectController(WizardContext& context)
        : WizardPageControllerBase(context, PAGE_COMPLETE_RECOVERY_PARTITION) {}
    static CCompleteRecoveryPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().CompleteRecoveryPartition();
    }

    int GetStateId() override { return STATE_ID_COMPLETE_PARTITION; }
    int GetRecoveryMode() override { return RECOVERY_MODE_COMPLETE; }
    ControllerSource* GetSource(ControllerSource* source) override {
        source->kind = SOURCE_VOLUME_ITEM;
        source->item = m_pSourceItem;
        return source;
    }

private:
    void* m_pSourceItem = nullptr;  // the row item taken at the last Next
};

class CCompleteRecoveryScanPartitionDeviceSelectController
    : public WizardPageControllerBase<ICompleteRecoveryScanPartitionDeviceSelectController> {
public:
    explicit CCompleteRecoveryScanPartitionDeviceSelectController(WizardContext& context)
        : WizardPageControllerBase(context, PAGE_COMPLETE_RECOVERY_SCAN_PARTITION) {}
    static CCompleteRecoveryScanPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().CompleteRecoveryScan();
    }

    // Going back drops the scan's candidates, so it asks first.
    void OnBack() override {
        if (Ask("Return to devices list?", PROMPT_YESNO | PROMPT_ICON_QUESTION) == PROMPT_ANSWER_YES)
            WizardPageControllerBase::OnBack();
    }
    int GetStateId() override { return STATE_ID_COMPLETE_SCAN; }
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    ControllerSource* GetSource(ControllerSource* source) override { return PredecessorSource(source); }
};
