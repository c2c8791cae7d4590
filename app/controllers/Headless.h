// Implementations of the controllers' outside services without any window, for the tests and the
// headless driver. Each call has only its effect on the controller: a page index shown, an answer
// given from a script, a cancel at a chosen callback, and each is recorded so that a caller can
// see what the user would have seen.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/controllers/WizardServices.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"

class WizardContext;

class HeadlessDeviceView : public IDeviceView {
public:
    void AddItem(const DeviceItemInfo& item) override { m_rows.push_back(item); }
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

class HeadlessPage : public IWizardPage {
public:
    HeadlessPage(int index, u32 helpContextId, bool hasDeviceView);
    IWizardPageController* GetController() override { return m_pController; }
    u32 GetHelpContextId() override { return m_helpContextId; }
    IDeviceView* GetDeviceView() override { return m_deviceView.get(); }
    HeadlessDeviceView* DeviceView() { return m_deviceView.get(); }
    void SetController(IWizardPageController* controller) { m_pController = controller; }
    int Index() const { return m_index; }

private:
    int m_index;
    u32 m_helpContextId;
    IWizardPageController* m_pController = nullptr;
    std::unique_ptr<HeadlessDeviceView> m_deviceView;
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

// A directory-build dialog whose user confirms Cancel at a chosen callback call (counted over
// every call of the dialog's callback: Begin, StepBy, SetPos, End, Poll; 0 never cancels). The
// callback runs on the builder's worker.
class HeadlessProgressFactory;

class HeadlessBuildDirectoryDialog : public IBuildDirectoryDialog, public IDIRBuildCallback {
public:
    HeadlessBuildDirectoryDialog(long cancelAtCall, HeadlessProgressFactory* factory,
                                 std::function<void()> onCallback = {})
        : m_cancelAtCall(cancelAtCall), m_pFactory(factory), m_onCallback(std::move(onCallback)) {}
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
};

// Makes the dialogs above. The cancel point applies to the next dialog made (then is cleared);
// the factory keeps what every dialog saw.
class HeadlessProgressFactory : public IProgressDialogFactory {
public:
    std::unique_ptr<IBuildDirectoryDialog> CreateBuildDirectoryDialog() override;

    long m_cancelNextAtCall = 0;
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
    int m_made = 0;
};

class HeadlessToolDialogs : public IToolDialogs {
public:
    int ShowAdvancedSettings(int form) override {
        m_settingsForms.push_back(form);
        return PROMPT_ANSWER_OK;
    }
    std::vector<int> m_settingsForms;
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
