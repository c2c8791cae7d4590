/*
 * Takes the user from a chosen destination folder to written files. SetSelection must come first:
 * it keeps the view whose ticked files are to be saved, and OnNext does nothing without it. OnNext
 * then refuses, asks or goes on; once the checks have passed, a dialog does the writing and its
 * counts and folders are copied into members for the getters. The same-device question compares
 * disk extents of the destination with those of the source record that the current recovery mode
 * points to.
 */
#include "app/controllers/SaveControllers.h"

#include <exception>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "discovery/DiskDeviceRecord.h"
#include "discovery/PartitionDeviceRecord.h"
#include "filesystems/FileNode.h"
#include "platform/DestinationFolder.h"
#include "platform/Log.h"
#include "storage/DiskDevice.h"

const char* const kSameDeviceQuestion =
    "CAUTION! The recoverable data lose in the selected disk may \nbe destroied if the recovered files save as you "
    "defined.\n\nClick No to select the other disk.\nClick Yes to continue.";

// A code listed here but not in DestinationErrorStyle is shown with the exclamation icon, so a new
// code needs a look at both switches.
const char* DestinationErrorText(int code) {
    switch (code) {
        case DESTINATION_NO_MEDIUM: return "No disk in the drive!";
        case 2: return "The specific drive does not exist!";
        case 3: return "The drive is not formatted!";
        case DESTINATION_INVALID_PATH: return "Invalid path name!";
        case DESTINATION_NOT_READY: return "The drive is not ready!";
        case DESTINATION_NOT_WRITABLE: return "The drive is not writable!";
        case DESTINATION_NOT_ABSOLUTE: return "Invalid path name!";
        case DESTINATION_FORBIDDEN_CHARACTER: return "Invalid symbol!";
        case DESTINATION_TOO_LONG: return "Path too long!";
        case DESTINATION_EMPTY: return "Please select a folder to save the recovered files!";
        default: return "Unknown error!";
    }
}

// Drive states, an overlong path and an empty path get the information icon. Malformed paths, such
// as DESTINATION_NOT_ABSOLUTE or DESTINATION_FORBIDDEN_CHARACTER, and unknown codes fall to the
// exclamation icon.
u32 DestinationErrorStyle(int code) {
    switch (code) {
        case DESTINATION_NO_MEDIUM:
        case 2:
        case 3:
        case DESTINATION_NOT_READY:
        case DESTINATION_NOT_WRITABLE:
        case DESTINATION_TOO_LONG:
        case DESTINATION_EMPTY:
            return PROMPT_OK | PROMPT_ICON_INFORMATION;
        default:
            return PROMPT_OK | PROMPT_ICON_EXCLAMATION;
    }
}

