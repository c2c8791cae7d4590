// The progress dialogs of tree builds, complete scans and the lost-partition search. The engine
// calls their callbacks on its worker: a callback only stores numbers and texts (atomics, or
// under a mutex) and posts a queued refresh; every widget is written on the user-interface thread.
// When a callback runs on the user-interface thread itself (restoring a saved state), it refreshes
// at once and lets the event loop turn.
//
// The dialogs have no parent, so the disabled main window does not disable them; they are put
// over it. Enter and Escape never close them (on a focused Cancel they press it), and the close
// box asks what Cancel asks.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialogs/ProgressMath.h"
#include "filesystems/FileNode.h"
#include "scan/IntelligentSearchController.h"
#include "scan/LostPartitionSearch.h"
#include "ui/controls/ButtonPlus.h"

class CDetailToggle;
class QLabel;
class QProgressBar;
class QTimer;

// The common frame: bar colours, the Cancel button, the keys and the close box.
class CProgressDialogBase : public QDialog {
    Q_OBJECT
public:
    CButtonPlus* CancelButton() const { return m_cancel; }
    QProgressBar* Bar() const { return m_bar; }
    bool Cancelled() const { return m_cancelled.load(); }
    // Puts the dialog over the main window and shows it.
    void ShowOverMainWindow();

protected:
    explicit CProgressDialogBase(const QString& title);
    // What Cancel does: usually a question, then the cancelled flag.
    virtual void OnCancel() = 0;
    // Sets the flag, disables Cancel and says "Cancelling..." in the title.
    void MarkCancelled();
    bool OnUiThread() const;

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

    QProgressBar* m_bar;
    CButtonPlus* m_cancel;
    std::atomic<bool> m_cancelled{false};
};

class CBuildDirectoryDlg;

// The build callback: every call answers -1 once the user confirmed Cancel, else 0.
class CDIRBuildCallback : public IDIRBuildCallback {
public:
    explicit CDIRBuildCallback(CBuildDirectoryDlg* dialog) : m_pDialog(dialog) {}
    void Begin(const char* text, int total) override;
    int StepBy(int n) override;
    int SetPos(int pos) override;
    int End() override;
    int Poll() override;

private:
    CBuildDirectoryDlg* m_pDialog;
};

// "Building directory": the caption of the step, its bar and the elapsed time.
class CBuildDirectoryDlg : public CProgressDialogBase {
    Q_OBJECT
public:
    CBuildDirectoryDlg();
    IDIRBuildCallback* Callback() { return &m_callback; }
    // While a saved state is written or read Cancel is hidden and does nothing.
    void SetIgnoreCancel(bool ignore);
    QLabel* CaptionLabel() const { return m_caption; }
    QLabel* ElapsedLabel() const { return m_elapsed; }

    // The callback's work, on any thread.
    void Begin(const char* text, int total);
    int StepBy(int n);
    int SetPos(int pos);
    int End();
    int Poll();

public slots:
    // Writes the stored state into the widgets.
    void Refresh();

protected:
    void OnCancel() override;

private:
    CDIRBuildCallback m_callback{this};
    QLabel* m_caption;
    QLabel* m_elapsed;
    std::mutex m_mutex;
    std::string m_captionText;
    std::atomic<int> m_total{0};
    std::atomic<int> m_position{0};
    std::atomic<int> m_barPosition{0};
    std::atomic<std::uint64_t> m_startMs{0};
    std::atomic<bool> m_ignoreCancel{false};
    std::atomic<std::uint64_t> m_lastRefreshMs{0};  // the last refresh of a build on this thread
    bool m_asking = false;
};

// "Intelligent Searching": the complete scan's bar, clock and estimate.
class CIntelligentSearchingDialog : public CProgressDialogBase, public IIntelligentSearchCallback {
    Q_OBJECT
public:
    CIntelligentSearchingDialog();

    void SetPos(u64 step) override;
    void Begin(u64 first, u64 end) override;
    int IsCancelled() override { return m_cancelled.load() ? 1 : 0; }
    void PumpMessages() override;
    void GetStatistics(SearchStatistics* out) override;
    void SetStatistics(const SearchStatistics* in) override;

    QLabel* RemainingLabel() const { return m_remaining; }
    QLabel* ElapsedLabel() const { return m_elapsed; }
    QTimer* ClockTimer() const { return m_clockTimer; }
    // The counter with this control id (1001 to 1008); they are kept up to date but not shown.
    QLabel* CounterLabel(int id) const;
    QWidget* CounterArea() const { return m_counters; }
    // The two detail toggles; the dialog offers neither, so the counters stay collapsed.
    CDetailToggle* Details() const { return m_details; }

public slots:
    void Refresh();

protected:
    void OnCancel() override;

private:
    void OnClockTick();

    QLabel* m_elapsed;
    QLabel* m_remaining;
    QTimer* m_clockTimer;
    QWidget* m_counters;
    CDetailToggle* m_details;
    std::mutex m_mutex;
    SearchStatistics m_statistics{};
    progress::ProgressTimeEstimate m_estimate;
    std::string m_remainingText = "Calculating...";
    bool m_estimateShown = false;
    std::atomic<std::uint64_t> m_divisor{1};
    std::atomic<int> m_barMaximum{0};
    std::atomic<int> m_barPosition{0};
    std::uint64_t m_clockSeconds = 0;
};

// "Quick Partition Searching": the bar shows the tick counter; a 300 ms timer redraws it with
// the elapsed and remaining times. It keeps copies of the partitions found until they are taken
// and frees the window devices of those never taken.
class CLostPartitionSearchingDialog : public CProgressDialogBase, public IPartitionSearchCallback {
    Q_OBJECT
public:
    CLostPartitionSearchingDialog();
    ~CLostPartitionSearchingDialog() override;

    void PumpMessages() override;
    void Tick() override { m_ticks.fetch_add(1); }
    int IsCancelled() override { return m_cancelled.load() ? 1 : 0; }
    void SetStep(u64) override {}
    void StepIt() override { m_ticks.fetch_add(1); }
    void Begin(u64 first, u64 end) override;
    void SetPos(u64) override {}
    void AddFoundPartition(const LostPartitionRecord* record) override;

    void TakeFoundPartitions(std::vector<LostPartitionRecord>& out);
    QLabel* RemainingLabel() const { return m_remaining; }
    QLabel* ElapsedLabel() const { return m_elapsed; }
    QTimer* RedrawTimer() const { return m_timer; }

public slots:
    void Refresh();

protected:
    void OnCancel() override;

private:
    QLabel* m_elapsed;
    QLabel* m_remaining;
    QTimer* m_timer;
    std::mutex m_mutex;
    std::vector<LostPartitionRecord> m_found;
    std::atomic<std::uint64_t> m_startMs{0};
    std::atomic<std::uint64_t> m_first{0};
    std::atomic<std::uint64_t> m_end{0};
    std::atomic<std::uint64_t> m_divisor{1};
    std::atomic<std::uint64_t> m_ticks{0};
    std::atomic<bool> m_begun{false};
    bool m_asking = false;
};
