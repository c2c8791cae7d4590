// Deleted-file recovery's device page (page 1): lists the volumes; Next builds the quick tree of
// the chosen volume, gathers the files that carry a state (deleted, lost, cross-linked) under a
// "Deleted Files" folder and hands that tree to the found-files step. Nothing of this mode is
// saved in a scan state.
#pragma once

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/WizardPageControllerBase.h"

class CFileSystemNode;

// The check-box prompt shown after a deleted-file tree was built.
constexpr const char* kDeletedRecoveryPrompt =
    "If the files you need are not found or the recovered files are incorrect, please go to Complete Recovery mode!";

class CDeleteRecoveryPartitionDeviceSelectController
    : public WizardPageControllerBase<IDeleteRecoveryPartitionDeviceSelectController> {
public:
    explicit CDeleteRecoveryPartitionDeviceSelectController(WizardContext& context);
    ~CDeleteRecoveryPartitionDeviceSelectController() override;
    static CDeleteRecoveryPartitionDeviceSelectController* GetInstance();

    // Refreshes the device list, drops the tree of the previous run, shows page 1.
    void Activate() override;
    void OnNext() override;
    int GetRecoveryMode() override { return RECOVERY_MODE_DELETED; }
    ControllerSource* GetSource(ControllerSource* source) override;
    // Frees the volumes with their devices, the built tree and the disks.
    void Reset() override;

    void RefreshDeviceList() override;
    void ShowAdvancedSettings() override;

    // Whether the drive letter is on the volume being recovered: the source volume's own letter,
    // or, for a source without a letter, a volume with that letter that overlaps it on its disk.
    int IsDriveOnSelectedVolume(char driveLetter);
    // The volume the last tree was built from; null before.
    PartitionDeviceRecord* GetSourceItem() const { return m_pSourceItem; }

    // The quick tree of a volume by its file system: NTFS, or FAT12/16/32 with only deleted
    // entries; null for every other kind. A cancelled build leaves no tree and sets *cancelled.
    CFileSystemNode* BuildDeletedFileTree(PartitionDeviceRecord* item, int* cancelled);
    CFileSystemNode* BuildNtfsTreeWithProgress(int* cancelled, IStorageDevice* device);
    // entryChoice: 0 deleted entries (and what deleted folders hold) only, 1 every entry.
    CFileSystemNode* BuildFatTreeWithProgress(int fat32, int* cancelled, IStorageDevice* device, int entryChoice);

    const PartitionDeviceList& GetPartitionDeviceList() const { return m_PartitionDeviceList; }
    const DiskDeviceList& GetDiskDeviceList() const { return m_DiskDeviceList; }
    CFileSystemNode* GetBuiltTree() const { return m_pBuiltTree; }

private:
    void InitVolumeDeviceSelectCtrl();
    void ClearDeviceLists();
    void DeleteBuiltTree();
    IDeviceView* DeviceView();
    template <class Build>
    CFileSystemNode* RunWithBuildDialog(int* cancelled, Build build);

    CFileSystemNode* m_pBuiltTree = nullptr;  // owned
    PartitionDeviceList m_PartitionDeviceList;
    DiskDeviceList m_DiskDeviceList;
    PartitionDeviceRecord* m_pSourceItem = nullptr;  // a record of the list above
    // Shown after every built tree until the user ticks its box once in this run.
    bool m_bShowCheckboxPrompt = true;
};
