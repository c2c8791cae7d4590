/*
 * Drives the complete recovery from choosing a source to handing over a file tree. The first
 * controller lists volumes, opened images and the previous result, and scans the chosen one; scan
 * candidates go to the second controller, whose ticked partitions become the tree, while a scan
 * without candidates builds a tree from its raw files directly. View rows hold plain pointers to
 * records and candidates, so rows are removed before what they point to is freed. Image records
 * and the raw image live apart from the volume list and survive a refresh. SaveState and LoadState
 * carry the source and the results between runs.
 */
#include "app/controllers/CompleteRecoveryControllers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/controllers/FileSelectController.h"
#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/FoundPartitionRows.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/RecoveryStates.h"
#include "app/controllers/ScopeExit.h"
#include "filesystems/FileNode.h"
#include "platform/Log.h"
#include "storage/ElapsedTimeTrace.h"
#include "storage/FileSystemNames.h"
#include "storage/ImageFileDevice.h"

namespace {

// Row pictures of the device view.
constexpr u32 kItemKindFloppy = 0;
constexpr u32 kItemKindVolume = 2;
constexpr u32 kItemKindImage = 4;
constexpr u32 kItemKindPreviousRecovery = 5;
constexpr u32 kItemKindUsbVolume = 6;

// Chooser sources.
constexpr u32 kSourceKindImage = 2;
constexpr u32 kSourceKindPartition = 3;

// The longest caption kept from an image's index file.
constexpr size_t kImageCaptionMax = 258;

// A volume without a letter is shown with a star.
char LetterOrStar(char letter) { return letter != 0 ? letter : '*'; }

// strnlen, because a label that fills its field has no terminating null.
std::string Label(const PartitionDeviceRecord& r) { return std::string(r.label, strnlen(r.label, sizeof r.label)); }

// "%c : %s  (%s)": what a volume row, and the caption of an image made from it, show. Where the
// letter is shown, a volume known by its name on this machine shows that name.
std::string VolumeCaption(const PartitionDeviceRecord& r, const char* typeName) {
    const std::string where = r.linuxName.empty() ? std::string(1, LetterOrStar(r.driveLetter)) : r.linuxName;
    // Letter D, label DATA and type NTFS give "D : DATA  (NTFS)"; with the linuxName sdb1 the same
    // volume gives "sdb1 : DATA  (NTFS)".
    return where + " : " + Label(r) + "  (" + typeName + ")";
}

}  // namespace

// The record holds its device as a plain pointer and owns it, so both are deleted here. Deleting
// an image record in another way would leave its image open.
void CCompleteRecoveryPartitionDeviceSelectController::RecordRelease::operator()(PartitionDeviceRecord* record) const {
    if (record == nullptr) return;
    delete record->device;
    delete record;
}

CCompleteRecoveryPartitionDeviceSelectController::CCompleteRecoveryPartitionDeviceSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_COMPLETE_RECOVERY_PARTITION) {}

CCompleteRecoveryPartitionDeviceSelectController::~CCompleteRecoveryPartitionDeviceSelectController() {
    // Reset leaves the image items alone, so they are freed separately.
    Reset();
    DeleteImageItems();
}

IDeviceView* CCompleteRecoveryPartitionDeviceSelectController::DeviceView() {
    return m_pPage != nullptr ? m_pPage->GetDeviceView() : nullptr;
}

// The kind is set even when nothing is chosen yet, so callers must test the item for null.
ControllerSource* CCompleteRecoveryPartitionDeviceSelectController::GetSource(ControllerSource* source) {
    source->kind = SOURCE_VOLUME_ITEM;
    source->item = m_pSourceItem;
    return source;
}

// Compares addresses only, without reading the record; the answer is valid only while the item is
// still in m_ImageItems.
bool CCompleteRecoveryPartitionDeviceSelectController::IsImageItem(const void* item) const {
    return item != nullptr && std::find(m_ImageItems.begin(), m_ImageItems.end(), item) != m_ImageItems.end();
}

