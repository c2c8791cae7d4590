// Implementations of the controllers' outside services without any window, for the tests and the
// headless driver. Each call has only its effect on the controller: a page index shown, an answer
// given from a script, a cancel at a chosen callback, and each is recorded so that a caller can
// see what the user would have seen.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/controllers/FoundPartitionRows.h"
#include "app/controllers/WizardServices.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"
#include "scan/IntelligentSearchController.h"
#include "scan/LostPartitionSearch.h"

class WizardContext;

class HeadlessDeviceView : public IDeviceView {
public:
    void AddItem(const DeviceItemInfo& item) override { m_rows.push_back(item); }
    void DeleteItem(int index) override;
    void DeleteAllItems() override {
        m_rows.clear();
        m_selected = -1;
    }
    int GetSelectedIndex() override { return m_selected; }
    void* GetItemData(int index) override;
    void ClearSelection() override { m_selected = -1; }

    // What a click on a row does; an index outside the rows selects nothing.
    void Select(int index) { m_selected = (index >= 0 && index < static_cast<int>(m_rows.size())) ? index : -1; }
    const std::vector<DeviceItemInfo>& Rows() const { return m_rows; }

private:
    std::vector<DeviceItemInfo> m_rows;
    int m_selected = -1;
};

// The chooser of pages 7 and 8: the rows BuildFoundPartitionRows makes, checked in advance as
// the window's chooser checks them; a test or the driver may tick or untick rows as a user would.
class HeadlessPartitionChooser : public IPartitionChooser {
public:
    void FillPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates) override;
    void DeleteAllPartitions() override { m_rows.clear(); }
    int GetRowCount() override { return static_cast<int>(m_rows.size()); }
    int GetCheckedCount() override;
    int IsRowChecked(int row) override;
    CSearchedPartitionInfo* GetPartitionInfo(int row) override;
    void SetSource(u32 kind, const std::string& name, u64 sectorCount) override;

    // A click on a row's check box; nothing for a row that does not exist.
    void SetRowChecked(int row, bool checked);
    const std::vector<FoundPartitionRow>& Rows() const { return m_rows; }
    int Limit() const { return m_limit; }
    struct Source {
        u32 kind = 0;
        std::string name;
        u64 sectorCount = 0;
    };
    const Source& ShownSource() const { return m_source; }

private:
    std::vector<FoundPartitionRow> m_rows;
    int m_limit = 4;
    Source m_source;
};

// The destination page: the caller types the path, as a user types it into the path edit. Its
// free-space check asks the file system of the path and says so through the wizard's message
// boxes when the selection does not fit.
class HeadlessDestinationPage : public IDestinationPage {
public:
    std::string GetDestinationPath() override;
    int CheckFreeSpace() override;
    void SetSelection(u64 checkedBytes, int checkedFiles) override {
        m_selectedBytes = checkedBytes;
        m_selectedFiles = checkedFiles;
    }
    void ResetDestination() override {
        m_typed.clear();
        ++m_resets;
    }

    void TypePath(const std::string& path) { m_typed = path; }
    void SetPrompter(IPrompter* prompter, IWizardPage* owner) {
        m_pPrompter = prompter;
        m_pOwner = owner;
    }
    u64 SelectedBytes() const { return m_selectedBytes; }
    int SelectedFiles() const { return m_selectedFiles; }
    int Resets() const { return m_resets; }

private:
    std::string m_typed;
    u64 m_selectedBytes = 0;
    int m_selectedFiles = 0;
    int m_resets = 0;
    IPrompter* m_pPrompter = nullptr;
    IWizardPage* m_pOwner = nullptr;
};

// The found-files page: what it was told to show, and how often it let go of its tree.
class HeadlessFoundFilesView : public IFoundFilesView {
public:
    void SetTree(CFileSystemNode* root) override {
        m_pShown = root;
        ++m_trees;
    }
    void Reset() override {
        m_pShown = nullptr;
        ++m_resets;
    }
    CFileSystemNode* Shown() const { return m_pShown; }
    int TreesShown() const { return m_trees; }
    int Resets() const { return m_resets; }

private:
    CFileSystemNode* m_pShown = nullptr;
    int m_trees = 0;
    int m_resets = 0;
};

