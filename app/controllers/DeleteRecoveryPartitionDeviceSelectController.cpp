/*
 * Lists the volumes of the disks and, on Next, turns the chosen one into a tree of its deleted
 * files for the next page. A refresh fills the disk list, derives the volume records from it and
 * adds one view row per eligible record. The rows and the chosen source are plain pointers into
 * the record list, so the view is emptied and the source forgotten before the records are freed.
 * Next runs a quick build behind a progress dialog, keeps the result here, and passes on a second
 * tree that shares properties with it. The kept tree therefore has to live as long as the one
 * passed on.
 */
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"

#include <string>
#include <utility>

#include "app/controllers/FileSelectController.h"
#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/QuickTreeEntries.h"
#include "app/controllers/ScopeExit.h"
#include "filesystems/FileFilter.h"
#include "filesystems/FileNode.h"
#include "filesystems/ScanOptions.h"
#include "platform/Log.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemNames.h"

namespace {

// Row pictures of the device view.
constexpr u32 kItemKindFloppy = 0;
constexpr u32 kItemKindVolume = 2;
constexpr u32 kItemKindUsbVolume = 6;

// What a row shows for a volume; where the letter is shown elsewhere, the volume's name on this
// machine (its mount point or device node) is shown when it has one.
std::string VolumeRowName(const PartitionDeviceRecord& r) {
    // With letter 'D', label "DATA" and no linuxName the text starts "D : DATA  ("; with linuxName
    // "/dev/sdb1" it starts "/dev/sdb1 : DATA  (".
    std::string where = r.linuxName.empty() ? std::string(1, r.driveLetter) : r.linuxName;
    char text[1024];
    // The precision is capped by strnlen, so a label that fills its whole field without a
    // terminating zero is still read within bounds.
    std::snprintf(text, sizeof text, "%s : %.*s  (%s)", where.c_str(), static_cast<int>(strnlen(r.label, sizeof r.label)),
                  r.label, FileSystemNameText(r.fileSystemType));
    return text;
}

}  // namespace

CDeleteRecoveryPartitionDeviceSelectController::CDeleteRecoveryPartitionDeviceSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_DELETE_RECOVERY_PARTITION) {}

// Reset also empties the device view, so a page that is still attached must be alive when the
// controller is destroyed.
CDeleteRecoveryPartitionDeviceSelectController::~CDeleteRecoveryPartitionDeviceSelectController() { Reset(); }

CDeleteRecoveryPartitionDeviceSelectController* CDeleteRecoveryPartitionDeviceSelectController::GetInstance() {
    return &WizardContext::Current().DeleteRecoveryPartition();
}

IDeviceView* CDeleteRecoveryPartitionDeviceSelectController::DeviceView() {
    return m_pPage != nullptr ? m_pPage->GetDeviceView() : nullptr;
}

void CDeleteRecoveryPartitionDeviceSelectController::Activate() {
    // The refresh forgets the source item too, so GetSource hands out a null item from here until
    // Next stores a selection.
    RefreshDeviceList();
    DeleteBuiltTree();
    ShowOwnPage();
}

ControllerSource* CDeleteRecoveryPartitionDeviceSelectController::GetSource(ControllerSource* source) {
    source->kind = SOURCE_VOLUME_ITEM;
    source->item = m_pSourceItem;
    return source;
}

void CDeleteRecoveryPartitionDeviceSelectController::ClearDeviceLists() {
    // The rows point into the list: empty the view before the records go.
    if (IDeviceView* view = DeviceView()) view->DeleteAllItems();
    // This points at a record of the list freed on the next line, so it must not outlive that
    // call.
    m_pSourceItem = nullptr;
    DeletePartitionDevices(m_PartitionDeviceList);
}

void CDeleteRecoveryPartitionDeviceSelectController::DeleteBuiltTree() {
    ReleaseFoundFileTree(m_pBuiltTree);
    m_pBuiltTree = nullptr;
}

void CDeleteRecoveryPartitionDeviceSelectController::Reset() {
    // The volumes go before the disks, because a volume's device and extents can refer to the disk
    // object they lie on.
    ClearDeviceLists();
    DeleteBuiltTree();
    DeleteListItems(m_DiskDeviceList);
}

