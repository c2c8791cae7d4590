// Partition recovery: the disk page (page 3), whose Next searches the chosen disk for lost
// partitions; the found-partitions page (page 4), whose Next builds the tree of a chosen
// partition or, with "Full Scan" ticked, scans the whole disk; and the found-file-systems page of
// that scan (page 8). The searches are not driven from here yet: the three controllers follow
// the chain rules with their ids.
#pragma once

#include "app/controllers/WizardPageControllerBase.h"

class CLostRecoveryDiskDeviceSelectController : public WizardPageControllerBase<ILostRecoveryDiskDeviceSelectController> {
public:
    explicit CLostRecoveryDiskDeviceSelectController(WizardContext& context)
        : WizardPageControllerBase(context, PAGE_LOST_RECOVERY_DISK) {}
    static CLostRecoveryDiskDeviceSelectController* GetInstance() { return &WizardContext::Current().LostRecoveryDisk(); }

    int GetStateId() override { return STATE_ID_LOST_DISK; }
    int GetRecoveryMode() override { return RECOVERY_MODE_PARTITION; }
    ControllerSource* GetSource(ControllerSource* source) override {
        source->kind = SOURCE_DISK_ITEM;
        source->item = m_pSourceItem;
        return source;
    }

private:
    void* m_pSourceItem = nullptr;  // the disk row item taken at the last Next
};

class CLostRecoveryPartitionDeviceSelectController
    : public WizardPageControllerBase<ILostRecoveryPartitionDeviceSelectController> {
public:
    explicit CLostRecoveryPartitionDeviceSelectController(WizardContext& context)
        : WizardPageControllerBase(context, PAGE_LOST_RECOVERY_PARTITION) {}
    static CLostRecoveryPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().LostRecoveryPartition();
    }

    // Leaving the page, by Back or Home, also unticks "Full Scan".
    void OnBack() override {
        WizardPageControllerBase::OnBack();
        ClearFullScan();
    }
    void OnHome() override {
        WizardPageControllerBase::OnHome();
        ClearFullScan();
    }
    void SetFullScan(int fullScan) override { m_bFullScan = fullScan != 0; }
    bool IsFullScan() const { return m_bFullScan; }

    int GetStateId() override { return STATE_ID_LOST_PARTITION; }
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    // The chosen lost partition when the user chose one, else the disk the predecessor searched.
    ControllerSource* GetSource(ControllerSource* source) override {
        if (m_pChosenPartition == nullptr) return PredecessorSource(source);
        source->kind = SOURCE_LOST_PARTITION;
        source->item = m_pChosenPartition;
        return source;
    }

private:
    void ClearFullScan() { m_bFullScan = false; }

    bool m_bFullScan = false;
    void* m_pChosenPartition = nullptr;
};

class CLostRecoveryScanPartitionDeviceSelectController
    : public WizardPageControllerBase<ILostRecoveryScanPartitionDeviceSelectController> {
public:
    explicit CLostRecoveryScanPartitionDeviceSelectController(WizardContext& context)
        : WizardPageControllerBase(context, PAGE_LOST_RECOVERY_SCAN_PARTITION) {}
    static CLostRecoveryScanPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().LostRecoveryScan();
    }

    void OnBack() override {
        if (Ask("Return to devices list?", PROMPT_YESNO | PROMPT_ICON_QUESTION) == PROMPT_ANSWER_YES)
            WizardPageControllerBase::OnBack();
    }
    int GetStateId() override { return STATE_ID_LOST_SCAN; }
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    ControllerSource* GetSource(ControllerSource* source) override { return PredecessorSource(source); }
};