class HeadlessPage : public IWizardPage {
public:
    HeadlessPage(int index, u32 helpContextId, bool hasDeviceView, bool hasChooser = false);
    IWizardPageController* GetController() override { return m_pController; }
    IDestinationPage* GetDestinationPage() override { return m_destination.get(); }
    IFoundFilesView* GetFoundFilesView() override { return m_foundFiles.get(); }
    // Page 9's view of the tree; null on the other pages.
    HeadlessFoundFilesView* FoundFiles() { return m_foundFiles.get(); }
    // Page 6's path and free space; null on the other pages.
    HeadlessDestinationPage* Destination() { return m_destination.get(); }
    u32 GetHelpContextId() override { return m_helpContextId; }
    IDeviceView* GetDeviceView() override { return m_deviceView.get(); }
    IPartitionChooser* GetPartitionChooser() override { return m_chooser.get(); }
    void SetFullScanBox(bool checked) override { m_fullScanBox = checked; }
    HeadlessDeviceView* DeviceView() { return m_deviceView.get(); }
    HeadlessPartitionChooser* Chooser() { return m_chooser.get(); }
    bool FullScanBox() const { return m_fullScanBox; }
    void SetController(IWizardPageController* controller) { m_pController = controller; }
    int Index() const { return m_index; }

private:
    int m_index;
    u32 m_helpContextId;
    IWizardPageController* m_pController = nullptr;
    std::unique_ptr<HeadlessDeviceView> m_deviceView;
    std::unique_ptr<HeadlessPartitionChooser> m_chooser;
    std::unique_ptr<HeadlessDestinationPage> m_destination;
    std::unique_ptr<HeadlessFoundFilesView> m_foundFiles;
    bool m_fullScanBox = false;
};

class HeadlessSheet : public ISheetHost {
public:
    HeadlessSheet();
    // Links the pages and the controllers of a context both ways, as building the sheet does.
    void Attach(WizardContext& context);

    void ShowPage(int index) override;
    int GetCurrentPageIndex() override { return m_currentIndex; }
    IWizardPage* GetPage(int index) override;
    void EnableMainWindow(bool enable) override { m_disabledDepth += enable ? -1 : 1; }
    void ShowWaitingBox(bool show) override {
        if (show) ++m_waitingBoxes;
    }
    void SetWaitCursor(bool wait) override { m_waitCursorDepth += wait ? 1 : -1; }
    void ShowHelpTopic(u32 topicId) override { m_helpTopics.push_back(topicId); }

    HeadlessPage& Page(int index) { return *m_pages.at(index); }
    // Every page index shown, in order.
    const std::vector<int>& ShownPages() const { return m_shown; }
    const std::vector<u32>& HelpTopics() const { return m_helpTopics; }
    // Disables not yet matched by an enable; 0 once every long operation has ended.
    int DisabledDepth() const { return m_disabledDepth; }
    int WaitCursorDepth() const { return m_waitCursorDepth; }
    int WaitingBoxesShown() const { return m_waitingBoxes; }

private:
    std::vector<std::unique_ptr<HeadlessPage>> m_pages;
    int m_currentIndex = 0;  // at start the mode page is showing, without any controller call
    std::vector<int> m_shown;
    std::vector<u32> m_helpTopics;
    int m_disabledDepth = 0;
    int m_waitCursorDepth = 0;
    int m_waitingBoxes = 0;
};

// Answers message boxes from a script. When the script is empty a Yes/No box is answered with
// the default answer and any other box with OK.
class ScriptedPrompter : public IPrompter {
public:
    struct Shown {
        std::string text;
        std::string caption;
        u32 style = 0;
        bool checkboxPrompt = false;
    };

    int MessageBox(IWizardPage* owner, const char* text, const char* caption, u32 style) override;
    bool ShowCheckboxPrompt(IWizardPage* owner, const char* text) override;

    void QueueAnswer(int answer) { m_answers.push_back(answer); }
    int m_defaultYesNo = PROMPT_ANSWER_YES;
    // Whether the user ticks "Don't show this message again." in the check-box prompt.
    bool m_tickCheckbox = false;
    const std::vector<Shown>& ShownBoxes() const { return m_shown; }
    void Clear() { m_shown.clear(); }

private:
    std::deque<int> m_answers;
    std::vector<Shown> m_shown;
};