void CDeleteRecoveryPartitionDeviceSelectController::RefreshDeviceList() {
    ISheetHost& sheet = Context().Sheet();
    {
        sheet.EnableMainWindow(false);
        sheet.ShowWaitingBox(true);
        // Runs at the end of this block, also when collecting throws, so the window is usable
        // again before the rows are added below.
        ScopeExit restore([&sheet] {
            sheet.EnableMainWindow(true);
            sheet.ShowWaitingBox(false);
        });
        // Old volumes and disks are both dropped before collecting, in the same order as in Reset;
        // otherwise the new entries would be added to lists still holding the old ones.
        ClearDeviceLists();
        DeleteListItems(m_DiskDeviceList);
        IDeviceCatalog* catalog = Context().Services().devices;
        if (catalog != nullptr) {
            catalog->CollectDiskDevices(m_DiskDeviceList);
            if (!m_DiskDeviceList.empty()) catalog->CollectVolumes(m_DiskDeviceList, m_PartitionDeviceList);
        }
    }
    // Without disks there can be no volumes, and the view was already emptied by ClearDeviceLists,
    // so it simply stays empty.
    if (m_DiskDeviceList.empty()) return;
    OutputDebugText("collect device end");
    InitVolumeDeviceSelectCtrl();
    OutputDebugText("InitVolumeDeviceSelectCtrl end");
}

void CDeleteRecoveryPartitionDeviceSelectController::InitVolumeDeviceSelectCtrl() {
    IDeviceView* view = DeviceView();
    IDeviceCatalog* catalog = Context().Services().devices;
    if (view == nullptr || catalog == nullptr) return;
    for (PartitionDeviceRecord& r : m_PartitionDeviceList) {
        // No quick builder reads EXT2/EXT3, and a volume without a file system has nothing to show.
        if (r.fileSystemType == FS_EXT2 || r.fileSystemType == FS_EXT3 || r.fileSystemType == FS_NONE) continue;
        // The accessibility test of the system catalog opens an ordinary volume by its letter, so
        // records without one are dropped first.
        if (r.driveLetter == 0) continue;
        if (!catalog->IsVolumeAccessible(r)) continue;
        DeviceItemInfo row;
        // The floppy flag wins over the USB flag: a record with both gets picture 0, one with USB
        // alone gets 6, and one with neither gets 2.
        row.kind = r.floppy ? kItemKindFloppy : (r.usb ? kItemKindUsbVolume : kItemKindVolume);
        row.name = VolumeRowName(r);
        row.sectorCount = r.device != nullptr ? r.device->GetSectorCount() : 0;
        row.information.assign(r.text, strnlen(r.text, sizeof r.text));
        // OnNext casts this pointer back to a record. The list must not be changed while rows
        // exist, since that could leave them pointing at moved or freed records.
        row.itemData = &r;
        view->AddItem(row);
    }
}

void CDeleteRecoveryPartitionDeviceSelectController::ShowAdvancedSettings() {
    // Form 1: the device pages' form, whose carving page offers the carving-only choice.
    Context().Tools().ShowAdvancedSettings(1);
}

int CDeleteRecoveryPartitionDeviceSelectController::IsDriveOnSelectedVolume(char driveLetter) {
    // An image item is no volume of this machine: no drive letter is on it.
    if (m_pSourceItem == nullptr || m_pSourceItem->kind != kRecordVolume) return 0;
    // When the source has a letter, the comparison alone decides: source 'D' asked about 'E' gives
    // 0 without any look at the extents.
    if (m_pSourceItem->driveLetter != 0) return m_pSourceItem->driveLetter == driveLetter ? 1 : 0;
    PartitionDeviceRecord* other = FindPartitionDeviceRecord(driveLetter, m_PartitionDeviceList);
    if (other == nullptr) return 0;
    return DoPartitionDevicesOverlap(*m_pSourceItem, *other) ? 1 : 0;
}

// Runs build with the dialog's callback while the main window is disabled. It sets *cancelled to 1
// on a cancel but does not clear it otherwise, so the caller must zero it first. The root is
// returned even after a cancel, and the caller has to release it.
template <class Build>
CFileSystemNode* CDeleteRecoveryPartitionDeviceSelectController::RunWithBuildDialog(int* cancelled, Build build) {
    ISheetHost& sheet = Context().Sheet();
    std::unique_ptr<IBuildDirectoryDialog> dialog = Context().Progress().CreateBuildDirectoryDialog();
    sheet.EnableMainWindow(false);
    // The guard ends the dialog, enables the main window and then destroys the dialog. It runs
    // after the IsCancelled query below, which still needs the dialog.
    ScopeExit endDialog([&] {
        dialog->EndDialog();
        sheet.EnableMainWindow(true);
        dialog.reset();
    });
    dialog->Show();
    CFileSystemNode* root = build(dialog->GetCallback());
    if (dialog->IsCancelled()) *cancelled = 1;
    return root;
}

CFileSystemNode* CDeleteRecoveryPartitionDeviceSelectController::BuildNtfsTreeWithProgress(int* cancelled,
                                                                                          IStorageDevice* device) {
    const std::function<void()>& pump = Context().Services().pumpEvents;
    return RunWithBuildDialog(cancelled, [&](IDIRBuildCallback* callback) {
        return RunNtfsQuickBuild(callback, device, pump);
    });
}