void CCompleteRecoveryPartitionDeviceSelectController::ClearDeviceLists() {
    // The rows point into the lists: empty the view before the records go, and forget a source
    // or selected item that lived there.
    if (IDeviceView* view = DeviceView()) view->DeleteAllItems();
    // Image items and the raw image are not in the lists freed below, so a source among them stays
    // valid and is kept. Any other pointer would dangle.
    if (!IsImageItem(m_pSourceItem) && m_pSourceItem != m_pRawImage.get()) m_pSourceItem = nullptr;
    if (!IsImageItem(m_pSelectedItem)) m_pSelectedItem = nullptr;
    DeletePartitionDevices(m_PartitionDeviceList);
    DeleteListItems(m_DiskDeviceList);
}

// The source is forgotten before its record goes; the first test keeps two null pointers from
// counting as a match.
void CCompleteRecoveryPartitionDeviceSelectController::FreeRawImage() {
    if (m_pSourceItem != nullptr && m_pSourceItem == m_pRawImage.get()) m_pSourceItem = nullptr;
    m_pRawImage.reset();
}

// Frees what a refresh can collect again, and the raw image. Opened images stay, since only the
// user can bring them back.
void CCompleteRecoveryPartitionDeviceSelectController::Reset() {
    ClearDeviceLists();
    FreeRawImage();
}

void CCompleteRecoveryPartitionDeviceSelectController::DeleteImageItems() {
    // This empties the whole view, volume rows included; the callers here have either just run
    // Reset or go on to leave the page.
    if (IDeviceView* view = DeviceView()) view->DeleteAllItems();
    // IsImageItem searches m_ImageItems, so both pointers must be tested before that list is
    // cleared.
    if (IsImageItem(m_pSourceItem)) m_pSourceItem = nullptr;
    if (IsImageItem(m_pSelectedItem)) m_pSelectedItem = nullptr;
    for (PartitionDeviceRecord* item : m_ImageItems) RecordRelease()(item);
    m_ImageItems.clear();
}

void CCompleteRecoveryPartitionDeviceSelectController::Activate() {
    // Done on the first activation only, and ahead of the refresh, which asks for the last result
    // when it builds the "Previous Recovery..." row.
    if (m_bFirstActivation) {
        m_bFirstActivation = false;
        ReplaceLastStateFile(this);
    }
    SetCurrentControllerStatus(this);
    RefreshDeviceList();
    ShowOwnPage();
}

// Going back ends the choice of a source, so the opened images are dropped as well; going on to
// the next page keeps them.
void CCompleteRecoveryPartitionDeviceSelectController::OnBack() {
    Reset();
    DeleteImageItems();
    if (m_pPrevController != nullptr) m_pPrevController->Activate();
}

void CCompleteRecoveryPartitionDeviceSelectController::OnHome() {
    Reset();
    DeleteImageItems();
    if (m_pPrevController != nullptr) m_pPrevController->OnHome();
}

// Rebuilds the view in the order previous result, volumes, images. The inner block limits the time
// the main window is disabled and the waiting box shown; the rows for volumes and images are added
// after it.
void CCompleteRecoveryPartitionDeviceSelectController::RefreshDeviceList() {
    ISheetHost& sheet = Context().Sheet();
    IDeviceView* view = DeviceView();
    {
        sheet.EnableMainWindow(false);
        sheet.ShowWaitingBox(true);
        // Undoes both calls when the block is left, by whichever way, which keeps the sheet's
        // disable count in balance.
        ScopeExit restore([&sheet] {
            sheet.EnableMainWindow(true);
            sheet.ShowWaitingBox(false);
        });
        // Must come before the collecting: the old rows point into the lists that are about to be
        // refilled.
        ClearDeviceLists();
        IDeviceCatalog* catalog = Context().Services().devices;
        if (catalog != nullptr) {
            catalog->CollectDiskDevices(m_DiskDeviceList);
            // The volumes are collected from the disks, so without disks there is nothing to ask
            // for.
            if (!m_DiskDeviceList.empty()) catalog->CollectVolumes(m_DiskDeviceList, m_PartitionDeviceList);
        }
        std::string caption;
        // This row gets no item data. OnNext and RemovePreviousRecoveryItem know it by that null
        // pointer, so other rows must carry a record.
        if (!m_DiskDeviceList.empty() && view != nullptr && GetLastResultInfo(this, &caption)) {
            DeviceItemInfo row;
            row.kind = kItemKindPreviousRecovery;
            row.name = "Previous Recovery...";
            row.information = caption;
            view->AddItem(row);
        }
    }
    if (view == nullptr) return;
    if (!m_DiskDeviceList.empty()) {
        ElapsedTimeTrace trace("CCompleteRecoveryPartitionDeviceSelectController::InitVolumeDeviceSelectCtrl");
        // Every volume is listed, whatever its file system and whether it has a letter.
        for (PartitionDeviceRecord& r : m_PartitionDeviceList) {
            DeviceItemInfo row;
            row.kind = r.floppy ? kItemKindFloppy : (r.usb ? kItemKindUsbVolume : kItemKindVolume);
            row.name = VolumeCaption(r, FileSystemNameText(r.fileSystemType));
            row.sectorCount = r.device != nullptr ? r.device->GetSectorCount() : 0;
            row.information.assign(r.text, strnlen(r.text, sizeof r.text));
            // The row points at the list's own element, so m_PartitionDeviceList must not change
            // while the row is in the view.
            row.itemData = &r;
            view->AddItem(row);
        }
    }
    // The images outlived ClearDeviceLists, but their rows did not.
    for (PartitionDeviceRecord* item : m_ImageItems) AddImageRow(item);
}