// How long a dialog was open: from its making to its destruction, added to a total of the
// factory's when it goes.
class DialogClock {
public:
    explicit DialogClock(std::chrono::steady_clock::duration* total) : m_total(total) {}
    ~DialogClock() {
        if (m_total != nullptr) *m_total += std::chrono::steady_clock::now() - m_start;
    }
    DialogClock(const DialogClock&) = delete;
    DialogClock& operator=(const DialogClock&) = delete;

private:
    std::chrono::steady_clock::duration* m_total;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// A directory-build dialog whose user confirms Cancel at a chosen callback call (counted over
// every call of the dialog's callback: Begin, StepBy, SetPos, End, Poll; 0 never cancels). The
// callback runs on the builder's worker.
class HeadlessProgressFactory;

class HeadlessBuildDirectoryDialog : public IBuildDirectoryDialog, public IDIRBuildCallback {
public:
    HeadlessBuildDirectoryDialog(long cancelAtCall, HeadlessProgressFactory* factory,
                                 std::function<void()> onCallback = {});
    // Leaves what the dialog saw with its factory.
    ~HeadlessBuildDirectoryDialog() override;

    void Show() override { m_shown = true; }
    IDIRBuildCallback* GetCallback() override { return this; }
    bool IsCancelled() override { return m_cancelled.load(); }
    void EndDialog() override { m_ended = true; }

    void Begin(const char* text, int total) override;
    int StepBy(int n) override { return Count(); }
    int SetPos(int pos) override { return Count(); }
    int End() override { return Count(); }
    int Poll() override { return Count(); }

    long Calls() const { return m_calls.load(); }
    std::vector<std::string> Captions();

private:
    int Count();

    long m_cancelAtCall;
    HeadlessProgressFactory* m_pFactory;
    std::function<void()> m_onCallback;
    std::atomic<long> m_calls{0};
    std::atomic<bool> m_cancelled{false};
    bool m_shown = false;
    bool m_ended = false;
    std::mutex m_mutex;
    std::vector<std::string> m_captions;
    DialogClock m_clock;
};

// The complete-scan dialog. Its user confirms Cancel at a chosen callback call, counted over
// every call the scan makes (0 never cancels). Called on the scan's worker.
class HeadlessIntelligentSearchDialog : public IIntelligentSearchDialog, public IIntelligentSearchCallback {
public:
    HeadlessIntelligentSearchDialog(long cancelAtCall, std::chrono::steady_clock::duration* openTime,
                                    std::atomic<u64>* lastStep)
        : m_cancelAtCall(cancelAtCall), m_lastStep(lastStep), m_clock(openTime) {}

    void Show() override { m_shown = true; }
    IIntelligentSearchCallback* GetCallback() override { return this; }
    bool WasCancelled() override { return m_cancelled.load(); }
    void EndDialog() override { m_ended = true; }

    void SetPos(u64 step) override;
    void Begin(u64, u64) override { Count(); }
    int IsCancelled() override { return Count() ? 1 : 0; }
    void PumpMessages() override { Count(); }
    void GetStatistics(SearchStatistics* out) override;
    void SetStatistics(const SearchStatistics* in) override;

private:
    // Counts the call; true once the user has cancelled.
    bool Count();

    long m_cancelAtCall;
    std::atomic<u64>* m_lastStep;
    std::atomic<long> m_calls{0};
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    SearchStatistics m_statistics;
    bool m_shown = false;
    bool m_ended = false;
    DialogClock m_clock;
};

// The lost-partition search dialog: it keeps every partition the search reports and cancels at
// a chosen callback call, counted over every call (0 never cancels). Called on the search's
// worker.
class HeadlessLostPartitionSearchDialog : public ILostPartitionSearchDialog, public IPartitionSearchCallback {
public:
    HeadlessLostPartitionSearchDialog(long cancelAtCall, std::chrono::steady_clock::duration* openTime)
        : m_cancelAtCall(cancelAtCall), m_clock(openTime) {}
    // Frees the window devices of the partitions nobody took.
    ~HeadlessLostPartitionSearchDialog() override;

    void Show() override { m_shown = true; }
    IPartitionSearchCallback* GetCallback() override { return this; }
    bool WasCancelled() override { return m_cancelled.load(); }
    void EndDialog() override { m_ended = true; }
    void TakeFoundPartitions(std::vector<LostPartitionRecord>& out) override;

