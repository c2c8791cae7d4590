// Partition recovery: the disk page (page 3), whose Next searches the chosen disk for lost
// partitions; the found-partitions page (page 4), whose Next builds the tree of a chosen
// partition or, with "Full Scan" ticked (or nothing found), scans the whole disk; and the
// found-file-systems page of that scan (page 8).
//
// What reads through what: page 4's partitions are windows over page 3's disk, and page 8's
// searchers read that disk too. The later pages are always reset (Back, Home, destruction)
// before page 3 frees its disks.
#pragma once

#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/ScanSteps.h"
#include "app/controllers/WizardPageControllerBase.h"
#include "discovery/DiskDeviceRecord.h"
#include "scan/LostPartitionSearch.h"

class CFileSystemNode;

// The check-box prompt shown after the tree of a found partition.
constexpr const char* kFullScanPrompt = "If the files you need are not found, please select the \"Full scan\".";

class CLostRecoveryDiskDeviceSelectController : public WizardPageControllerBase<ILostRecoveryDiskDeviceSelectController> {
public:
    explicit CLostRecoveryDiskDeviceSelectController(WizardContext& context);
    ~CLostRecoveryDiskDeviceSelectController() override;
    static CLostRecoveryDiskDeviceSelectController* GetInstance() { return &WizardContext::Current().LostRecoveryDisk(); }

    void Activate() override;
    // Back and Home also delete the image items the user added.
    void OnBack() override;
    void OnHome() override;
    void OnNext() override;
    int GetStateId() override { return STATE_ID_LOST_DISK; }
    // The result caption and the source disk or image.
    int SaveState(IRSData* writer, IDIRBuildCallback* progress) override;
    // The saved disk found again among this run's disks by its fingerprint, or the image among
    // the image items (reopened when missing); nonzero when found.
    int LoadState(IRSData* reader, IDIRBuildCallback* progress) override;
    int GetRecoveryMode() override { return RECOVERY_MODE_PARTITION; }
    ControllerSource* GetSource(ControllerSource* source) override;
    // Frees the disk items with their disks and the volumes with their devices; the image items
    // stay. A source item among the disks is forgotten.
    void Reset() override;

    void RefreshDeviceList();
    void CreateDiskImage();
    void OpenDiskImage();
    void RemoveImageItem();
    void ShowAdvancedSettings();
    int UpdateSelectedItem();
    int IsSelectedItemImage();
    void* RemovePreviousRecoveryItem();

    // Whether a volume with this drive letter lies on the disk being recovered.
    int IsDriveOnSelectedDisk(char driveLetter);
    // The search of the item's disk, without the partitions its tables still list; the records
    // (owned by the caller from now on) are appended to found. True when the user stopped it.
    bool SearchLostPartitions(DiskDeviceRecord* item, std::vector<LostPartitionRecord*>& found);
    // The search itself under its dialog: every partition found, appended to found (the caller
    // owns their windows). True when the user stopped it.
    bool RunQuickPartitionSearch(std::vector<LostPartitionRecord>& found, DiskDeviceRecord* item);

    DiskDeviceRecord* GetSourceItem() const { return m_pSourceItem; }
    const std::vector<DiskDeviceRecord*>& GetDiskItems() const { return m_DiskItems; }
    const std::vector<DiskDeviceRecord*>& GetImageItems() const { return m_ImageItems; }
    const PartitionDeviceList& GetPartitionDeviceList() const { return m_PartitionDeviceList; }

private:
    IDeviceView* DeviceView();
    bool IsImageItem(const void* item) const;
    void AddImageRow(DiskDeviceRecord* item);
    void DeleteImageItems();
    DiskDeviceRecord* MakeImageItem(const std::string& caption, u64 sectorCount, const std::string& indexPath);

    DiskDeviceRecord* m_pSelectedItem = nullptr;  // for the image commands; not owned
    PartitionDeviceList m_PartitionDeviceList;
    std::vector<DiskDeviceRecord*> m_DiskItems;   // owned, with their disks
    std::vector<DiskDeviceRecord*> m_ImageItems;  // owned, with their images
    u32 m_dwNextImageId = 0;
    u32 m_dwNextImageHeads = 255;
    DiskDeviceRecord* m_pSourceItem = nullptr;  // not owned
    bool m_bFirstActivation = true;
};