void CCompleteRecoveryPartitionDeviceSelectController::AddImageRow(PartitionDeviceRecord* item) {
    IDeviceView* view = DeviceView();
    if (view == nullptr) return;
    DeviceItemInfo row;
    row.kind = kItemKindImage;
    row.name = std::string("Image File, ") + std::string(item->caption, strnlen(item->caption, sizeof item->caption));
    // The size comes from the record, as stored by MakeImageItem, not from the opened device as
    // for volumes.
    row.sectorCount = item->imageSectors;
    row.itemData = item;
    view->AddItem(row);
}

void CCompleteRecoveryPartitionDeviceSelectController::OnNext() {
    // The old source is forgotten first, so a call that ends without a selection leaves none.
    m_pSourceItem = nullptr;
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    if (selected < 0) {
        Ask("Select a partition to recover, please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    auto* item = static_cast<PartitionDeviceRecord*>(view->GetItemData(selected));
    if (item != nullptr) {
        // Set before the scan starts, because the pages that follow learn their source through
        // GetSource.
        m_pSourceItem = item;
        if (item->device != nullptr) RunCompleteScan(item, this);
        return;
    }
    // The "Previous Recovery..." row.
    LogOperationBanner(BANNER_RESTORING_LAST_RECOVERY);
    // On success the restore is responsible for what is shown next; this method only logs the end.
    if (!RestorePreviousRecovery(this)) {
        LogOperationBanner(BANNER_RESTORE_FAILED);
        Ask("Failed to restore last search result.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    LogOperationBanner(BANNER_RESTORE_DONE);
}

// Scans a device and opens the page that fits the result: candidates lead to the partition page,
// none to a tree of raw files, and an empty tree to a message. The caller becomes the previous
// controller of the page opened, so Back returns to it.
void CCompleteRecoveryPartitionDeviceSelectController::RunCompleteScan(PartitionDeviceRecord* item,
                                                                       IWizardPageController* caller) {
    if (item == nullptr || item->device == nullptr) return;
    LogPartitionDevice(item, "Intelligent searching");
    ScanResults results = RunScanOfDevice(Context(), item->device);
    if (!results.candidates.empty()) {
        CCompleteRecoveryScanPartitionDeviceSelectController* scan =
            CCompleteRecoveryScanPartitionDeviceSelectController::GetInstance();
        scan->SetPrevController(caller);
        // The results are moved in before Activate, so the chooser is already filled when the page
        // appears.
        scan->SetResults(std::move(results));
        scan->Activate();
        return;
    }

    LogOperationBanner(BANNER_NO_PARTITION_RAW_TREE);
    FileTree root(CreateRootNode());
    // On a cancel the user stays on the present page without a message, and root frees the part
    // already built.
    if (!BuildRawFileTree(Context(), root.get(), results.rawFiles, item->device)) return;  // cancelled
    root->RecomputeStatistics();
    // The scan results go before the file page opens, so the finished tree must not point into
    // them.
    results.Free();
    if (root->m_pFirstChild != nullptr) {
        CFileSelectController* next = CFileSelectController::GetInstance();
        next->SetPrevController(caller);
        // release() hands the tree to the file page's controller; root must not free it
        // afterwards.
        next->SetTree(root.release());
        next->Activate();
        return;
    }
    LogOperationBanner(BANNER_NO_RAW_FILES);
    // Frees the empty tree before the message box waits for the user.
    root.reset();
    Context().Prompter().MessageBox(nullptr, "No files found!", kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION);
}

// Tells whether a drive letter lies on the source volume, 1 for yes. A source with a letter is
// compared by letter alone. One without is compared by place: for E, the record of E is looked up
// and the answer is 1 if the two overlap on disk. An unknown letter gives 0.
int CCompleteRecoveryPartitionDeviceSelectController::IsDriveOnSelectedVolume(char driveLetter) {
    // An image item, or the raw image of Ctrl+O, is no volume of this machine.
    if (m_pSourceItem == nullptr || m_pSourceItem->kind != kRecordVolume || m_pSourceItem == m_pRawImage.get()) return 0;
    if (m_pSourceItem->driveLetter != 0) return m_pSourceItem->driveLetter == driveLetter ? 1 : 0;
    PartitionDeviceRecord* other = FindPartitionDeviceRecord(driveLetter, m_PartitionDeviceList);
    if (other == nullptr) return 0;
    return DoPartitionDevicesOverlap(*m_pSourceItem, *other) ? 1 : 0;
}

void CCompleteRecoveryPartitionDeviceSelectController::ShowAdvancedSettings() { Context().Tools().ShowAdvancedSettings(1); }

// Returns 1 for any selected row, the "Previous Recovery..." row included; that row has no record,
// so m_pSelectedItem is null although the answer is 1.
int CCompleteRecoveryPartitionDeviceSelectController::UpdateSelectedItem() {
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    m_pSelectedItem = selected >= 0 ? static_cast<PartitionDeviceRecord*>(view->GetItemData(selected)) : nullptr;
    return selected >= 0 ? 1 : 0;
}

int CCompleteRecoveryPartitionDeviceSelectController::IsSelectedItemImage() {
    UpdateSelectedItem();
    return IsImageItem(m_pSelectedItem) ? 1 : 0;
}

// Opens an image by its index file and adds its record to m_ImageItems, which owns it; the pointer
// returned is only borrowed. Null means the user has already been told why, so callers add no
// message. The view is not touched: the callers add the row.
PartitionDeviceRecord* CCompleteRecoveryPartitionDeviceSelectController::MakeImageItem(const std::string& caption,
                                                                                      u64 sectorCount,
                                                                                      const std::string& indexPath) {
    for (const PartitionDeviceRecord* item : m_ImageItems) {
        // The index path is what identifies an image, so the same file cannot be listed twice
        // under one path.
        if (indexPath == item->imagePath) {
            Ask("This image file is open!", PROMPT_OK);
            return nullptr;
        }
    }
    std::unique_ptr<IStorageDevice> device = Context().Images().OpenSlicedImage(indexPath);
    if (!device) {
        Ask("This is an invalid image file, please check it!", PROMPT_OK);
        return nullptr;
    }
    auto* item = new PartitionDeviceRecord();
    item->kind = kRecordImage;
    item->fileSystemType = FS_NONE;
    // The record takes over the device here; RecordRelease deletes it later.
    item->device = device.release();
    item->imageId = m_dwNextImageId++;
    SetRecordText(item->caption, caption.c_str());
    item->imageSectors = sectorCount;
    SetRecordText(item->imagePath, indexPath.c_str());
    m_ImageItems.push_back(item);
    return item;
}

void CCompleteRecoveryPartitionDeviceSelectController::CreateDiskImage() {
    // Works on the item stored by the last UpdateSelectedItem, not on the view's present
    // selection. The "Previous Recovery..." row leaves a null item and ends here.
    if (m_pSelectedItem == nullptr || m_pSelectedItem->device == nullptr) return;
    const std::string caption = IsImageItem(m_pSelectedItem)
                                    ? std::string(m_pSelectedItem->caption)
                                    : VolumeCaption(*m_pSelectedItem, FileSystemNameText(m_pSelectedItem->fileSystemType));
    CreatedDiskImage created;
    if (!Context().Tools().RunDiskImageWizard(m_pSelectedItem->device, caption, 255, &created)) return;
    // The end sector is exclusive: 100 to 300 gives 200 sectors. An end at or before the start
    // gives 0, where the unsigned subtraction would wrap to a huge number.
    const u64 sectors = created.endSector > created.firstSector ? created.endSector - created.firstSector : 0;
    if (PartitionDeviceRecord* item = MakeImageItem(caption, sectors, created.indexPath)) AddImageRow(item);
}

void CCompleteRecoveryPartitionDeviceSelectController::OpenDiskImage() {
    std::string indexPath;
    if (!Context().Tools().RunOpenImageWizard(&indexPath)) return;
    SlicedImageInfo info;
    // The index file is read before the image is opened, so an unreadable or empty image is
    // reported without making a record.
    if (!Context().Images().ReadImageInfo(indexPath, &info)) {
        Ask("This is an invalid image file, please check it!", PROMPT_OK);
        return;
    }
    if (info.sectorCount == 0) {
        Ask("This image has been destroyed. ", PROMPT_OK);
        return;
    }
    // A source name of 300 bytes is cut to 258; a shorter one is kept whole.
    std::string caption = info.sourceName.substr(0, std::min(info.sourceName.size(), kImageCaptionMax));
    if (PartitionDeviceRecord* item = MakeImageItem(caption, info.sectorCount, indexPath)) AddImageRow(item);
}

void CCompleteRecoveryPartitionDeviceSelectController::RemoveImageItem() {
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    if (selected < 0) return;
    auto* item = static_cast<PartitionDeviceRecord*>(view->GetItemData(selected));
    auto found = std::find(m_ImageItems.begin(), m_ImageItems.end(), item);
    // Only image rows can be removed here. Volume rows and the row with null data are not in the
    // list and are left alone.
    if (found == m_ImageItems.end()) return;
    // The row goes first, then the pointers to the item, then the list entry, and the record last,
    // so nothing still refers to it when it is freed.
    view->DeleteItem(selected);
    if (m_pSourceItem == item) m_pSourceItem = nullptr;
    if (m_pSelectedItem == item) m_pSelectedItem = nullptr;
    m_ImageItems.erase(found);
    RecordRelease()(item);
}

// Three answers: -1 as a pointer when nothing is selected, the record when the row has one and so
// is not the previous recovery, and null when that row was removed together with its state file.
void* CCompleteRecoveryPartitionDeviceSelectController::RemovePreviousRecoveryItem() {
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    if (selected < 0) return reinterpret_cast<void*>(-1);
    void* item = view->GetItemData(selected);
    if (item != nullptr) return item;
    view->DeleteItem(selected);
    DeleteLastStateFile(this);
    return nullptr;
}

// Cancelling the file choice keeps the earlier raw image. A file that does not open leaves none,
// as the earlier one has been freed by then.
void CCompleteRecoveryPartitionDeviceSelectController::OpenRawImageAndScan() {
    std::string path;
    if (!Context().Tools().ChooseRawImageFile(&path)) return;
    // The record of the last raw image goes now; nothing reads through it any more, since this
    // page is showing.
    FreeRawImage();
    auto device = std::make_unique<CImageFileDevice>(path.c_str());
    if (!device->IsOpen()) {
        Ask("This is an invalid image file, please check it!", PROMPT_OK);
        return;
    }
    // A raw image holds no file system the record could name: type 7, so the log and the
    // chooser do not call it FAT12.
    m_pRawImage.reset(new PartitionDeviceRecord());
    // Marked as a volume although it comes from a file, so code that must tell them apart compares
    // with m_pRawImage: IsDriveOnSelectedVolume does, and SaveState writes it as an image.
    m_pRawImage->kind = kRecordVolume;
    m_pRawImage->fileSystemType = FS_NONE;
    m_pRawImage->device = device.release();
    m_rawImagePath = path;
    m_pSourceItem = m_pRawImage.get();
    RunCompleteScan(m_pSourceItem, this);
}

// Writes the caption of the result and then the source record with its member disks. Returns 0
// before anything is written if there is no writer or no source.
int CCompleteRecoveryPartitionDeviceSelectController::SaveState(IRSData* writer, IDIRBuildCallback*) {
    if (writer == nullptr) return 0;
    PartitionDeviceRecord* item = m_pSourceItem;
    if (item == nullptr) return 0;
    // A raw image of Ctrl+O is stored as an image record: its path lets a later run open the
    // same file again.
    PartitionDeviceRecord rawImage;
    if (item == m_pRawImage.get()) {
        rawImage.kind = kRecordImage;
        rawImage.fileSystemType = FS_NONE;
        // Borrowed for this call: the temporary record does not go through RecordRelease, so the
        // device stays with m_pRawImage.
        rawImage.device = item->device;
        // The caption is the file name alone: "/data/disk.img" gives "disk.img", and a path
        // without a slash is used whole.
        const size_t slash = m_rawImagePath.rfind('/');
        SetRecordText(rawImage.caption,
                      (slash == std::string::npos ? m_rawImagePath : m_rawImagePath.substr(slash + 1)).c_str());
        rawImage.imageSectors = item->device != nullptr ? item->device->GetSectorCount() : 0;
        // A path that does not fit its field is not stored cut: it would name another file.
        if (m_rawImagePath.size() < sizeof rawImage.imagePath) SetRecordText(rawImage.imagePath, m_rawImagePath.c_str());
        item = &rawImage;
    }
    std::string caption;
    if (item->kind == kRecordImage) {
        caption = "Results for \r\nImage File \"" + std::string(item->caption, strnlen(item->caption, sizeof item->caption)) + "\"";
    } else {
        const std::string where = item->linuxName.empty() ? std::string(1, LetterOrStar(item->driveLetter)) : item->linuxName;
        caption = "Results for \r\nPartition \"" + where + ": " + Label(*item) + " (" +
                  FileSystemNameText(item->fileSystemType) + ")\"";
    }
    // Cut to 259 bytes, so the caption and its terminating null fit in 260.
    if (caption.size() >= 260) caption.resize(259);
    SetResultCaption(writer, caption.c_str());
    writer->BeginSection(kSectionSourceVolume);
    u8 bytes[kPartitionDeviceRecordSize];
    WritePartitionDeviceRecord(*item, bytes);
    writer->Write(bytes, sizeof bytes);
    WritePartitionMemberDisks(item, writer);
    writer->EndSection();
    return 1;
}

// Restores the source from a saved state and returns 0 if no record came back. Reading may add a
// reopened image to m_ImageItems, which is why the list is passed in.
int CCompleteRecoveryPartitionDeviceSelectController::LoadState(IRSData* reader, IDIRBuildCallback*) {
    if (reader == nullptr) return 0;
    const size_t images = m_ImageItems.size();
    m_pSourceItem = ReadPartitionRecord(reader, m_ImageItems, m_PartitionDeviceList, StateImageReopenerOf(Context()));
    // An image opened again is an item of this run: it gets this run's next id.
    for (size_t i = images; i < m_ImageItems.size(); ++i) m_ImageItems[i]->imageId = m_dwNextImageId++;
    return m_pSourceItem != nullptr ? 1 : 0;
}

CCompleteRecoveryScanPartitionDeviceSelectController::CCompleteRecoveryScanPartitionDeviceSelectController(
    WizardContext& context)
    : WizardPageControllerBase(context, PAGE_COMPLETE_RECOVERY_SCAN_PARTITION) {}

CCompleteRecoveryScanPartitionDeviceSelectController::~CCompleteRecoveryScanPartitionDeviceSelectController() { Reset(); }

IPartitionChooser* CCompleteRecoveryScanPartitionDeviceSelectController::Chooser() {
    return m_pPage != nullptr ? m_pPage->GetPartitionChooser() : nullptr;
}

void CCompleteRecoveryScanPartitionDeviceSelectController::Activate() {
    SetCurrentControllerStatus(this);
    ShowOwnPage();
}

// Answering No leaves the page and its results untouched.
void CCompleteRecoveryScanPartitionDeviceSelectController::OnBack() {
    if (Ask("Return to devices list?", PROMPT_YESNO | PROMPT_ICON_QUESTION) == PROMPT_ANSWER_YES)
        WizardPageControllerBase::OnBack();
}

void CCompleteRecoveryScanPartitionDeviceSelectController::Reset() {
    // The rows point at the candidates: they go first.
    if (IPartitionChooser* chooser = Chooser()) chooser->DeleteAllPartitions();
    m_results.Free();
}

// Null when the source is not a volume item or none is set; the device still belongs to the
// record.
IStorageDevice* CCompleteRecoveryScanPartitionDeviceSelectController::SourceDevice() {
    ControllerSource source;
    GetSource(&source);
    if (source.kind != SOURCE_VOLUME_ITEM || source.item == nullptr) return nullptr;
    return static_cast<PartitionDeviceRecord*>(source.item)->device;
}

// Takes over a finished scan, shows it and saves the state. The old rows are deleted before the
// assignment because they point at the candidates it replaces. Saving comes last, when SaveState
// can write the new results, and the wait cursor stays on until then.
void CCompleteRecoveryScanPartitionDeviceSelectController::SetResults(ScanResults&& results) {
    ISheetHost& sheet = Context().Sheet();
    sheet.SetWaitCursor(true);
    ScopeExit arrow([&sheet] { sheet.SetWaitCursor(false); });
    if (IPartitionChooser* chooser = Chooser()) chooser->DeleteAllPartitions();
    m_results = std::move(results);
    ShowResults();
    SaveRecoveryStates(this, nullptr);
}

void CCompleteRecoveryScanPartitionDeviceSelectController::ShowResults() {
    IPartitionChooser* chooser = Chooser();
    // Logged even when there is no page to fill.
    LogSearchedPartitionList(m_results.candidates);
    if (chooser != nullptr) {
        ControllerSource source;
        GetSource(&source);
        auto* item = source.kind == SOURCE_VOLUME_ITEM ? static_cast<PartitionDeviceRecord*>(source.item) : nullptr;
        if (item == nullptr) {
            chooser->SetSource(kSourceKindPartition, std::string(), 0);
        } else {
            const u64 sectors = item->device != nullptr ? item->device->GetSectorCount() : 0;
            // An image shows its stored caption. Its letter and label are not used, since a record
            // made by MakeImageItem does not set them.
            if (item->kind == kRecordImage)
                chooser->SetSource(kSourceKindImage, std::string(item->caption, strnlen(item->caption, sizeof item->caption)),
                                   sectors);
            else
                chooser->SetSource(kSourceKindPartition, VolumeCaption(*item, FileSystemTypeName(item->fileSystemType)),
                                   sectors);
        }
        chooser->FillPartitionRows(1, m_results.candidates);
    }
}

int CCompleteRecoveryScanPartitionDeviceSelectController::SaveState(IRSData* writer, IDIRBuildCallback*) {
    if (writer == nullptr) return 0;
    SaveScanResults(writer, m_results);
    return 1;
}

int CCompleteRecoveryScanPartitionDeviceSelectController::LoadState(IRSData* reader, IDIRBuildCallback*) {
    if (reader == nullptr) return 0;
    // The rows go before loading overwrites the candidates; if loading fails, the chooser stays
    // empty.
    if (IPartitionChooser* chooser = Chooser()) chooser->DeleteAllPartitions();
    // The source device is looked up now, so the source must be in place before this state is
    // loaded.
    if (!LoadScanResults(reader, Context(), SourceDevice(), &m_results)) return 0;
    ShowResults();
    return 1;
}

void CCompleteRecoveryScanPartitionDeviceSelectController::ShowAdvancedSettings() {
    // Form 0: the scan page's form, without the carving-only choice.
    Context().Tools().ShowAdvancedSettings(0);
}

// Turns the ticked partitions into one file tree and passes it to the file page. The checks run
// from the general to the particular: no candidates, nothing ticked, too many ticked.
void CCompleteRecoveryScanPartitionDeviceSelectController::OnNext() {
    if (m_results.candidates.empty()) {
        Ask("Select a device to recover please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    IPartitionChooser* chooser = Chooser();
    // A missing chooser counts as nothing ticked, so the chooser is not null beyond the next
    // check.
    const int checked = chooser != nullptr ? chooser->GetCheckedCount() : 0;
    if (checked == 0) {
        Ask("Please choose a partition to recover.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    // Four ticked partitions pass, five are refused.
    if (checked > 4) {
        Ask("Please select partitions, the number of partitions should be no more than 4 !",
            PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    bool cancelled = false;
    FileTree root(BuildTickedPartitionTrees(Context(), chooser, m_results, SourceDevice(), true, &cancelled));
    // Tested before the tree, so a cancel ends quietly and is not reported as "No files found!";
    // root frees what it holds.
    if (cancelled) return;
    if (root && root->m_pFirstChild != nullptr) {
        CFileSelectController* next = CFileSelectController::GetInstance();
        // Back from the file page returns here, so another partition can be ticked without a new
        // scan.
        next->SetPrevController(this);
        next->SetTree(root.release());
        next->Activate();
        return;
    }
    root.reset();
    Context().Prompter().MessageBox(nullptr, "No files found!", kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION);
}