    void PumpMessages() override { Count(); }
    void Tick() override { Count(); }
    int IsCancelled() override { return Count() ? 1 : 0; }
    void SetStep(u64) override { Count(); }
    void StepIt() override { Count(); }
    void Begin(u64, u64) override { Count(); }
    void SetPos(u64) override { Count(); }
    void AddFoundPartition(const LostPartitionRecord* record) override;

private:
    // Counts the call; true once the user has cancelled.
    bool Count();

    long m_cancelAtCall;
    std::atomic<long> m_calls{0};
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::vector<LostPartitionRecord> m_found;
    bool m_shown = false;
    bool m_ended = false;
    DialogClock m_clock;
};

// The dialog of a scan-state save or restore: it keeps its title and the texts it was given and
// never cancels (its Cancel is hidden). Its callback runs on the saving worker, or on the
// user-interface thread during a restore.
class HeadlessStateDialog : public IBuildDirectoryDialog, public IDIRBuildCallback {
public:
    HeadlessStateDialog(HeadlessProgressFactory* factory, const char* title);
    ~HeadlessStateDialog() override;

    void Show() override { m_shown = true; }
    IDIRBuildCallback* GetCallback() override { return this; }
    bool IsCancelled() override { return false; }
    void EndDialog() override { m_ended = true; }

    void Begin(const char* text, int total) override;
    int StepBy(int) override { return Count(); }
    int SetPos(int) override { return Count(); }
    int End() override { return Count(); }
    int Poll() override { return Count(); }

private:
    int Count() {
        m_calls.fetch_add(1);
        return 0;
    }

    HeadlessProgressFactory* m_pFactory;
    std::string m_title;
    std::atomic<long> m_calls{0};
    std::mutex m_mutex;
    std::vector<std::string> m_captions;
    bool m_shown = false;
    bool m_ended = false;
    DialogClock m_clock;
};

// Makes the dialogs above. A cancel point applies to the next dialog of its kind made (then is
// cleared); the factory keeps what every dialog saw and how long each kind was open in all.
class HeadlessProgressFactory : public IProgressDialogFactory {
public:
    std::unique_ptr<IBuildDirectoryDialog> CreateBuildDirectoryDialog() override;
    std::unique_ptr<IIntelligentSearchDialog> CreateIntelligentSearchDialog() override;
    std::unique_ptr<ILostPartitionSearchDialog> CreateLostPartitionSearchDialog() override;
    std::unique_ptr<IRecoveringDialog> CreateRecoveringDialog() override;
    // State dialogs are counted and timed apart from the build dialogs.
    std::unique_ptr<IBuildDirectoryDialog> CreateStateDialog(const char* title) override;

    long m_cancelNextAtCall = 0;
    long m_cancelNextScanAtCall = 0;
    long m_cancelNextSearchAtCall = 0;
    int ScanDialogsMade() const { return m_scansMade; }
    int SearchDialogsMade() const { return m_searchesMade; }
    // The last step the last complete scan reported.
    u64 LastScanStep() const { return m_lastScanStep.load(); }
    // Milliseconds the dialogs of each kind were open, in all.
    i64 BuildMilliseconds() const { return Milliseconds(m_buildTime); }
    i64 ScanMilliseconds() const { return Milliseconds(m_scanTime); }
    i64 SearchMilliseconds() const { return Milliseconds(m_searchTime); }
    i64 RecoverMilliseconds() const { return Milliseconds(m_recoverTime); }

    // What every recovering dialog's folder walks did, in order: the walk's answer, the writer's
    // code and the files it could not write.
    struct RecoverWalk {
        int ran = 0;
        int result = 0;
        u32 failedFiles = 0;
    };
    std::vector<RecoverWalk> m_recoverWalks;
    // The bytes the recovering dialogs counted, in all.
    u64 m_recoveredBytes = 0;
    int RecoveringDialogsMade() const { return m_recoveringMade; }
    // Run at every callback call of the dialogs, on the builder's worker.
    std::function<void()> m_onCallback;
    int DialogsMade() const { return m_made; }

