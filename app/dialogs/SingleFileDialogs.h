// The modal dialogs that write one found file: the preview's extraction ("Loading...") and the
// file list's "Recover" of one file ("Recovering..."). Once their loop runs they start the
// writer on a worker and end with 1 when the file was written, 2 when not; only a failure (not
// an abort) says so in a message box. The adapter runs on the writer's worker and only stores
// counts; a queued refresh at most every 500 ms writes the widgets.
#pragma once

#include <QDialog>
#include <atomic>
#include <mutex>
#include <string>

#include "filesystems/RecoveryWriter.h"
#include "ui/controls/ButtonPlus.h"

class CFileNode;
class IStorageDevice;
class QLabel;
class QProgressBar;
class CSingleFileDlg;

class CSingleFileCallback : public IFileRecoverCallback {
public:
    explicit CSingleFileCallback(CSingleFileDlg* dialog) : m_pDialog(dialog) {}
    virtual ~CSingleFileCallback() = default;
    int Begin(int fileCount, u64 totalBytes) override;
    int AddFiles(int n) override;
    int AddBytes(u64 n) override;
    int SubtractBytes(u32 n) override;
    int SetCurrentFile(const char* name) override;
    int Poll() override;

private:
    CSingleFileDlg* m_pDialog;
};

class CSingleFileDlg : public QDialog {
    Q_OBJECT
public:
    // Runs the dialog: 1 written, 2 not.
    int Run();

    CButtonPlus* AbortButton() const { return m_abort; }
    QProgressBar* Bar() const { return m_bar; }
    QLabel* TitleLabel() const { return m_title; }
    QLabel* PercentLabel() const { return m_percent; }
    QLabel* RemainingLabel() const { return m_remaining; }
    bool Cancelled() const { return m_cancelled.load(); }

    // The adapter's work, on the writer's worker.
    int OnAddBytes(u64 n);
    int OnSubtractBytes(u32 n);
    int OnSetCurrentFile(const char* name);
    int OnAddFiles();
    int Answer() const { return m_cancelled.load() ? -1 : 0; }

public slots:
    void Refresh();

protected:
    struct Form {
        const char* windowTitle;
        const char* titleText;
        const char* failureMessage;
        bool namesTheFile;  // the title text becomes the node's name
        bool exclamation;   // the failure box's icon; else information
    };
    CSingleFileDlg(const Form& form, IStorageDevice* device, CFileNode* node, const std::string& target);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}
    // The write itself; the preview form wraps it in its re-entry guard.
    virtual void DoWork();
    void Write();

private:
    void OnAbort();
    void MaybeRefresh();

    Form m_form;
    IStorageDevice* m_pDevice;
    CFileNode* m_pNode;
    std::string m_target;
    CSingleFileCallback m_callback{this};
    QLabel* m_title;
    QLabel* m_percent;
    QLabel* m_remaining;
    QProgressBar* m_bar;
    CButtonPlus* m_abort;
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_startMs{0};
    std::atomic<std::uint64_t> m_lastRefreshMs{0};
    std::atomic<bool> m_allWritten{false};
    std::mutex m_mutex;
    std::string m_titleText;
};

class CPreviewLoadingDlg : public CSingleFileDlg {
    Q_OBJECT
public:
    CPreviewLoadingDlg(IStorageDevice* device, CFileNode* node, const std::string& target);

protected:
    // A preview asked for while another one is being written ends with 2 at once: the writer's
    // pump would otherwise let a second extraction start inside the first.
    void DoWork() override;
};

class CRBClickRecoverFileDlg : public CSingleFileDlg {
    Q_OBJECT
public:
    CRBClickRecoverFileDlg(IStorageDevice* device, CFileNode* node, const std::string& target);
};