namespace {

// The name in <sysfs>/block of a physical disk; empty for anything else (images above all).
std::string DiskName(IStorageDevice* device) {
    // The cast of a null pointer is null too, so a missing device also ends in the empty name.
    auto* disk = dynamic_cast<CDiskDevice*>(device);
    if (disk == nullptr) return {};
    const std::string& dir = disk->SysDir();
    const size_t slash = dir.rfind('/');
    // The last path component is the name: a directory ending in "/block/sda" gives "sda".
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

// True when one stretch of the source volume meets one stretch of the destination. Both sides can
// have several, so each pair is tried until one overlaps. The record's list ends at the first
// entry without a disk, or at kMaxMemberExtents when it is full.
bool VolumeOverlaps(const PartitionDeviceRecord* item, const std::vector<DiskExtent>& destination) {
    if (item == nullptr || item->kind != kRecordVolume) return false;
    for (u32 i = 0; i < kMaxMemberExtents && item->extents[i].disk != nullptr; ++i) {
        const DiskExtent source{DiskName(item->extents[i].disk), item->extents[i].firstSector,
                                item->extents[i].sectorCount};
        // A stretch without a disk name cannot be compared, but later ones may still lie on a
        // physical disk, so the loop goes on.
        if (source.disk.empty()) continue;
        for (const DiskExtent& d : destination)
            if (DiskExtentsOverlap(source, d)) return true;
    }
    return false;
}

}  // namespace

std::string CSaveFileController::GetSavedPath(int index) {
    // The size is cast to int so that the comparison stays signed; an index outside the list gives
    // an empty string.
    if (index < 0 || index >= static_cast<int>(m_SavedPaths.size())) return {};
    return m_SavedPaths[index];
}

IDestinationPage* CSaveFileController::DestinationPage() {
    return m_pPage != nullptr ? m_pPage->GetDestinationPage() : nullptr;
}

void CSaveFileController::SetSelection(IFileView* view) {
    // Only the pointer is kept, so the view must still exist when OnNext hands it to the dialog. A
    // null view gives the page the figures of a fresh NodeStatistics and makes OnNext return at
    // once.
    m_pSelection = view;
    NodeStatistics statistics;
    if (view != nullptr) view->GetStatistics(&statistics);
    if (IDestinationPage* page = DestinationPage()) {
        page->SetSelection(statistics.u64CheckedBytes, static_cast<int>(statistics.dwCheckedFiles));
        page->ResetDestination();
    }
}

void CSaveFileController::ShowDestinationError(int code) {
    Context().Prompter().MessageBox(nullptr, DestinationErrorText(code), kPromptCaption, DestinationErrorStyle(code));
}

int CSaveFileController::IsDriveOnSourceDevice(const std::string& destination) {
    try {
        std::vector<DiskExtent> extents;
        if (!ResolveFolderDiskExtents(destination, SystemRoots::FromEnvironment(), &extents)) return 0;
        // Partition recovery compares whole disks, the other two modes compare sector ranges. If
        // the destination is a second partition of the source disk, the answer is 1 in partition
        // mode, but 0 in the others when the ranges do not meet.
        switch (CRecoveryModeSelectController::GetInstance()->GetMode()) {
            case RECOVERY_MODE_PARTITION: {
                const DiskDeviceRecord* disk = Context().LostRecoveryDisk().GetSourceItem();
                if (disk == nullptr || disk->kind != kDiskRecordDisk) return 0;
                const std::string name = DiskName(disk->device);
                if (name.empty()) return 0;
                for (const DiskExtent& d : extents)
                    if (d.disk == name) return 1;
                return 0;
            }
            case RECOVERY_MODE_COMPLETE:
                return VolumeOverlaps(Context().CompleteRecoveryPartition().GetSourceItem(), extents) ? 1 : 0;
            case RECOVERY_MODE_DELETED:
                return VolumeOverlaps(Context().DeleteRecoveryPartition().GetSourceItem(), extents) ? 1 : 0;
            default:
                return 0;
        }
    } catch (const std::exception&) {
        // A lookup that throws counts as unresolved: OnNext then skips the question and goes on to
        // the free space check.
        return 0;
    }
}

void CSaveFileController::OnNext() {
    IDestinationPage* page = DestinationPage();
    if (page == nullptr || m_pSelection == nullptr) return;
    const std::string destination = page->GetDestinationPath();
    // The path rules come before the device lookup, which therefore gets only paths that passed
    // them.
    if (const int code = CheckDestinationFolder(destination); code != DESTINATION_OK) {
        ShowDestinationError(code);
        return;
    }
    // No is the default button, and every answer other than Yes keeps the page, so a stray Enter
    // does not start writing to the source.
    if (IsDriveOnSourceDevice(destination) &&
        Context().Prompter().MessageBox(nullptr, kSameDeviceQuestion, kPromptCaption,
                                        PROMPT_YESNO | PROMPT_ICON_EXCLAMATION | PROMPT_DEFAULT_BUTTON2) !=
            PROMPT_ANSWER_YES)
        return;
    // Encrypted files need no NTFS destination: the writer stores their raw import form on any
    // file system, and the log says how many it wrote so.
    if (!page->CheckFreeSpace()) return;

    LogOperationBanner(BANNER_RESTORING_FILES);
    std::unique_ptr<IRecoveringDialog> dialog = Context().Progress().CreateRecoveringDialog();
    dialog->Run(m_pSelection, CFileSelectController::GetInstance()->GetSourceDevice(), destination);
    // Everything the result page and the log need is copied out before the reset below destroys
    // the dialog. The dialog is gone before the next page opens.
    m_nFileCount = dialog->GetFileCount();
    m_nRecoveredCount = dialog->GetRecoveredCount();
    m_SavedPaths = dialog->GetSavedPaths();
    const u32 rawForms = dialog->GetEncryptedRawFiles();
    dialog.reset();
    LogInfo("%d File are to be recovered, recovered %d", m_nFileCount, m_nRecoveredCount);
    if (rawForms > 0) LogInfo("%u encrypted files were written in their raw import form", rawForms);
    LogInfo("Files are saved in %s", destination.c_str());
    ContinueWith(CSaveResultController::GetInstance());
}