    // What the last dialog destroyed saw.
    struct Seen {
        std::vector<std::string> captions;
        long calls = 0;
        bool cancelled = false;
        bool shown = false;
        bool ended = false;
    };
    Seen m_last;

private:
    static i64 Milliseconds(std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    int m_made = 0;
    int m_scansMade = 0;
    int m_searchesMade = 0;
    int m_recoveringMade = 0;
    std::chrono::steady_clock::duration m_recoverTime{};
    std::atomic<u64> m_lastScanStep{0};
    std::chrono::steady_clock::duration m_buildTime{};
    std::chrono::steady_clock::duration m_scanTime{};
    std::chrono::steady_clock::duration m_searchTime{};

    friend class HeadlessBuildDirectoryDialog;
    friend class HeadlessStateDialog;

public:
    // The state dialogs: how many were made, the title and texts of each (in order) and how long
    // they were open in all.
    struct StateDialogSeen {
        std::string title;
        std::vector<std::string> captions;
        long calls = 0;
        bool shown = false;
        bool ended = false;
    };
    std::vector<StateDialogSeen> m_stateDialogs;
    i64 StateMilliseconds() const { return Milliseconds(m_stateTime); }

private:
    std::chrono::steady_clock::duration m_stateTime{};
    friend class HeadlessRecoveringDialog;
};

// The tools answer from what the caller set: a path chosen, or nothing (the user cancelled).
class HeadlessToolDialogs : public IToolDialogs {
public:
    int ShowAdvancedSettings(int form) override {
        m_settingsForms.push_back(form);
        return PROMPT_ANSWER_OK;
    }
    bool ChooseRawImageFile(std::string* path) override;
    bool RunDiskImageWizard(IStorageDevice* source, const std::string& caption, u32 heads,
                            CreatedDiskImage* created) override;
    bool RunOpenImageWizard(std::string* indexPath) override;

    std::vector<int> m_settingsForms;
    // Ctrl+O's file dialog answers this path; empty: the user cancels.
    std::string m_rawImagePath;
    // The open-image wizard answers this index path; empty: the user cancels.
    std::string m_openImagePath;
    // The disk-image wizard lists this image; an empty path: it made none.
    CreatedDiskImage m_createdImage;
    struct ImageWizardRun {
        IStorageDevice* source = nullptr;
        std::string caption;
        u32 heads = 0;
    };
    std::vector<ImageWizardRun> m_imageWizardRuns;
    int m_rawImageChoices = 0;
};

// A recovery dialog's callback that counts what the writer reports and never cancels. Called on
// the writer's worker.
class CountingRecoverCallback : public IFileRecoverCallback {
public:
    virtual ~CountingRecoverCallback() = default;
    int Begin(int fileCount, u64 totalBytes) override { return 0; }
    int AddFiles(int n) override {
        m_files += n;
        return 0;
    }
    int AddBytes(u64 n) override {
        m_bytes += n;
        return 0;
    }
    int SubtractBytes(u32 n) override {
        m_bytes -= n;
        return 0;
    }
    int SetCurrentFile(const char* name) override { return 0; }
    int Poll() override { return 0; }

    u64 Files() const { return m_files.load(); }
    u64 Bytes() const { return m_bytes.load(); }

private:
    std::atomic<u64> m_files{0};
    std::atomic<u64> m_bytes{0};
};

// The recovering dialog: what its window does, without the window. The files to recover are the
// selection's checked files; each checked tree under "Root" is written with the writer's folder
// walk and a counting callback, and the folder each walk made is kept. What it saw is added to
// its factory when it goes.
class HeadlessRecoveringDialog : public IRecoveringDialog {
public:
    explicit HeadlessRecoveringDialog(HeadlessProgressFactory* factory)
        : m_pFactory(factory), m_clock(&factory->m_recoverTime) {}
    ~HeadlessRecoveringDialog() override;

    void Run(IFileView* selection, IStorageDevice* source, const std::string& destination) override;
    int GetFileCount() override { return m_fileCount; }
    int GetRecoveredCount() override { return static_cast<int>(m_counts.Files()); }
    std::vector<std::string> GetSavedPaths() override { return m_paths; }
    u32 GetEncryptedRawFiles() override { return m_encryptedRawFiles; }

private:
    HeadlessProgressFactory* m_pFactory;
    CountingRecoverCallback m_counts;
    int m_fileCount = 0;
    std::vector<std::string> m_paths;
    u32 m_encryptedRawFiles = 0;
    std::vector<HeadlessProgressFactory::RecoverWalk> m_walks;
    DialogClock m_clock;
};
