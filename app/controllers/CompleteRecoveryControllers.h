// Complete recovery: the device page (page 2), whose Next scans the chosen volume or image for
// file systems and carved files, and the found-file-systems page (page 7), whose Next builds the
// trees of the file systems the user ticked. When the scan finds no file system, the carved files
// alone become the tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/ScanSteps.h"
#include "app/controllers/WizardPageControllerBase.h"

class CFileSystemNode;

class CCompleteRecoveryPartitionDeviceSelectController
    : public WizardPageControllerBase<ICompleteRecoveryPartitionDeviceSelectController> {
public:
    explicit CCompleteRecoveryPartitionDeviceSelectController(WizardContext& context);
    // Frees the lists, the image items and the raw image opened with Ctrl+O.
    ~CCompleteRecoveryPartitionDeviceSelectController() override;
    static CCompleteRecoveryPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().CompleteRecoveryPartition();
    }

    // The first activation in a run takes over the last run's state file; every one refreshes
    // the list and shows page 2.
    void Activate() override;
    // Back and Home also delete the image items the user added.
    void OnBack() override;
    void OnHome() override;
    void OnNext() override;
    int GetStateId() override { return STATE_ID_COMPLETE_PARTITION; }
    int GetRecoveryMode() override { return RECOVERY_MODE_COMPLETE; }
    // The result caption and the source record (with its member disks); a raw image opened with
    // Ctrl+O is saved as an image record with its path.
    int SaveState(IRSData* writer, IDIRBuildCallback* progress) override;
    // The saved source found again among this run's volumes and image items (an image reopened
    // becomes an image item); nonzero when found.
    int LoadState(IRSData* reader, IDIRBuildCallback* progress) override;
    ControllerSource* GetSource(ControllerSource* source) override;
    // Frees the volumes with their devices, the disks and the raw image of Ctrl+O; the image
    // items stay. A source item in what was freed is forgotten.
    void Reset() override;

    void RefreshDeviceList();
    void CreateDiskImage();
    void OpenDiskImage();
    void RemoveImageItem();
    void ShowAdvancedSettings();
    // Store the selected row's item for the image commands: nonzero when a row is selected, and
    // whether it is an image item.
    int UpdateSelectedItem();
    int IsSelectedItemImage();
    // Ctrl+O: a file chosen by the user, read as a raw image, is scanned at once.
    void OpenRawImageAndScan();
    // -1 without a selected row, else the row's item; the "Previous Recovery..." row is removed
    // with the mode's last state file.
    void* RemovePreviousRecoveryItem();

    // The complete scan of an item: its candidates go to page 7 with caller as predecessor; with
    // none, the carved files go straight to the found-files page.
    void RunCompleteScan(PartitionDeviceRecord* item, IWizardPageController* caller);
    int IsDriveOnSelectedVolume(char driveLetter);

    const PartitionDeviceList& GetPartitionDeviceList() const { return m_PartitionDeviceList; }
    const std::vector<PartitionDeviceRecord*>& GetImageItems() const { return m_ImageItems; }
    PartitionDeviceRecord* GetSourceItem() const { return m_pSourceItem; }
    PartitionDeviceRecord* GetRawImageRecord() const { return m_pRawImage.get(); }

private:
    struct RecordRelease {
        void operator()(PartitionDeviceRecord* record) const;
    };

    IDeviceView* DeviceView();
    void ClearDeviceLists();
    void AddImageRow(PartitionDeviceRecord* item);
    void DeleteImageItems();
    void FreeRawImage();
    // Makes an image item for the image at indexPath; null (after the refusal shown) when that
    // image is open already or does not read as an image.
    PartitionDeviceRecord* MakeImageItem(const std::string& caption, u64 sectorCount, const std::string& indexPath);
    bool IsImageItem(const void* item) const;

    PartitionDeviceList m_PartitionDeviceList;
    DiskDeviceList m_DiskDeviceList;
    std::vector<PartitionDeviceRecord*> m_ImageItems;  // owned, with their devices
    PartitionDeviceRecord* m_pSelectedItem = nullptr;  // for the image commands; not owned
    u32 m_dwNextImageId = 0;
    PartitionDeviceRecord* m_pSourceItem = nullptr;  // not owned
    // The raw image of the last Ctrl+O, owned with its device; it is never listed.
    std::unique_ptr<PartitionDeviceRecord, RecordRelease> m_pRawImage;
    std::string m_rawImagePath;  // the file of m_pRawImage
    bool m_bFirstActivation = true;
};

class CCompleteRecoveryScanPartitionDeviceSelectController
    : public WizardPageControllerBase<ICompleteRecoveryScanPartitionDeviceSelectController> {
public:
    explicit CCompleteRecoveryScanPartitionDeviceSelectController(WizardContext& context);
    ~CCompleteRecoveryScanPartitionDeviceSelectController() override;
    static CCompleteRecoveryScanPartitionDeviceSelectController* GetInstance() {
        return &WizardContext::Current().CompleteRecoveryScan();
    }

    void Activate() override;
    // Going back drops the scan's candidates, so it asks first.
    void OnBack() override;
    void OnNext() override;
    int GetStateId() override { return STATE_ID_COMPLETE_SCAN; }
    // The searchers, the carved files and the candidates.
    int SaveState(IRSData* writer, IDIRBuildCallback* progress) override;
    // Reads them back over the predecessor's source device and shows them as SetResults does,
    // without saving.
    int LoadState(IRSData* reader, IDIRBuildCallback* progress) override;
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    ControllerSource* GetSource(ControllerSource* source) override { return PredecessorSource(source); }
    // Frees the candidates, the searchers and the carved files.
    void Reset() override;

    // Takes the results of a scan over, freeing those held before; logs the candidates, shows the
    // source and fills the chooser with the best candidate checked.
    void SetResults(ScanResults&& results);
    void ShowAdvancedSettings() override;
    const ScanResults& GetResults() const { return m_results; }

private:
    IPartitionChooser* Chooser();
    IStorageDevice* SourceDevice();
    // Logs the candidates, shows the source and fills the chooser.
    void ShowResults();

    ScanResults m_results;
};