CFileSystemNode* CDeleteRecoveryPartitionDeviceSelectController::BuildFatTreeWithProgress(int fat32, int* cancelled,
                                                                                         IStorageDevice* device,
                                                                                         int entryChoice) {
    const std::function<void()>& pump = Context().Services().pumpEvents;
    return RunWithBuildDialog(cancelled, [&](IDIRBuildCallback* callback) {
        // FAT12 volumes also arrive with fat32 as 0, so they are built as FS_FAT16.
        return RunFatQuickBuild(callback, device, fat32 ? FS_FAT32 : FS_FAT16, entryChoice, pump);
    });
}

CFileSystemNode* CDeleteRecoveryPartitionDeviceSelectController::BuildDeletedFileTree(PartitionDeviceRecord* item,
                                                                                     int* cancelled) {
    *cancelled = 0;
    // A missing device is not a cancel: *cancelled stays 0 and OnNext goes on to its nothing-found
    // message.
    if (item == nullptr || item->device == nullptr) return nullptr;
    CFileSystemNode* root = nullptr;
    switch (item->fileSystemType) {
        case FS_NTFS: root = BuildNtfsTreeWithProgress(cancelled, item->device); break;
        case FS_FAT12:
        case FS_FAT16: root = BuildFatTreeWithProgress(0, cancelled, item->device, 0); break;
        case FS_FAT32: root = BuildFatTreeWithProgress(1, cancelled, item->device, 0); break;
        default: return nullptr;  // EXT2, EXT3 and unknown volumes have no quick tree
    }
    // A cancelled build may have returned a partial tree, which is freed here so that callers get
    // either a complete result or null.
    if (*cancelled) {
        ReleaseFoundFileTree(root);
        return nullptr;
    }
    return root;
}

void CDeleteRecoveryPartitionDeviceSelectController::OnNext() {
    IDeviceView* view = DeviceView();
    auto* item = view != nullptr ? static_cast<PartitionDeviceRecord*>(view->GetItemData(view->GetSelectedIndex())) : nullptr;
    // Stored before the null check, so pressing Next with nothing selected also forgets the source
    // of an earlier run.
    m_pSourceItem = item;
    if (item == nullptr) {
        Ask("Select a partition to recover please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }

    // The owning pointer frees this virtual root on the cancel return; on success it is released
    // to the next page.
    FileTree root(CreateRootNode());
    LogPartitionDevice(item, "Quick searching");
    // A tree left from an earlier Next goes before the new one is stored.
    DeleteBuiltTree();
    int cancelled = 0;
    m_pBuiltTree = BuildDeletedFileTree(item, &cancelled);
    if (cancelled) {
        LogOperationBanner(BANNER_USER_ABORT);
        return;
    }

    if (m_pBuiltTree != nullptr) {
        LogOperationBanner(BANNER_SEARCHED_DEVICE);
        // The "Deleted Files" folder is a tree of its own until it hangs below the virtual root.
        FileTree folder(BuildDeletedFilesFolder());
        CFileStateFilter filter;
        FillDeletedFilesFolder(m_pBuiltTree, folder.get(), &filter);
        // The view's deeper nodes share their properties with the built tree.
        root->SetDescriptorWord(1, kDescriptorSharedProperties);
        // Geometry and file system type are copied up to the root while folder still holds its
        // node; after folder.release() below it would be null.
        u64 startSector = 0;
        u32 sectorsPerCluster = 0;
        folder->GetVolumeGeometry(&startSector, &sectorsPerCluster);
        root->SetVolumeGeometry(startSector, sectorsPerCluster);
        root->SetFileSystemType(folder->GetFileSystemType());
        AttachChildNode(root.get(), folder.release());
        root->RecomputeStatistics();
    }

    // The root receives a child here just when a quick build returned a tree, so a null build
    // falls through to the message at the end.
    if (root->m_pFirstChild != nullptr) {
        // The flag is tested first, so once the prompt has returned true it is not shown again by
        // this controller.
        if (m_bShowCheckboxPrompt && Context().Prompter().ShowCheckboxPrompt(m_pPage, kDeletedRecoveryPrompt))
            m_bShowCheckboxPrompt = false;
        CFileSelectController* next = CFileSelectController::GetInstance();
        next->SetPrevController(this);
        // Ownership of the view tree leaves this method here, before Activate shows it. The built
        // tree stays in m_pBuiltTree because of the shared properties, until the next Activate,
        // Next or Reset frees it.
        next->SetTree(root.release());
        next->Activate();
        return;
    }

    LogOperationBanner(BANNER_FOUND_NOTHING);
    // The root goes before the built tree, as nodes below it may share that tree's properties.
    root.reset();
    DeleteBuiltTree();
    Context().Prompter().MessageBox(nullptr, "No files found, please go to Complete Recovery mode!", kPromptCaption,
                                    PROMPT_OK | PROMPT_ICON_INFORMATION);
}
