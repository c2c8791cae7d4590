// The modal "Recovering" dialog: once its event loop runs it writes every checked tree of the
// selection into the destination folder, through the writer's folder walk on a worker, and closes
// itself. The writer calls the adapter on its worker: the counts are atomics, the texts are made
// on the user-interface thread by a queued refresh at most once a second, and the writer's pump
// keeps the dialog's loop turning meanwhile.
#pragma once

#include <QDialog>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/controllers/WizardServices.h"
#include "app/dialogs/ProgressMath.h"
#include "filesystems/RecoveryWriter.h"
#include "ui/controls/ButtonPlus.h"

class CDetailToggle;
class QLabel;
class QProgressBar;
class CRecoveringDlg;

class CFileRecoverCallback : public IFileRecoverCallback {
public:
    explicit CFileRecoverCallback(CRecoveringDlg* dialog) : m_pDialog(dialog) {}
    virtual ~CFileRecoverCallback() = default;
    int Begin(int fileCount, u64 totalBytes) override;
    int AddFiles(int n) override;
    int AddBytes(u64 n) override;
    int SubtractBytes(u32 n) override;
    int SetCurrentFile(const char* name) override;
    int Poll() override;

private:
    CRecoveringDlg* m_pDialog;
};

class CRecoveringDlg : public QDialog, public IRecoveringDialog {
    Q_OBJECT
public:
    CRecoveringDlg();

    // Runs the dialog modally; it ends by itself with 1 whatever happened.
    void Run(IFileView* selection, IStorageDevice* source, const std::string& destination) override;
    int GetFileCount() override { return m_fileCount.load(); }
    int GetRecoveredCount() override { return m_recovered.load(); }
    std::vector<std::string> GetSavedPaths() override { return m_paths; }
    u32 GetEncryptedRawFiles() override { return m_encryptedRawFiles; }

    CButtonPlus* CancelButton() const { return m_cancel; }
    // 1167 hides the counts, sizes and current file, 1156 shows them again.
    CDetailToggle* Details() const { return m_details; }
    QProgressBar* Bar() const { return m_bar; }
    QLabel* Label(const char* id) const;
    bool Cancelled() const { return m_cancelled.load(); }

    // The callback's work, on the writer's worker.
    int OnBegin(int fileCount, u64 totalBytes);
    int OnAddFiles(int n);
    int OnAddBytes(u64 n);
    int OnSubtractBytes(u32 n);
    int OnSetCurrentFile(const char* name);
    int Answer() const { return m_cancelled.load() ? -1 : 0; }

public slots:
    void Refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    void DoWork();
    void OnCancel();
    // Posts a refresh when more than a second went by since the last one.
    void MaybeRefresh();

    IFileView* m_pSelection = nullptr;
    IStorageDevice* m_pSource = nullptr;
    std::string m_destination;
    CFileRecoverCallback m_callback{this};
    QProgressBar* m_bar;
    CButtonPlus* m_cancel;
    CDetailToggle* m_details = nullptr;
    std::atomic<int> m_fileCount{0};
    std::atomic<int> m_recovered{0};
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<std::uint64_t> m_startMs{0};
    std::atomic<std::uint64_t> m_lastRefreshMs{0};
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::string m_currentFile;
    progress::BarRange m_range;
    std::vector<std::string> m_paths;
    u32 m_encryptedRawFiles = 0;
    bool m_asking = false;
};
