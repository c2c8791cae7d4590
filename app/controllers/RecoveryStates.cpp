/*
 * Writes a chain of wizard controllers into a state file and brings it back. Saving walks from the
 * saver back through its predecessors, lists their state ids and lets each controller write its
 * own sections; loading maps the ids back to the context's controllers, links them again and lets
 * each read its part. The file's version field ties the two together, since it decides which ids a
 * load accepts. The mode is checked first in the entry points that take a controller, and the
 * shared reader and writer are closed by scope guards on the paths that leave early.
 */
#include "app/controllers/RecoveryStates.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/ScanSteps.h"
#include "app/controllers/ScopeExit.h"
#include "app/controllers/WizardContext.h"
#include "filesystems/FileNode.h"
#include "platform/Log.h"
#include "platform/StateFolder.h"
#include "scan/Ext2SearchController.h"
#include "scan/FatSearchController.h"
#include "scan/FileSystemSearchController.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "state/RSDataFile.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageOpener.h"

const GUID kSectionControllerChain{0x6EAE44F1, 0x5CA7, 0x49F8, {0xBD, 0x8D, 0x71, 0x26, 0xD4, 0x46, 0xAA, 0xCA}};

namespace {

constexpr size_t kCaptionBufferSize = 260;
// A chain holds at most one controller per saved step.
constexpr u32 kMaxChainLength = 6;

bool IsSavingMode(int mode) { return mode == RECOVERY_MODE_COMPLETE || mode == RECOVERY_MODE_PARTITION; }

// Lets the entry points accept a null controller: it counts as having no mode, so the IsSavingMode
// test turns it away before anything is called on it.
int ModeOf(IWizardPageController* controller) {
    return controller != nullptr ? controller->GetRecoveryMode() : RECOVERY_MODE_NONE;
}

// The controller of a state id, when that id belongs to the mode's chain.
IWizardPageController* ControllerOfStateId(u32 id, int mode) {
    WizardContext& context = WizardContext::Current();
    if (mode == RECOVERY_MODE_COMPLETE) {
        switch (id) {
            case STATE_ID_COMPLETE_PARTITION: return &context.CompleteRecoveryPartition();
            case STATE_ID_COMPLETE_SCAN: return &context.CompleteRecoveryScan();
            case STATE_ID_FILE_SELECT: return &context.FileSelect();
            default: return nullptr;
        }
    }
    // Any mode but complete recovery gets here. That is enough because LoadRecoveryStates, which
    // asks for the ids, has already let only the two saving modes through.
    switch (id) {
        case STATE_ID_LOST_DISK: return &context.LostRecoveryDisk();
        case STATE_ID_LOST_PARTITION: return &context.LostRecoveryPartition();
        case STATE_ID_LOST_SCAN: return &context.LostRecoveryScan();
        case STATE_ID_FILE_SELECT: return &context.FileSelect();
        default: return nullptr;
    }
}

// The folder part of a path, for the fsync that makes a rename durable.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    // For "/x/y.rdf" the folder is "/x". For "/y.rdf" the slash is at index 0 and the substring
    // would be empty, so the root is named outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the rename has already happened when this runs, so a folder that cannot be
    // opened or flushed costs durability only and is not reported.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Flushes a finished file to the disk before it is renamed over another.
bool SyncFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Copies from over to: a new private file beside to, written whole and made durable, then renamed
// into place, so to is never seen half written.
bool CopyIntoPlace(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    ScopeExit closeIn([in] { close(in); });
    struct stat st;
    // Checks the descriptor already open, not the path, so the file tested is the file that gets
    // copied.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::string fresh = to + ".new";
    // A ".new" file left by an interrupted copy would make the O_EXCL open below fail, so it is
    // removed first.
    unlink(fresh.c_str());
    const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        // A signal can interrupt the read before any byte arrives; that is neither an error nor
        // the end of the file, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // One write may take fewer bytes than asked. With 1048576 bytes read and 600000 taken,
        // done becomes 600000 and the next turn writes the remaining 448576 from that offset.
        for (ssize_t done = 0; done < n && ok;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write that accepts nothing counts as a failure too; otherwise done would stand
            // still and the loop might never end.
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    // The data must reach the disk before the rename. In the other order a crash could leave the
    // final name on incomplete contents.
    ok = ok && fsync(out) == 0;
    // The close comes first in the expression so that it also runs when ok is already false; its
    // own error makes the copy fail as well.
    ok = close(out) == 0 && ok;
    if (ok && rename(fresh.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(fresh.c_str());
        return false;
    }
    SyncFolderOf(to);
    return true;
}

// The chain from the saving controller back to its start, without the controllers that are never
// saved, in order from the first to the saver.
std::vector<IWizardPageController*> SavedChainOf(IWizardPageController* saver) {
    std::vector<IWizardPageController*> chain;
    int steps = 0;
    // Inserting at the front turns the backward walk into first-to-last order: a saver C with
    // predecessors B and then an unsaved A gives B, C. The step limit ends the walk even if the
    // predecessor links should form a ring.
    for (IWizardPageController* c = saver; c != nullptr && steps <= kWizardPageCount; c = c->GetPrevController(), ++steps)
        if (c->GetStateId() != STATE_ID_NOT_SAVED) chain.insert(chain.begin(), c);
    return chain;
}

}  // namespace

// For the four listed pages this is the inverse of HighestStateIdOfStatus. Every other page, the
// device pages included, gives 0, the same value that marks a file as not valid.
u32 PageStatusOfStateId(int stateId) {
    switch (stateId) {
        case STATE_ID_COMPLETE_SCAN: return 1;
        case STATE_ID_FILE_SELECT: return 2;
        case STATE_ID_LOST_PARTITION: return 3;
        case STATE_ID_LOST_SCAN: return 4;
        default: return 0;
    }
}

// LoadRecoveryStates skips ids above this value. With status 3, for example, any id greater than
// STATE_ID_LOST_PARTITION is passed over, even if a later page had saved its sections. A new page
// status needs a case both here and in PageStatusOfStateId.
int HighestStateIdOfStatus(u32 status) {
    switch (status) {
        case 1: return STATE_ID_COMPLETE_SCAN;
        case 2: return STATE_ID_FILE_SELECT;
        case 3: return STATE_ID_LOST_PARTITION;
        case 4: return STATE_ID_LOST_SCAN;
        default: return INT_MAX;
    }
}

std::string StateFilePathOf(int recoveryMode, bool last) {
    switch (recoveryMode) {
        case RECOVERY_MODE_COMPLETE: return StateFilePath(last ? "sv_cslast.rdf" : "sv_cstemp.rdf");
        case RECOVERY_MODE_PARTITION: return StateFilePath(last ? "sv_lpslast.rdf" : "sv_lpstemp.rdf");
        default: return std::string();
    }
}

int ReplaceLastStateFile(IWizardPageController* controller) {
    const int mode = ModeOf(controller);
    if (!IsSavingMode(mode)) return 0;
    const std::string temp = StateFilePathOf(mode, false);
    const std::string last = StateFilePathOf(mode, true);
    if (temp.empty() || last.empty()) return 0;
    CRSDataEx* reader = GetRSDataReader();
    // A temp file that cannot be opened leaves nothing to move, which counts as success; the last
    // file stays as it is.
    if (!reader->Open(temp.c_str(), false)) return 1;
    const bool valid = reader->IsValidFile();
    reader->Close();
    // An invalid temp file is also no failure: the older last file is kept in preference to it.
    if (!valid) return 1;
    // Flushing comes before the rename, so the last file's name is never given to contents that
    // may still be missing from the disk. If either step fails, the previous last file is still in
    // place.
    if (!SyncFile(temp) || rename(temp.c_str(), last.c_str()) != 0) {
        ReleaseTrace("Failed to repalce file, Error code:%d", errno);
        return 0;
    }
    SyncFolderOf(last);
    return 1;
}

int SetCurrentControllerStatus(IWizardPageController* controller) {
    const int mode = ModeOf(controller);
    if (!IsSavingMode(mode)) return 0;
    const std::string temp = StateFilePathOf(mode, false);
    CRSDataEx* writer = GetRSDataWriter();
    // Opened with false, where SaveRecoveryStates passes true to start the file anew: only the
    // status changes here and saved sections stay.
    if (temp.empty() || !writer->Open(temp.c_str(), false)) return 0;
    ScopeExit close([writer] { writer->Close(); });
    try {
        writer->SetVersion(PageStatusOfStateId(controller->GetStateId()));
    } catch (const IRSException& e) {
        ReleaseTrace("Failed to set current controller status! Error code:%d.", static_cast<int>(e.GetErrorCode()));
        return 0;
    }
    return 1;
}

int SaveRecoveryStates(IWizardPageController* controller, IDIRBuildCallback* callback) {
    const int mode = ModeOf(controller);
    if (!IsSavingMode(mode)) return 0;
    if (callback != nullptr) callback->Begin("Saving recovery states...", 100);
    ScopeExit end([callback] {
        if (callback != nullptr) callback->End();
    });
    const std::string temp = StateFilePathOf(mode, false);
    CRSDataEx* writer = GetRSDataWriter();
    if (temp.empty() || !writer->Open(temp.c_str(), true)) return 0;
    // Scope guards run in reverse order of declaration, so the file is closed before the callback
    // is told that the work has ended.
    ScopeExit close([writer] { writer->Close(); });
    try {
        // Not valid until the last section is in.
        writer->SetVersion(0);
        if (callback != nullptr) callback->StepBy(5);
        const std::vector<IWizardPageController*> chain = SavedChainOf(controller);
        writer->BeginSection(kSectionControllerChain);
        // The count goes first because the loader reads exactly that many ids: a chain of three is
        // stored as 3 followed by three state ids.
        RSWrite<u32>(writer, static_cast<u32>(chain.size()));
        for (IWizardPageController* c : chain) RSWrite<u32>(writer, static_cast<u32>(c->GetStateId()));
        writer->EndSection();
        if (callback != nullptr) callback->StepBy(5);
        for (IWizardPageController* c : chain) {
            // An IRSException from any controller leaves the loop for the handler below, with the
            // status still at 0.
            c->SaveState(writer, callback);
            if (callback != nullptr) callback->StepBy(10);
        }
        // The sections are flushed before the status is written. With a single sync at the end,
        // the disk could receive the nonzero status first, and a power loss would leave an
        // incomplete file that looks valid.
        if (!writer->Sync()) throw CRSException(RS_ERROR_WRITE_FAILED);
        writer->SetVersion(PageStatusOfStateId(controller->GetStateId()));
        if (!writer->Sync()) throw CRSException(RS_ERROR_WRITE_FAILED);
    } catch (const IRSException& e) {
        ReleaseTrace("RS Exception:%d", static_cast<int>(e.GetErrorCode()));
        return 0;
    }
    return 1;
}

int RunSaveStatesWithDialog(IWizardPageController* controller) {
    if (!IsSavingMode(ModeOf(controller))) return 0;
    WizardContext& context = WizardContext::Current();
    ISheetHost& sheet = context.Sheet();
    std::unique_ptr<IBuildDirectoryDialog> dialog = context.Progress().CreateStateDialog("Save recovery states");
    std::atomic<int> result{0};
    {
        sheet.EnableMainWindow(false);
        // Ends the dialog and enables the main window again however the block is left, so an
        // exception cannot leave the window disabled.
        ScopeExit endDialog([&] {
            dialog->EndDialog();
            sheet.EnableMainWindow(true);
        });
        dialog->Show();
        IDIRBuildCallback* callback = dialog->GetCallback();
        // The lambda borrows controller, callback and result from this frame, so they must stay
        // alive until the worker has ended; the dialog is therefore destroyed only after this
        // block.
        RunOnWorker([&] { result.store(SaveRecoveryStates(controller, callback)); }, WaitWithPump(context));
    }
    dialog.reset();
    return result.load();
}

IWizardPageController* LoadRecoveryStates(IWizardPageController* deviceController, IDIRBuildCallback* callback) {
    const int mode = ModeOf(deviceController);
    if (!IsSavingMode(mode)) return nullptr;
    const std::string last = StateFilePathOf(mode, true);
    CRSDataEx* reader = GetRSDataReader();
    if (last.empty() || !reader->Open(last.c_str(), false)) return nullptr;
    ScopeExit close([reader] { reader->Close(); });
    if (callback != nullptr) callback->Begin("Loading recovery states...", 100);
    ScopeExit end([callback] {
        if (callback != nullptr) callback->End();
    });

    std::vector<IWizardPageController*> listed;
    IWizardPageController* restored = nullptr;
    bool failed = false;
    try {
        // Read before the chain section because it filters the ids listed there.
        const int highest = HighestStateIdOfStatus(reader->GetVersion());
        if (callback != nullptr) callback->StepBy(5);
        try {
            reader->BeginSection(kSectionControllerChain);
            const u32 count = RSRead<u32>(reader);
            for (u32 i = 0; i < count; ++i) {
                const u32 id = RSRead<u32>(reader);
                // The id is widened, not cast to int, so a large value cannot turn negative and
                // slip through: 4294967295 stays above even INT_MAX and is skipped. Skipped ids do
                // not count towards the chain length.
                if (static_cast<i64>(id) > highest) continue;
                IWizardPageController* c = ControllerOfStateId(id, mode);
                // An id of another mode's chain, a repeated one or an overlong chain: the file
                // was not written by a save of this mode.
                if (c == nullptr || listed.size() >= kMaxChainLength ||
                    std::find(listed.begin(), listed.end(), c) != listed.end())
                    throw CRSException(RS_ERROR_SHORT_SECTION);
                listed.push_back(c);
            }
            reader->EndSection();
        } catch (const IRSException& e) {
            // A file without a chain section is not treated as an error: the list stays empty, no
            // controller is loaded and null is returned. Any other error goes on to the outer
            // handler.
            if (e.GetErrorCode() != RS_ERROR_NO_SUCH_SECTION) throw;
            listed.clear();
        }
        if (callback != nullptr) callback->StepBy(5);
        IWizardPageController* previous = deviceController;
        for (IWizardPageController* c : listed) {
            // The first listed controller can be the calling device controller itself; linking it
            // would make it its own predecessor.
            if (c != previous) c->SetPrevController(previous);
            // The predecessor is linked before LoadState runs, and the controllers load from first
            // to last, so each one finds the steps before it already restored.
            if (c->LoadState(reader, callback) == 0) {
                failed = true;
                break;
            }
            if (callback != nullptr) callback->StepBy(10);
            previous = c;
        }
        if (!failed && !listed.empty()) restored = listed.back();
    } catch (const IRSException& e) {
        ReleaseTrace("Failed to restore last recvoery states. Error code:%d.", static_cast<int>(e.GetErrorCode()));
        failed = true;
    }
    if (failed) {
        // Covers the whole list, including controllers whose LoadState never ran. Device
        // controllers are left out and keep what they have.
        for (IWizardPageController* c : listed) {
            const int id = c->GetStateId();
            if (id == STATE_ID_COMPLETE_SCAN || id == STATE_ID_LOST_PARTITION || id == STATE_ID_LOST_SCAN ||
                id == STATE_ID_FILE_SELECT)
                c->Reset();
        }
        return nullptr;
    }
    // The last file is closed before it is copied. The scope guard calls Close once more on
    // return, so Close has to accept a second call.
    reader->Close();
    CopyIntoPlace(last, StateFilePathOf(mode, false));
    return restored;
}

int RestorePreviousRecovery(IWizardPageController* deviceController) {
    if (!IsSavingMode(ModeOf(deviceController))) return 0;
    WizardContext& context = WizardContext::Current();
    ISheetHost& sheet = context.Sheet();
    std::unique_ptr<IBuildDirectoryDialog> dialog = context.Progress().CreateStateDialog("Restore previous recovery");
    IWizardPageController* restored = nullptr;
    {
        sheet.EnableMainWindow(false);
        ScopeExit endDialog([&] {
            dialog->EndDialog();
            sheet.EnableMainWindow(true);
        });
        dialog->Show();
        // Runs on the calling thread, unlike the save, which goes to a worker.
        restored = LoadRecoveryStates(deviceController, dialog->GetCallback());
    }
    // Activated only after the block above has ended the dialog and enabled the main window, so
    // the restored page does not appear behind a disabled window.
    if (restored != nullptr) restored->Activate();
    dialog.reset();
    return restored != nullptr ? 1 : 0;
}

bool GetLastResultInfo(IWizardPageController* controller, std::string* caption) {
    const int mode = ModeOf(controller);
    if (!IsSavingMode(mode)) return false;
    const std::string last = StateFilePathOf(mode, true);
    CRSDataEx* reader = GetRSDataReader();
    if (last.empty() || !reader->Open(last.c_str(), false)) return false;
    ScopeExit close([reader] { reader->Close(); });
    try {
        if (!reader->IsValidFile()) return false;
        char buffer[kCaptionBufferSize] = {};
        if (!reader->GetDescription(buffer, sizeof buffer)) return false;
        // strnlen stops at the terminator or at the end of the buffer, so a description that fills
        // it completely is not read past. A null caption only asks whether a valid result exists.
        if (caption != nullptr) caption->assign(buffer, strnlen(buffer, sizeof buffer));
        return true;
    } catch (const IRSException& e) {
        ReleaseTrace("Failed to get reuslt info, Error code:%d", static_cast<int>(e.GetErrorCode()));
        return false;
    }
}

// The caption is not essential to a save: a state-file error is logged and goes no further, and
// the result is 1 either way.
int SetResultCaption(IRSData* writer, const char* caption) {
    try {
        writer->SetDescription(caption);
    } catch (const IRSException& e) {
        ReleaseTrace("Failed to set reuslt info, Error code:%d", static_cast<int>(e.GetErrorCode()));
    }
    return 1;
}

int DeleteLastStateFile(IWizardPageController* controller) {
    const int mode = ModeOf(controller);
    if (!IsSavingMode(mode)) return 0;
    const std::string last = StateFilePathOf(mode, true);
    // Also 0 when there was no last file, because unlink then fails.
    return !last.empty() && unlink(last.c_str()) == 0 ? 1 : 0;
}

// The returned function keeps a reference to context, so the context must outlive it.
StateImageReopener StateImageReopenerOf(WizardContext& context) {
    return [&context](const std::string& path, u64 savedSectors) -> std::unique_ptr<IStorageDevice> {
        struct stat st;
        // A FIFO or a device node named in a state would hang or read something else.
        if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        if (IsSlicedImagePath(path)) return context.Images().OpenSlicedImage(path);
        auto raw = std::make_unique<CImageFileDevice>(path.c_str());
        // A size different from the saved one means the image was changed or replaced, so saved
        // sector positions may no longer fit: 2048 sectors saved and 2047 found gives null. A
        // saved count of 0 is refused even for an empty image.
        if (!raw->IsOpen() || raw->GetSectorCount() != savedSectors || savedSectors == 0) return nullptr;
        return raw;
    };
}

void SaveScanResults(IRSData* writer, const ScanResults& results) {
    SaveSearchControllers(writer, results.controllers);
    writer->BeginSection(kSectionRawFileInfos);
    SaveRawFileInfos(results.rawFiles, writer);
    writer->EndSection();
    SaveSearchedPartitions(writer, results.candidates);
}

bool LoadScanResults(IRSData* reader, WizardContext& context, IStorageDevice* device, ScanResults* results) {
    // Drops earlier results before anything else, so even the call refused for a null device
    // leaves none of them behind.
    results->Free();
    if (device == nullptr) return false;
    LoadSearchControllers(results->controllers, reader);
    results->rawFiles = LoadRawFileInfos(reader);
    // Every searcher below is handed this one container, so it has to exist even when the file
    // held no carved files.
    if (results->rawFiles == nullptr) results->rawFiles = new CRawFileInfoContainer();
    for (IFileSystemSearchController* c : results->controllers) {
        c->SetRawFileInfoContainer(results->rawFiles);
        c->SetDevice(device);
        // The build wait is set on the concrete searcher types and not through the common
        // interface, so each type that builds trees needs its own line here.
        if (auto* fat = dynamic_cast<CFATSearchController*>(c)) fat->SetBuildWait(WaitWithPump(context));
        if (auto* ntfs = dynamic_cast<CNTFSSearchController*>(c)) ntfs->SetBuildWait(WaitWithPump(context));
        if (auto* ext2 = dynamic_cast<CEXT2SearchController*>(c)) ext2->SetBuildWait(WaitWithPump(context));
    }
    LoadSearchedPartitions(results->candidates, reader);
    return true;
}