class CLostRecoveryPartitionDeviceSelectController
    : public WizardPageControllerBase<ILostRecoveryPartitionDeviceSelectController> {
public:
    explicit CLostRecoveryPartitionDeviceSelectController(WizardContext& context);
    ~CLostRecoveryPartitionDeviceSelectController() override;
    static CLostRecoveryPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().LostRecoveryPartition();
    }

    // Without a found partition the full scan of the disk runs at once and page 4 is not shown.
    void Activate() override;
    // Leaving the page, by Back or Home, also unticks "Full Scan".
    void OnBack() override;
    void OnHome() override;
    void OnNext() override;
    void SetFullScan(int fullScan) override { m_bFullScan = fullScan != 0; }
    bool IsFullScan() const { return m_bFullScan; }

    int GetStateId() override { return STATE_ID_LOST_PARTITION; }
    // The found partitions and the chosen one.
    int SaveState(IRSData* writer, IDIRBuildCallback* progress) override;
    // Recreates them over the predecessor's disk, logs and lists them.
    int LoadState(IRSData* reader, IDIRBuildCallback* progress) override;
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    // The chosen lost partition when the user chose one, else the disk the predecessor searched.
    ControllerSource* GetSource(ControllerSource* source) override;
    // Frees the found partitions with their windows.
    void Reset() override;

    // Takes the partitions of a search over (freeing those held before), logs them, lists them
    // and saves the state.
    void SetFoundPartitions(std::vector<LostPartitionRecord*>& partitions);
    // The tree of a found partition with every entry, live or deleted; null for a type without a
    // quick tree. A cancelled build leaves no tree and sets *cancelled.
    CFileSystemNode* BuildLostPartitionTree(LostPartitionRecord* partition, int* cancelled);
    // The complete scan of the whole disk: its candidates go to page 8, or its carved files to
    // the found-files page.
    void RunFullDiskScan();

    const std::vector<LostPartitionRecord*>& GetFoundPartitions() const { return m_FoundPartitions; }
    LostPartitionRecord* GetChosenPartition() const { return m_pChosenPartition; }

private:
    IDeviceView* DeviceView();
    void FreeFoundPartitions();
    void ClearFullScan();
    void ListFoundPartitions();

    bool m_bFullScan = false;
    std::vector<LostPartitionRecord*> m_FoundPartitions;  // owned, with their windows
    LostPartitionRecord* m_pChosenPartition = nullptr;    // one of the list
    // Shown after every partition tree until the user ticks its box once in this run.
    bool m_bShowCheckboxPrompt = true;
};

class CLostRecoveryScanPartitionDeviceSelectController
    : public WizardPageControllerBase<ILostRecoveryScanPartitionDeviceSelectController> {
public:
    explicit CLostRecoveryScanPartitionDeviceSelectController(WizardContext& context);
    ~CLostRecoveryScanPartitionDeviceSelectController() override;
    static CLostRecoveryScanPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().LostRecoveryScan();
    }

    void Activate() override;
    void OnBack() override;
    void OnNext() override;
    int GetStateId() override { return STATE_ID_LOST_SCAN; }
    // As on the complete recovery's found-file-systems page, over the disk page's source.
    int SaveState(IRSData* writer, IDIRBuildCallback* progress) override;
    int LoadState(IRSData* reader, IDIRBuildCallback* progress) override;
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    ControllerSource* GetSource(ControllerSource* source) override { return PredecessorSource(source); }
    void Reset() override;

    // Takes the results of the disk's scan over, freeing those held before; up to four chosen
    // candidates are checked in advance.
    void SetResults(ScanResults&& results);
    void ShowAdvancedSettings() override;
    const ScanResults& GetResults() const { return m_results; }

private:
    IPartitionChooser* Chooser();
    IStorageDevice* SourceDevice();
    void ShowResults();

    ScanResults m_results;
};
