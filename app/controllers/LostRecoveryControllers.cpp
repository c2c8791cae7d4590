/*
 * Takes the user from a list of disks and opened images to a tree of recoverable files, one wizard
 * page handing over to the next. Each handover links the next page back with SetPrevController,
 * moves the results into it and then calls Activate; the pages reach each other through their
 * GetInstance calls. The disk page owns the devices, and the results of the later pages read
 * through them, so devices must outlive those results. View rows carry bare pointers to records,
 * which is why rows are deleted before the records they point at. SaveState and LoadState let a
 * finished search be shown again without searching.
 */
#include "app/controllers/LostRecoveryControllers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/FoundPartitionRows.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/RecoveryStates.h"
#include "app/controllers/ScopeExit.h"
#include "filesystems/FileNode.h"
#include "platform/Log.h"
#include "scan/LostPartitionProbes.h"
#include "storage/DiskDevice.h"
#include "storage/FileSystemNames.h"

namespace {

// Row pictures of the device views.
constexpr u32 kItemKindDisk = 1;
constexpr u32 kItemKindPartition = 3;
constexpr u32 kItemKindImage = 4;
constexpr u32 kItemKindPreviousRecovery = 5;
constexpr u32 kItemKindUsbDisk = 6;

// Chooser sources.
constexpr u32 kSourceKindDisk = 0;
constexpr u32 kSourceKindUsbDisk = 1;
constexpr u32 kSourceKindImage = 2;

// Longest volume line shown for a disk; VolumeLinesOfDisk cuts each line by itself, so one long
// label can't push out the lines of other volumes.
constexpr size_t kVolumeLineMax = 99;
// Longest image caption taken over from an image's own information: a source name of 300
// characters is cut to its first 258, one of 258 stays whole.
constexpr size_t kImageCaptionMax = 258;

// Reads a fixed character array of a record. The array size is deduced and strnlen stops there, so
// a field filled to its last byte without a terminator is still read within its bounds.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// An item owns its device, so both go together. The device is deleted first because the item holds
// the pointer to it. Null is accepted.
void FreeDiskItem(DiskDeviceRecord* item) {
    if (item == nullptr) return;
    delete item->device;
    delete item;
}

// The same disk: the same device, or two openings of one physical disk.
bool SameDisk(IStorageDevice* a, IStorageDevice* b) {
    // Two null devices do not count as the same disk; this keeps an empty extent or a missing
    // device from matching.
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    auto* da = dynamic_cast<CDiskDevice*>(a);
    auto* db = dynamic_cast<CDiskDevice*>(b);
    // The index is compared only when both are physical disks. A device of another class, for
    // which the cast gives null, can match by pointer alone.
    return da != nullptr && db != nullptr && da->GetDiskIndex() == db->GetDiskIndex();
}

// One line per volume with a member extent on the disk: "%c : %s  (%s)", at most 99 characters,
// joined by line feeds.
std::string VolumeLinesOfDisk(const PartitionDeviceList& volumes, IStorageDevice* disk) {
    std::string lines;
    for (const PartitionDeviceRecord& v : volumes) {
        bool onDisk = false;
        // The extents end at the first null disk or after kMaxMemberExtents entries. The loop only
        // sets a flag, so a volume with two extents on this disk still gives one line.
        for (u32 i = 0; i < kMaxMemberExtents && v.extents[i].disk != nullptr; ++i)
            if (SameDisk(v.extents[i].disk, disk)) onDisk = true;
        if (!onDisk) continue;
        // A volume without a drive letter shows '*'. With letter 0, label "Data" and a type named
        // NTFS the line is "* : Data  (NTFS)".
        std::string line = std::string(1, v.driveLetter != 0 ? v.driveLetter : '*') + " : " + Text(v.label) + "  (" +
                           FileSystemNameText(v.fileSystemType) + ")";
        if (line.size() > kVolumeLineMax) line.resize(kVolumeLineMax);
        // The line feed goes in front of every line but the first, so the text neither starts nor
        // ends with an empty line.
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    return lines;
}

// The searcher of the quick search: the search itself and its three probes, made and freed as
// one. The EXT2 probe is made with the others but never asked.
struct QuickPartitionSearcher {
    PartitionSearcher searcher;
    CPartitionFATSearchController fat;
    CPartitionNTFSSearchController ntfs;
    CPartitionEXT2SearchController ext2;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Page 3: the disks

CLostRecoveryDiskDeviceSelectController::CLostRecoveryDiskDeviceSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_LOST_RECOVERY_DISK) {}

// Reset keeps the image items on purpose, so the destructor needs both calls to free everything
// the page owns.
CLostRecoveryDiskDeviceSelectController::~CLostRecoveryDiskDeviceSelectController() {
    Reset();
    DeleteImageItems();
}

// Null while no page is attached. Callers test for it, and the lists of items are kept up to date
// without a view.
IDeviceView* CLostRecoveryDiskDeviceSelectController::DeviceView() {
    return m_pPage != nullptr ? m_pPage->GetDeviceView() : nullptr;
}

// Compares addresses only and never reads through the pointer, so it can be asked about any row's
// data. Reset and DeleteImageItems use it to tell which of the two lists an item belongs to.
bool CLostRecoveryDiskDeviceSelectController::IsImageItem(const void* item) const {
    return item != nullptr && std::find(m_ImageItems.begin(), m_ImageItems.end(), item) != m_ImageItems.end();
}

// The item is the one chosen by the last Next or restored by LoadState, and is null before that,
// so users of the source must test it.
ControllerSource* CLostRecoveryDiskDeviceSelectController::GetSource(ControllerSource* source) {
    source->kind = SOURCE_DISK_ITEM;
    source->item = m_pSourceItem;
    return source;
}

void CLostRecoveryDiskDeviceSelectController::Reset() {
    // The rows hold pointers to the items freed below, so they are removed first. This also
    // removes the image rows although their items stay; RefreshDeviceList adds them again.
    if (IDeviceView* view = DeviceView()) view->DeleteAllItems();
    // Pointers into the disk list are cleared before the disks are freed, while a chosen image
    // stays chosen across a refresh.
    if (!IsImageItem(m_pSourceItem)) m_pSourceItem = nullptr;
    if (!IsImageItem(m_pSelectedItem)) m_pSelectedItem = nullptr;
    // The volumes are windows over the disks: they go first.
    DeletePartitionDevices(m_PartitionDeviceList);
    for (DiskDeviceRecord* item : m_DiskItems) FreeDiskItem(item);
    m_DiskItems.clear();
}

// The counterpart of Reset for the images the user opened. It clears the whole view, disk rows
// included, and its callers run Reset first, so no disk item is left without its row.
void CLostRecoveryDiskDeviceSelectController::DeleteImageItems() {
    if (IDeviceView* view = DeviceView()) view->DeleteAllItems();
    if (IsImageItem(m_pSourceItem)) m_pSourceItem = nullptr;
    if (IsImageItem(m_pSelectedItem)) m_pSelectedItem = nullptr;
    for (DiskDeviceRecord* item : m_ImageItems) FreeDiskItem(item);
    m_ImageItems.clear();
}

void CLostRecoveryDiskDeviceSelectController::Activate() {
    // The state file is replaced once in the life of this page object, on its first showing and
    // before RefreshDeviceList asks for the caption of the previous result. Coming back to the
    // page skips this step.
    if (m_bFirstActivation) {
        m_bFirstActivation = false;
        ReplaceLastStateFile(this);
    }
    SetCurrentControllerStatus(this);
    RefreshDeviceList();
    ShowOwnPage();
}

void CLostRecoveryDiskDeviceSelectController::OnBack() {
    Reset();
    DeleteImageItems();
    if (m_pPrevController != nullptr) m_pPrevController->Activate();
}

// Passes Home on to the previous page after freeing everything here, so the call travels back
// along the chain of pages.
void CLostRecoveryDiskDeviceSelectController::OnHome() {
    Reset();
    DeleteImageItems();
    if (m_pPrevController != nullptr) m_pPrevController->OnHome();
}

// Rebuilds the view in the order previous recovery, disks, images. The old items are freed first,
// then the catalog collects disks and their volumes, and each disk moves from the local list into
// an item of its own. Pointers to disk items taken before this call are no longer valid
// afterwards, while those to image items are.
void CLostRecoveryDiskDeviceSelectController::RefreshDeviceList() {
    ISheetHost& sheet = Context().Sheet();
    IDeviceView* view = DeviceView();
    IDeviceCatalog* catalog = Context().Services().devices;
    DiskDeviceList disks;
    // Until the disk items own them, the disks found belong to this list.
    ScopeExit freeDisks([&disks] { DeleteListItems(disks); });
    {
        // The inner block limits the disabled window and the waiting box to the device collection;
        // the guard restores both when the block ends, before the rows are added.
        sheet.EnableMainWindow(false);
        sheet.ShowWaitingBox(true);
        ScopeExit restore([&sheet] {
            sheet.EnableMainWindow(true);
            sheet.ShowWaitingBox(false);
        });
        Reset();
        if (catalog != nullptr) {
            catalog->CollectDiskDevices(disks);
            // Volumes are built over the disks just collected, so without a disk there is nothing
            // to ask for.
            if (!disks.empty()) catalog->CollectVolumes(disks, m_PartitionDeviceList);
        }
    }
    // Without disks only the opened images are listed, and the row for the previous recovery is
    // left out too.
    if (disks.empty()) {
        for (DiskDeviceRecord* item : m_ImageItems) AddImageRow(item);
        return;
    }
    std::string caption;
    if (view != nullptr && GetLastResultInfo(this, &caption)) {
        DeviceItemInfo row;
        row.kind = kItemKindPreviousRecovery;
        row.name = "Previous Recovery...";
        row.information = caption;
        // This row is added without item data. OnNext and RemovePreviousRecoveryItem recognise it
        // by exactly that null, so every other row has to carry its item.
        view->AddItem(row);
    }
    m_DiskItems.reserve(disks.size());
    for (IStorageDevice*& disk : disks) {
        auto* item = new DiskDeviceRecord();
        item->kind = kDiskRecordDisk;
        item->device = disk;
        disk = nullptr;  // the item owns it now
        m_DiskItems.push_back(item);
        // The catalog can be used without a test here: the list of disks has entries only when a
        // catalog filled it.
        item->heads = catalog->DiskHeadCount(item->device);
        item->usb = catalog->IsUsbDisk(item->device) ? 1 : 0;
        SetRecordText(item->rowName, catalog->DiskRowName(item->device).c_str());
        // The item is complete and listed by now, so LoadState can match a saved disk against it
        // even when there is no view to show it in.
        if (view == nullptr) continue;
        DeviceItemInfo row;
        row.kind = item->usb ? kItemKindUsbDisk : kItemKindDisk;
        row.name = Text(item->rowName);
        row.sectorCount = item->device->GetSectorCount();
        row.information = VolumeLinesOfDisk(m_PartitionDeviceList, item->device);
        row.itemData = item;
        view->AddItem(row);
    }
    for (DiskDeviceRecord* item : m_ImageItems) AddImageRow(item);
}

void CLostRecoveryDiskDeviceSelectController::AddImageRow(DiskDeviceRecord* item) {
    IDeviceView* view = DeviceView();
    if (view == nullptr) return;
    DeviceItemInfo row;
    row.kind = kItemKindImage;
    row.name = "Image File, " + Text(item->caption);
    row.sectorCount = item->imageSectors;
    row.itemData = item;
    view->AddItem(row);
}

// Runs the quick search on the selected row and hands the result to the partition page. The source
// item is cleared first and set again only for a row with an item, so after a Next without a
// selection GetSource gives no stale disk.
void CLostRecoveryDiskDeviceSelectController::OnNext() {
    m_pSourceItem = nullptr;
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    if (selected < 0) {
        Ask("Select a disk to recover please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    auto* item = static_cast<DiskDeviceRecord*>(view->GetItemData(selected));
    if (item == nullptr) {
        // The "Previous Recovery..." row.
        if (!RestorePreviousRecovery(this))
            Ask("Failed to restore last search result.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    m_pSourceItem = item;
    if (item->device == nullptr) return;
    LogDiskDevice(item, "Quick searching");
    std::vector<LostPartitionRecord*> found;
    // The result tells whether the user stopped the search, not whether it succeeded. A stopped
    // search that found two partitions goes on with those two.
    const bool stopped = SearchLostPartitions(item, found);
    // A search the user stopped before it found anything leaves the page as it was: the full
    // scan of the disk would otherwise start behind the user's back.
    if (stopped && found.empty()) return;
    CLostRecoveryPartitionDeviceSelectController* next = CLostRecoveryPartitionDeviceSelectController::GetInstance();
    // The link and the partitions must be in place before Activate: with an empty list that call
    // starts the full scan at once, which gets its disk from the predecessor and also reads
    // m_pPrevController.
    next->SetPrevController(this);
    next->SetFoundPartitions(found);
    next->Activate();
}

// The searcher reports to the dialog's callback during Run, and the dialog gathers the partitions
// until they are taken over. Only the FAT and NTFS probes are registered with the searcher; the
// head count of the item goes into the choice of search algorithms.
bool CLostRecoveryDiskDeviceSelectController::RunQuickPartitionSearch(std::vector<LostPartitionRecord>& found,
                                                                      DiskDeviceRecord* item) {
    ISheetHost& sheet = Context().Sheet();
    auto search = std::make_unique<QuickPartitionSearcher>();
    std::unique_ptr<ILostPartitionSearchDialog> dialog = Context().Progress().CreateLostPartitionSearchDialog();
    search->searcher.SetDevice(item->device);
    search->searcher.AddController(&search->fat);
    search->searcher.AddController(&search->ntfs);
    search->searcher.AddSearchAlgorithms(item->heads);
    bool stopped = false;
    {
        sheet.EnableMainWindow(false);
        // Closes the dialog and enables the main window again on every way out of the block, also
        // when the search throws.
        ScopeExit endDialog([&] {
            dialog->EndDialog();
            sheet.EnableMainWindow(true);
        });
        dialog->Show();
        search->searcher.Run(dialog->GetCallback(), WaitWithPump(Context()));
        // The partitions and the cancelled flag are both read from the dialog, so this must happen
        // before it is destroyed below. What was found before a stop is taken as well.
        dialog->TakeFoundPartitions(found);
        stopped = dialog->WasCancelled();
    }
    dialog.reset();
    return stopped;
}

// Turns the search's record values into heap records the caller can keep. Partitions the disk
// still lists are dropped first, then each remaining record is copied and its window moves to the
// copy.
bool CLostRecoveryDiskDeviceSelectController::SearchLostPartitions(DiskDeviceRecord* item,
                                                                   std::vector<LostPartitionRecord*>& found) {
    std::vector<LostPartitionRecord> all;
    // Frees the windows still held by the list when the function is left early, for example by an
    // exception halfway through the loop. Records already handed over have a null device by then
    // and give up nothing.
    ScopeExit freeLeft([&all] { FreeLostPartitions(all); });
    const bool stopped = RunQuickPartitionSearch(all, item);
    DropExistingPartitions(item->device, all);
    found.reserve(found.size() + all.size());
    for (LostPartitionRecord& r : all) {
        found.push_back(new LostPartitionRecord(r));
        r.device = nullptr;  // the new record holds the window now
    }
    all.clear();
    return stopped;
}

// Gives 1 when any extent of the volume lies on the source disk, so a volume spread over several
// disks counts for each of them. With no source, an image as source or an unknown letter the
// answer is 0.
int CLostRecoveryDiskDeviceSelectController::IsDriveOnSelectedDisk(char driveLetter) {
    if (m_pSourceItem == nullptr || m_pSourceItem->kind != kDiskRecordDisk) return 0;
    PartitionDeviceRecord* volume = FindPartitionDeviceRecord(driveLetter, m_PartitionDeviceList);
    if (volume == nullptr) return 0;
    for (u32 i = 0; i < kMaxMemberExtents && volume->extents[i].disk != nullptr; ++i)
        if (SameDisk(volume->extents[i].disk, m_pSourceItem->device)) return 1;
    return 0;
}

void CLostRecoveryDiskDeviceSelectController::ShowAdvancedSettings() { Context().Tools().ShowAdvancedSettings(1); }

// Stores the selection for the image commands. The result says whether a row is selected, not
// whether it has an item: on the previous recovery row it is 1 while m_pSelectedItem is null.
int CLostRecoveryDiskDeviceSelectController::UpdateSelectedItem() {
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    m_pSelectedItem = selected >= 0 ? static_cast<DiskDeviceRecord*>(view->GetItemData(selected)) : nullptr;
    return selected >= 0 ? 1 : 0;
}

// Refreshes m_pSelectedItem as a side effect, so CreateDiskImage works on the selection as it was
// at the latest of these calls.
int CLostRecoveryDiskDeviceSelectController::IsSelectedItemImage() {
    UpdateSelectedItem();
    return IsImageItem(m_pSelectedItem) ? 1 : 0;
}

// Shared last step of creating and opening an image. The caller sets m_dwNextImageHeads
// beforehand, since the head count is taken from there and not from a parameter. The new item is
// listed but gets no row; null means the user has already been told why.
DiskDeviceRecord* CLostRecoveryDiskDeviceSelectController::MakeImageItem(const std::string& caption, u64 sectorCount,
                                                                         const std::string& indexPath) {
    // An image is known by its index path. The check comes before the opening, so a path already
    // listed is never opened a second time.
    for (const DiskDeviceRecord* item : m_ImageItems) {
        if (indexPath == item->imagePath) {
            Ask("This image file is open!", PROMPT_OK | PROMPT_ICON_EXCLAMATION);
            return nullptr;
        }
    }
    std::unique_ptr<IStorageDevice> device = Context().Images().OpenSlicedImage(indexPath);
    if (!device) {
        Ask("This is an invalid image file, please check it!", PROMPT_OK);
        return nullptr;
    }
    auto* item = new DiskDeviceRecord();
    item->kind = kDiskRecordImage;
    item->device = device.release();
    item->heads = m_dwNextImageHeads;
    // Ids start at 0 and the counter only goes up: after images 0 and 1, removing 0 and opening
    // another gives 2. LoadState draws from the same counter.
    item->imageId = m_dwNextImageId++;
    SetRecordText(item->caption, caption.c_str());
    item->imageSectors = sectorCount;
    SetRecordText(item->imagePath, indexPath.c_str());
    m_ImageItems.push_back(item);
    return item;
}

// Works on the item stored by UpdateSelectedItem and not on the view's current selection. The new
// image takes over the caption and head count of its source, which may itself be an image.
void CLostRecoveryDiskDeviceSelectController::CreateDiskImage() {
    if (m_pSelectedItem == nullptr || m_pSelectedItem->device == nullptr) return;
    const std::string caption =
        m_pSelectedItem->kind == kDiskRecordImage ? Text(m_pSelectedItem->caption) : Text(m_pSelectedItem->rowName);
    CreatedDiskImage created;
    if (!Context().Tools().RunDiskImageWizard(m_pSelectedItem->device, caption, m_pSelectedItem->heads, &created)) return;
    m_dwNextImageHeads = m_pSelectedItem->heads;
    // The end sector is exclusive: from 200 to 1000 gives 800 sectors. An end at or before the
    // start gives 0, since the unsigned subtraction would otherwise wrap to a huge count.
    const u64 sectors = created.endSector > created.firstSector ? created.endSector - created.firstSector : 0;
    if (DiskDeviceRecord* item = MakeImageItem(caption, sectors, created.indexPath)) AddImageRow(item);
}

// Reads the image's information before the item is made, because the head count, caption and
// sector count all come from it. Unlike CreateDiskImage it needs no selected item.
void CLostRecoveryDiskDeviceSelectController::OpenDiskImage() {
    std::string indexPath;
    if (!Context().Tools().RunOpenImageWizard(&indexPath)) return;
    SlicedImageInfo info;
    if (!Context().Images().ReadImageInfo(indexPath, &info)) {
        Ask("This is an invalid image file, please check it!", PROMPT_OK);
        return;
    }
    m_dwNextImageHeads = info.heads;
    const std::string caption = info.sourceName.substr(0, std::min(info.sourceName.size(), kImageCaptionMax));
    if (DiskDeviceRecord* item = MakeImageItem(caption, info.sectorCount, indexPath)) AddImageRow(item);
}

void CLostRecoveryDiskDeviceSelectController::RemoveImageItem() {
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    if (selected < 0) return;
    auto* item = static_cast<DiskDeviceRecord*>(view->GetItemData(selected));
    auto found = std::find(m_ImageItems.begin(), m_ImageItems.end(), item);
    // Only images can be removed. For a disk or the previous recovery row the search fails and
    // nothing changes.
    if (found == m_ImageItems.end()) return;
    // The row goes first, then the pointers that may name this item, then its list entry, and the
    // item itself last, so nothing points at freed memory at any step.
    view->DeleteItem(selected);
    if (m_pSourceItem == item) m_pSourceItem = nullptr;
    if (m_pSelectedItem == item) m_pSelectedItem = nullptr;
    m_ImageItems.erase(found);
    FreeDiskItem(item);
}

// The result has three cases: -1 as a pointer when no row is selected, the item itself when the
// row has one and nothing was removed, and null when the previous recovery row and its state file
// were deleted. Null therefore means success.
void* CLostRecoveryDiskDeviceSelectController::RemovePreviousRecoveryItem() {
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    if (selected < 0) return reinterpret_cast<void*>(-1);
    void* item = view->GetItemData(selected);
    if (item != nullptr) return item;
    view->DeleteItem(selected);
    DeleteLastStateFile(this);
    return nullptr;
}

int CLostRecoveryDiskDeviceSelectController::SaveState(IRSData* writer, IDIRBuildCallback*) {
    if (writer == nullptr) return 0;
    // Without a source there is nothing to come back to, so nothing is written and 0 is returned.
    if (m_pSourceItem == nullptr) return 0;
    std::string caption = m_pSourceItem->kind == kDiskRecordImage
                              ? "Results for \r\nImage File \"" + Text(m_pSourceItem->caption) + "\""
                              : "Results for \r\nDisk \"" + Text(m_pSourceItem->rowName) + "\"";
    // The caption is held to 259 characters: 300 become 259, while 259 stay as they are. The
    // closing quotation mark is lost when it is cut.
    if (caption.size() >= 260) caption.resize(259);
    SetResultCaption(writer, caption.c_str());
    WriteDiskRecord(m_pSourceItem, writer);
    return 1;
}

int CLostRecoveryDiskDeviceSelectController::LoadState(IRSData* reader, IDIRBuildCallback*) {
    if (reader == nullptr) return 0;
    // The count before reading marks where reopened images begin. With two images before and three
    // after, only the one at index 2 gets a new id; those already open keep theirs.
    const size_t images = m_ImageItems.size();
    m_pSourceItem = ReadDiskRecord(reader, m_DiskItems, m_ImageItems, StateImageReopenerOf(Context()));
    for (size_t i = images; i < m_ImageItems.size(); ++i) m_ImageItems[i]->imageId = m_dwNextImageId++;
    return m_pSourceItem != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Page 4: the partitions found

CLostRecoveryPartitionDeviceSelectController::CLostRecoveryPartitionDeviceSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_LOST_RECOVERY_PARTITION) {}

CLostRecoveryPartitionDeviceSelectController::~CLostRecoveryPartitionDeviceSelectController() { Reset(); }

IDeviceView* CLostRecoveryPartitionDeviceSelectController::DeviceView() {
    return m_pPage != nullptr ? m_pPage->GetDeviceView() : nullptr;
}

// The chosen partition stands for this page only once Next has picked it. RunFullDiskScan clears
// the choice, so after a full scan the source is the predecessor's again.
ControllerSource* CLostRecoveryPartitionDeviceSelectController::GetSource(ControllerSource* source) {
    if (m_pChosenPartition == nullptr) return PredecessorSource(source);
    source->kind = SOURCE_LOST_PARTITION;
    source->item = m_pChosenPartition;
    return source;
}

// The chosen partition is one of these records, so it is cleared before they are deleted. Each
// record owns its window over the disk, while the disk belongs to the first page and is left
// alone.
void CLostRecoveryPartitionDeviceSelectController::FreeFoundPartitions() {
    // The rows point at the records: they go first.
    if (IDeviceView* view = DeviceView()) view->DeleteAllItems();
    m_pChosenPartition = nullptr;
    for (LostPartitionRecord* r : m_FoundPartitions) {
        delete r->device;
        delete r;
    }
    m_FoundPartitions.clear();
}

void CLostRecoveryPartitionDeviceSelectController::Reset() { FreeFoundPartitions(); }

// The flag and the page's check box are kept in step; clearing only one would show a box that
// doesn't match what Next does.
void CLostRecoveryPartitionDeviceSelectController::ClearFullScan() {
    m_bFullScan = false;
    if (m_pPage != nullptr) m_pPage->SetFullScanBox(false);
}

void CLostRecoveryPartitionDeviceSelectController::OnBack() {
    WizardPageControllerBase::OnBack();
    ClearFullScan();
}

void CLostRecoveryPartitionDeviceSelectController::OnHome() {
    WizardPageControllerBase::OnHome();
    ClearFullScan();
}

// Swapping takes over the records without copying them and leaves the caller's vector empty, so
// they have one owner. The state is saved even for an empty list, and at this point it has no
// chosen partition, because freeing the old list cleared it.
void CLostRecoveryPartitionDeviceSelectController::SetFoundPartitions(std::vector<LostPartitionRecord*>& partitions) {
    FreeFoundPartitions();
    m_FoundPartitions.swap(partitions);
    partitions.clear();
    ListFoundPartitions();
    SaveRecoveryStates(this, nullptr);
}

// Only adds rows, so the view must have been emptied before; both callers do this through
// FreeFoundPartitions. The log gets the list even when there is no view.
void CLostRecoveryPartitionDeviceSelectController::ListFoundPartitions() {
    LogLostPartitionList(m_FoundPartitions);
    if (IDeviceView* view = DeviceView()) {
        for (LostPartitionRecord* r : m_FoundPartitions) {
            DeviceItemInfo row;
            row.kind = kItemKindPartition;
            row.name = Text(r->label) + "-" + FileSystemTypeName(r->fileSystemType);
            row.sectorCount = r->sectorCount;
            row.itemData = r;
            view->AddItem(row);
        }
    }
}

int CLostRecoveryPartitionDeviceSelectController::SaveState(IRSData* writer, IDIRBuildCallback*) {
    if (writer == nullptr) return 0;
    SaveLostPartitionList(writer, m_FoundPartitions, m_pChosenPartition);
    return 1;
}

int CLostRecoveryPartitionDeviceSelectController::LoadState(IRSData* reader, IDIRBuildCallback*) {
    if (reader == nullptr) return 0;
    // Whatever was held is dropped before the predecessor is asked, so a failed load leaves an
    // empty page and not the old partitions.
    FreeFoundPartitions();
    ControllerSource source;
    PredecessorSource(&source);
    auto* item = source.kind == SOURCE_DISK_ITEM ? static_cast<DiskDeviceRecord*>(source.item) : nullptr;
    // The windows are created anew over the predecessor's disk, so that page has to be restored
    // before this one. A source of another kind or without a device ends the load with 0.
    if (item == nullptr || item->device == nullptr) return 0;
    LoadLostPartitionList(m_FoundPartitions, &m_pChosenPartition, item->device, reader);
    ListFoundPartitions();
    return 1;
}

// An empty list sends the user straight into the full scan, and this page is not recorded as the
// current one.
void CLostRecoveryPartitionDeviceSelectController::Activate() {
    if (m_FoundPartitions.empty()) {
        RunFullDiskScan();
        return;
    }
    SetCurrentControllerStatus(this);
    ShowOwnPage();
}

// Borrows the tree builders of the deleted-files page and runs them on the partition's window. The
// caller owns the tree returned. Null covers a missing window, a type without a builder, a build
// without result and a cancel; *cancelled tells the last one apart.
CFileSystemNode* CLostRecoveryPartitionDeviceSelectController::BuildLostPartitionTree(LostPartitionRecord* partition,
                                                                                     int* cancelled) {
    *cancelled = 0;
    if (partition == nullptr || partition->device == nullptr) return nullptr;
    CDeleteRecoveryPartitionDeviceSelectController* quick = CDeleteRecoveryPartitionDeviceSelectController::GetInstance();
    CFileSystemNode* tree = nullptr;
    switch (partition->fileSystemType) {
        case FS_FAT12:
        // The first argument tells the FAT variants apart: 0 for FAT12 and FAT16, 1 for FAT32.
        case FS_FAT16: tree = quick->BuildFatTreeWithProgress(0, cancelled, partition->device, 1); break;
        case FS_FAT32: tree = quick->BuildFatTreeWithProgress(1, cancelled, partition->device, 1); break;
        case FS_NTFS: tree = quick->BuildNtfsTreeWithProgress(cancelled, partition->device); break;
        default: return nullptr;
    }
    // A partial NTFS tree after a cancel is dropped as the FAT builds drop theirs.
    if (*cancelled) {
        ReleaseFoundFileTree(tree);
        return nullptr;
    }
    return tree;
}

void CLostRecoveryPartitionDeviceSelectController::OnNext() {
    // The full scan takes the whole disk, so it is decided before the selection is looked at and
    // needs no selected partition.
    if (m_bFullScan) {
        RunFullDiskScan();
        return;
    }
    IDeviceView* view = DeviceView();
    const int selected = view != nullptr ? view->GetSelectedIndex() : -1;
    auto* partition = selected >= 0 ? static_cast<LostPartitionRecord*>(view->GetItemData(selected)) : nullptr;
    if (partition == nullptr) {
        Ask("Select a partition to recover please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    // Set before the build, so GetSource names this partition from here on. It stays chosen when
    // the build is cancelled or finds nothing.
    m_pChosenPartition = partition;
    if (partition->device == nullptr) return;
    LogInfo("Building directory tree on partition %d", selected);
    int cancelled = 0;
    CFileSystemNode* tree = BuildLostPartitionTree(partition, &cancelled);
    // The cancel is tested before the null tree, because a cancelled build returns null too and
    // would otherwise be reported as "No files found!".
    if (cancelled) {
        LogOperationBanner(BANNER_USER_ABORT);
        return;
    }
    if (tree == nullptr) {
        LogOperationBanner(BANNER_FOUND_NOTHING);
        Context().Prompter().MessageBox(nullptr, "No files found!", kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    // The file page receives a root with the partition's tree hung below it. The statistics are
    // computed after attaching, so that they take in the whole tree.
    FileTree root(CreateRootNode());
    AttachChildNode(root.get(), tree);
    root->RecomputeStatistics();
    // The flag is tested first, so once the prompt has returned true it is not shown again by this
    // object. It comes up before the file page does.
    if (m_bShowCheckboxPrompt && Context().Prompter().ShowCheckboxPrompt(m_pPage, kFullScanPrompt))
        m_bShowCheckboxPrompt = false;
    CFileSelectController* next = CFileSelectController::GetInstance();
    next->SetPrevController(this);
    next->SetTree(root.release());
    next->Activate();
}

// Scans the predecessor's whole disk and picks the next step by the outcome. Found file systems
// lead to the scan page, where the user chooses among them; without any, the files found by
// content become the tree. When that is empty too, a message is shown and the current page stays.
void CLostRecoveryPartitionDeviceSelectController::RunFullDiskScan() {
    m_pChosenPartition = nullptr;
    ControllerSource source;
    PredecessorSource(&source);
    auto* item = source.kind == SOURCE_DISK_ITEM ? static_cast<DiskDeviceRecord*>(source.item) : nullptr;
    if (item == nullptr || item->device == nullptr) return;
    LogDiskDevice(item, "Intelligent searching");
    ScanResults results = RunScanOfDevice(Context(), item->device);
    // Without a found partition this page was never shown: the next page leads back past it.
    IWizardPageController* predecessor = m_FoundPartitions.empty() ? m_pPrevController : this;
    if (!results.candidates.empty()) {
        CLostRecoveryScanPartitionDeviceSelectController* scan = CLostRecoveryScanPartitionDeviceSelectController::GetInstance();
        scan->SetPrevController(predecessor);
        // The results are moved and not copied, so the scan page becomes their owner; nothing here
        // may read them after this line.
        scan->SetResults(std::move(results));
        scan->Activate();
        return;
    }
    LogOperationBanner(BANNER_NO_PARTITION_RAW_TREE);
    FileTree root(CreateRootNode());
    if (!BuildRawFileTree(Context(), root.get(), results.rawFiles, item->device)) return;  // cancelled
    root->RecomputeStatistics();
    // The raw files are needed until BuildRawFileTree is done with them; after that the scan's
    // data is given up before the next page opens.
    results.Free();
    // A root without a child means not one file was carved, and then the file page is not opened.
    if (root->m_pFirstChild != nullptr) {
        CFileSelectController* next = CFileSelectController::GetInstance();
        next->SetPrevController(predecessor);
        next->SetTree(root.release());
        next->Activate();
        return;
    }
    LogOperationBanner(BANNER_NO_RAW_FILES);
    root.reset();
    Ask("Sarvito can not find any files on this device.", PROMPT_OK | PROMPT_ICON_INFORMATION);
}

// ---------------------------------------------------------------------------------------------
// Page 8: the file systems the full scan found

CLostRecoveryScanPartitionDeviceSelectController::CLostRecoveryScanPartitionDeviceSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_LOST_RECOVERY_SCAN_PARTITION) {}

CLostRecoveryScanPartitionDeviceSelectController::~CLostRecoveryScanPartitionDeviceSelectController() { Reset(); }

IPartitionChooser* CLostRecoveryScanPartitionDeviceSelectController::Chooser() {
    return m_pPage != nullptr ? m_pPage->GetPartitionChooser() : nullptr;
}

// Asks the disk page directly and not the predecessor, because this page may have been reached
// from the partition page or, when that one was never shown, straight from the disk page.
IStorageDevice* CLostRecoveryScanPartitionDeviceSelectController::SourceDevice() {
    DiskDeviceRecord* item = CLostRecoveryDiskDeviceSelectController::GetInstance()->GetSourceItem();
    return item != nullptr ? item->device : nullptr;
}

void CLostRecoveryScanPartitionDeviceSelectController::Activate() {
    SetCurrentControllerStatus(this);
    ShowOwnPage();
}

// Only a Yes leaves the page; with any other answer the scan results stay, and the scan need not
// be run again.
void CLostRecoveryScanPartitionDeviceSelectController::OnBack() {
    if (Ask("Return to devices list?", PROMPT_YESNO | PROMPT_ICON_QUESTION) == PROMPT_ANSWER_YES)
        WizardPageControllerBase::OnBack();
}

void CLostRecoveryScanPartitionDeviceSelectController::Reset() {
    // The chooser was filled from the candidates, so its rows go before the results are freed.
    if (IPartitionChooser* chooser = Chooser()) chooser->DeleteAllPartitions();
    m_results.Free();
}

void CLostRecoveryScanPartitionDeviceSelectController::ShowAdvancedSettings() { Context().Tools().ShowAdvancedSettings(0); }

// The rows of the old results are removed before the assignment replaces them, then the new ones
// are listed and the state is saved. The wait cursor stays until all of this is done and is taken
// back by the guard on every way out.
void CLostRecoveryScanPartitionDeviceSelectController::SetResults(ScanResults&& results) {
    ISheetHost& sheet = Context().Sheet();
    sheet.SetWaitCursor(true);
    ScopeExit arrow([&sheet] { sheet.SetWaitCursor(false); });
    if (IPartitionChooser* chooser = Chooser()) chooser->DeleteAllPartitions();
    m_results = std::move(results);
    ShowResults();
    SaveRecoveryStates(this, nullptr);
}

// Shared by a fresh scan and a restored one. The source is described first, then the candidates
// are listed; without a source item the chooser gets an unnamed disk of 0 sectors. An image is
// named by its caption, a disk by its row name.
void CLostRecoveryScanPartitionDeviceSelectController::ShowResults() {
    IPartitionChooser* chooser = Chooser();
    LogSearchedPartitionList(m_results.candidates);
    if (chooser != nullptr) {
        DiskDeviceRecord* item = CLostRecoveryDiskDeviceSelectController::GetInstance()->GetSourceItem();
        if (item == nullptr) {
            chooser->SetSource(kSourceKindDisk, std::string(), 0);
        } else {
            const u64 sectors = item->device != nullptr ? item->device->GetSectorCount() : 0;
            if (item->kind == kDiskRecordImage)
                chooser->SetSource(kSourceKindImage, Text(item->caption), sectors);
            else
                chooser->SetSource(item->usb ? kSourceKindUsbDisk : kSourceKindDisk, Text(item->rowName), sectors);
        }
        // The 4 matches the largest number of ticked partitions that OnNext accepts.
        chooser->FillPartitionRows(4, m_results.candidates);
    }
}

int CLostRecoveryScanPartitionDeviceSelectController::SaveState(IRSData* writer, IDIRBuildCallback*) {
    if (writer == nullptr) return 0;
    SaveScanResults(writer, m_results);
    return 1;
}

int CLostRecoveryScanPartitionDeviceSelectController::LoadState(IRSData* reader, IDIRBuildCallback*) {
    if (reader == nullptr) return 0;
    // The rows go before the results they were made from are loaded over. When loading fails the
    // chooser stays empty and 0 is returned.
    if (IPartitionChooser* chooser = Chooser()) chooser->DeleteAllPartitions();
    if (!LoadScanResults(reader, Context(), SourceDevice(), &m_results)) return 0;
    ShowResults();
    return 1;
}

// Builds one tree from all ticked file systems and opens the file page with it. One to four ticks
// are accepted: 0 and 5 each bring a message and leave the page as it is. A missing chooser counts
// as no tick.
void CLostRecoveryScanPartitionDeviceSelectController::OnNext() {
    if (m_results.candidates.empty()) return;
    IPartitionChooser* chooser = Chooser();
    const int checked = chooser != nullptr ? chooser->GetCheckedCount() : 0;
    if (checked == 0) {
        Ask("Please choose a partition to recover.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    if (checked > 4) {
        Ask("Please select partitions, the number of partitions should be no more than 4 !",
            PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    bool cancelled = false;
    FileTree root(BuildTickedPartitionTrees(Context(), chooser, m_results, SourceDevice(), false, &cancelled));
    // A cancel goes back to the page without a message, and the ticks can be changed for another
    // try. The guard frees whatever root was returned.
    if (cancelled) return;
    // Both a null root and a root without children mean that nothing was found. Only a filled tree
    // is released to the file page, which is then its owner.
    if (root && root->m_pFirstChild != nullptr) {
        CFileSelectController* next = CFileSelectController::GetInstance();
        next->SetPrevController(this);
        next->SetTree(root.release());
        next->Activate();
        return;
    }
    root.reset();
    Context().Prompter().MessageBox(nullptr, "No files found!", kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION);
}
