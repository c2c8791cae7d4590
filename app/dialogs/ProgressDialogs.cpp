/*
 * Shows how far a long job has got and lets the user cancel it. A job calls Begin to set the range
 * and start time, then reports positions, which are kept as plain numbers until a Refresh slot
 * turns them into bar values and clock texts. Tree builds and the lost-partition search redraw on
 * a timer, while the complete scan posts throttled refreshes and runs its clock on a timer of its
 * own. Cancel, the keys and the close box all lead to OnCancel, which asks a question; a yes sets
 * a shared flag that the job reads at its next Poll or IsCancelled.
 */
#include "app/dialogs/ProgressDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialogs/DetailToggle.h"
#include "app/dialogs/DialogPlacement.h"
#include "app/dialogs/WizardPrompter.h"
#include "platform/Log.h"
#include "ui/controls/ButtonPlus.h"

namespace {

constexpr const char* kCalculating = "Calculating...";

// A throttle on one process-wide stamp: the first call in the process takes the stamp and is
// swallowed; later calls pass when more than intervalMs went by since the last call that passed.
class ProcessThrottle {
public:
    // With an interval of 300 and a stamp of 1000, a call at 1300 is swallowed and one at 1301
    // passes and becomes the new stamp.
    explicit ProcessThrottle(std::uint64_t intervalMs) : m_interval(intervalMs) {}
    bool Pass() {
        const std::uint64_t now = progress::NowMs();
        // The clock is read before the lock is taken; the test and the new stamp stay under one
        // lock, so two threads cannot both pass on the same stamp.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_taken) {
            m_taken = true;
            m_stamp = now;
            return false;
        }
        if (now < m_stamp + m_interval + 1) return false;
        m_stamp = now;
        return true;
    }

private:
    std::uint64_t m_interval;
    std::mutex m_mutex;
    bool m_taken = false;
    std::uint64_t m_stamp = 0;
};

// Positions and statistics have separate stamps, so a position report does not use up the turn of
// a statistics report. Both stamps outlive the dialogs, and the next dialog carries on from them.
ProcessThrottle g_scanPositionThrottle(300);
ProcessThrottle g_scanStatisticsThrottle(300);

// The object name is more than a tag: CounterLabel finds its label by it, so a counter's name must
// stay the decimal text of its id.
QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

// Makes the bar and Cancel as children of the dialog but lays nothing out; each derived
// constructor puts them into its own layout.
CProgressDialogBase::CProgressDialogBase(const QString& title)
    : QDialog(nullptr), m_bar(new QProgressBar(this)), m_cancel(new CButtonPlus(339, 338, 337, 340, this)) {
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0xDC, 0xF2, 0xFF));
    setPalette(look);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: #F2F7FA; border: 1px solid #9AB; }"
                                        "QProgressBar::chunk { background: #61B9E4; }"));
    m_bar->setObjectName(QStringLiteral("bar"));
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setText(QStringLiteral("Cancel"));
    // The lambda calls the virtual OnCancel at click time, when the derived dialog is complete, so
    // the derived version runs.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

// The dialog is placed before it is shown, so it does not appear elsewhere and then jump. show()
// returns at once, unlike exec(), and the caller goes on with its work.
void CProgressDialogBase::ShowOverMainWindow() {
    PlaceOverMainWindow(this);
    show();
    raise();
}

// Writes widgets, so it belongs on the user-interface thread. Disabling the button also silences
// the keys and the close box, which both test isEnabled(). No code in these classes clears the
// flag again, so a cancelled dialog stays cancelled even after another Begin.
void CProgressDialogBase::MarkCancelled() {
    m_cancelled.store(true);
    m_cancel->setEnabled(false);
    setWindowTitle(QStringLiteral("Cancelling..."));
}

// Compares with the thread this object lives in, which is the one that may touch its widgets.
bool CProgressDialogBase::OnUiThread() const { return QThread::currentThread() == thread(); }

void CProgressDialogBase::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // As Space: only a focused Cancel reacts.
            if (m_cancel->hasFocus() && m_cancel->isEnabled() && m_cancel->isVisible()) m_cancel->click();
            // Accepted even when nothing was pressed: passed on to QDialog, Enter could click a
            // default button and Escape would call reject().
            event->accept();
            return;
        default: QDialog::keyPressEvent(event);
    }
}

void CProgressDialogBase::closeEvent(QCloseEvent* event) {
    // The window stays open whatever the answer; the owner hides it when the job ends. A hidden or
    // disabled Cancel means there is nothing to ask.
    event->ignore();
    if (m_cancel->isEnabled() && m_cancel->isVisible()) OnCancel();
}

// ---- tree builds

void CDIRBuildCallback::Begin(const char* text, int total) { m_pDialog->Begin(text, total); }
// The forwarders run on the caller's thread and add no locking; the dialog's methods sort out
// which thread they are on and supply the -1 or 0 that is passed back.
int CDIRBuildCallback::StepBy(int n) { return m_pDialog->StepBy(n); }
int CDIRBuildCallback::SetPos(int pos) { return m_pDialog->SetPos(pos); }
int CDIRBuildCallback::End() { return m_pDialog->End(); }
int CDIRBuildCallback::Poll() { return m_pDialog->Poll(); }

CBuildDirectoryDlg::CBuildDirectoryDlg()
    : CProgressDialogBase(QStringLiteral("Building directory")),
      m_caption(NamedLabel(QStringLiteral("1015"), QString(), this)),
      m_elapsed(NamedLabel(QStringLiteral("1204"), QStringLiteral("00:00:00"), this)) {
    setObjectName(QStringLiteral("CBuildDirectoryDlg"));
    m_caption->setMinimumWidth(300);
    // A range of 0 to 0 would make QProgressBar show its moving busy indicator, so an empty bar is
    // 0 of 1.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addWidget(NamedLabel(QStringLiteral("1205"), QStringLiteral("Elapsed Time:"), this));
    row->addWidget(m_elapsed);
    row->addStretch(1);
    row->addWidget(m_cancel);
    layout->addLayout(row);
    // The worker only counts; the bar and the clock follow on this timer.
    auto* timer = new QTimer(this);
    timer->setInterval(250);
    connect(timer, &QTimer::timeout, this, &CBuildDirectoryDlg::Refresh);
    timer->start();
}

// Changes a widget, so call it on the user-interface thread. The flag stops OnCancel itself, and
// the hidden button stops the keys and the close box.
void CBuildDirectoryDlg::SetIgnoreCancel(bool ignore) {
    m_ignoreCancel.store(ignore);
    m_cancel->setVisible(!ignore);
}

// Starts a step: the caption, total, position and start time are all replaced, so the elapsed time
// counts from the latest Begin. A null text becomes an empty caption and a negative total becomes
// 0.
void CBuildDirectoryDlg::Begin(const char* text, int total) {
    if (OnUiThread() && !m_ignoreCancel.load()) SetIgnoreCancel(true);  // saving or restoring a state
    m_startMs.store(progress::NowMs());
    {
        // The caption is a string and cannot be atomic, so the lock keeps Refresh from reading it
        // while a worker replaces it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_captionText = text != nullptr ? text : "";
    }
    m_total.store(total > 0 ? total : 0);
    m_position.store(0);
    m_barPosition.store(0);
    LogInfo("%s", text != nullptr ? text : "");
    // Counts as a refresh, so Poll's own redraw waits until more than 500 ms after this point.
    m_lastRefreshMs = m_startMs.load();
    // On the user-interface thread the caption changes before Begin returns. A worker must not
    // touch widgets, so it leaves the call in the dialog's event queue.
    if (OnUiThread()) Refresh();
    else QMetaObject::invokeMethod(this, &CBuildDirectoryDlg::Refresh, Qt::QueuedConnection);
    Poll();
}

// Moves the bar by n. Nothing is clamped here; Refresh limits the value to the total.
int CBuildDirectoryDlg::StepBy(int n) {
    m_position.fetch_add(n);
    m_barPosition.fetch_add(n);
    return Poll();
}

int CBuildDirectoryDlg::SetPos(int pos) {
    m_position.fetch_add(1);
    // An absolute position replaces whatever StepBy had added up.
    m_barPosition.store(pos);
    return Poll();
}

// Ends the step by setting the total to 0, which Refresh draws as a full bar, even if the steps
// fell short of the total.
int CBuildDirectoryDlg::End() {
    m_barPosition.store(m_total.load());
    m_total.store(0);
    m_position.store(0);
    if (OnUiThread()) Refresh();
    else QMetaObject::invokeMethod(this, &CBuildDirectoryDlg::Refresh, Qt::QueuedConnection);
    return Poll();
}

int CBuildDirectoryDlg::Poll() {
    // Once cancelled, the answer is -1 without turning the event loop again.
    if (m_cancelled.load()) return -1;
    if (OnUiThread()) {
        // Restoring a state: the build runs on this thread, so it turns the loop itself.
        const std::uint64_t now = progress::NowMs();
        // At most one redraw per half second from here: after a refresh at 1000, a Poll at 1500
        // does not redraw and one at 1501 does.
        if (now > m_lastRefreshMs.load() + 500) {
            m_lastRefreshMs = now;
            Refresh();
        }
        QCoreApplication::processEvents();
    }
    // The flag is read a second time because the events just processed may have included the
    // user's yes; the build then hears of it in this same call.
    return m_cancelled.load() ? -1 : 0;
}

void CBuildDirectoryDlg::Refresh() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_caption->setText(QString::fromUtf8(m_captionText.c_str()));
    }
    const int total = m_total.load();
    if (total > 0) {
        if (m_bar->maximum() != total) m_bar->setRange(0, total);
        // Keeps the value inside the range: with a total of 100, a position of 130 shows 100 and
        // one of -5 shows 0.
        m_bar->setValue(std::min(std::max(m_barPosition.load(), 0), total));
    } else {
        // No total to measure against, as after End: the bar is filled at whatever range it has.
        m_bar->setValue(m_bar->maximum());
    }
    const std::uint64_t start = m_startMs.load();
    const std::uint64_t now = progress::NowMs();
    // A clock that reads earlier than the start gives 0 instead of wrapping the unsigned
    // difference.
    m_elapsed->setText(QString::fromStdString(progress::FormatClock(now > start ? now - start : 0)));
}

void CBuildDirectoryDlg::OnCancel() {
    // m_asking drops a second request that arrives while the question is still open. A worker
    // keeps getting 0 from Poll until the answer is yes.
    if (m_ignoreCancel.load() || m_cancelled.load() || m_asking) return;
    m_asking = true;
    if (AskWizardQuestion(QStringLiteral("Abort Building?"), QString::fromLatin1(kPromptCaption)) == PROMPT_ANSWER_YES)
        MarkCancelled();
    m_asking = false;
}

// ---- complete scans

CIntelligentSearchingDialog::CIntelligentSearchingDialog()
    : CProgressDialogBase(QStringLiteral("Intelligent Searching")),
      m_elapsed(NamedLabel(QStringLiteral("1009"), QStringLiteral("0:0:0"), this)),
      m_remaining(NamedLabel(QStringLiteral("1010"), QString::fromLatin1(kCalculating), this)),
      m_clockTimer(new QTimer(this)),
      m_counters(new QWidget(this)),
      m_details(new CDetailToggle(this, {m_counters})) {
    setObjectName(QStringLiteral("CIntelligentSearchingDialog"));
    // The counters of the scan: collapsed away, as the dialog opens without its details.
    auto* counters = new QGridLayout(m_counters);
    // The rows stand in display order, not id order (1008 and 1007 come before 1005). The id alone
    // ties a row to its value in Refresh, so rows can move but ids must match there.
    const struct {
        int id;
        const char* label;
    } rows[] = {{1001, "Partition Tables"}, {1002, "FAT Boot Records"},  {1003, "FAT Folders"},
                {1004, "FAT Folder Parts"}, {1008, "NTFS Boot Records"}, {1007, "NTFS File Records"},
                {1005, "Files Identified"}, {1006, "Total Files Found"}};
    int line = 0;
    for (const auto& r : rows) {
        counters->addWidget(new QLabel(QString::fromLatin1(r.label), m_counters), line, 0);
        counters->addWidget(NamedLabel(QString::number(r.id), QStringLiteral("0"), m_counters), line, 1);
        ++line;
    }
    // Both toggles are hidden and the details collapsed: the bar and Cancel sit right below the
    // times.
    m_details->SetButtonsOffered(false);
    m_details->SetExpanded(false);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    // Ties the dialog's size to its layout, so it shrinks to fit the collapsed counters and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout;
    grid->addWidget(NamedLabel(QStringLiteral("1013"), QStringLiteral("Elapsed Time:"), this), 0, 0);
    grid->addWidget(m_elapsed, 0, 1);
    grid->addWidget(NamedLabel(QStringLiteral("1014"), QStringLiteral("Remaining Time:"), this), 1, 0);
    grid->addWidget(m_remaining, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(m_counters);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addWidget(m_details->ShowButton());
    row->addWidget(m_details->HideButton());
    row->addStretch(1);
    row->addWidget(m_cancel);
    layout->addLayout(row);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &CIntelligentSearchingDialog::OnClockTick);
    m_clockTimer->start();
}

// Counts its own timer ticks from construction on and does not read NowMs; 3725 ticks show as
// 1:2:5.
void CIntelligentSearchingDialog::OnClockTick() {
    ++m_clockSeconds;
    m_elapsed->setText(QString::fromStdString(progress::FormatClockShort(m_clockSeconds * 1000)));
}

// Scales the range to at most 1000 bar steps, so the cast to int cannot overflow. A range of 0 to
// 2500000 gives the divisor 10000 and a bar maximum of 250. An end at or before first gives a
// maximum of 0.
void CIntelligentSearchingDialog::Begin(u64 first, u64 end) {
    const std::uint64_t divisor = progress::ScaleProgressRange(first, end);
    const std::uint64_t span = end > first ? (end - first) / divisor : 0;
    m_divisor.store(divisor);
    m_barMaximum.store(static_cast<int>(span));
    m_barPosition.store(0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clears the old estimate together with its range and start time under one lock, so SetPos
        // cannot work with half of each.
        m_estimate = {};
        m_estimate.range = static_cast<int>(span);
        m_estimate.startMs = progress::NowMs();
    }
    QMetaObject::invokeMethod(this, &CIntelligentSearchingDialog::Refresh, Qt::QueuedConnection);
}

void CIntelligentSearchingDialog::SetPos(u64 step) {
    // A swallowed report stores nothing; the bar and the estimate move only with the reports that
    // pass.
    if (!g_scanPositionThrottle.Pass()) return;
    // The divisor starts at 1 and ScaleProgressRange returns at least 1, so this cannot divide by
    // zero, even before Begin.
    const std::uint64_t position = step / m_divisor.load();
    const int maximum = m_barMaximum.load();
    const int shown = position > static_cast<std::uint64_t>(maximum) ? maximum : static_cast<int>(position);
    m_barPosition.store(shown);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_estimate.Update(shown, progress::NowMs());
        // The first estimate must reach one second to replace the waiting text. After that the
        // time stays on display, so it can run down to 0:0:0 without falling back to
        // "Calculating...".
        if (m_estimate.remainingMs >= 1000 || m_estimateShown) {
            m_estimateShown = true;
            m_remainingText = progress::FormatClockShort(m_estimate.remainingMs);
        } else {
            m_remainingText = kCalculating;
        }
    }
    QMetaObject::invokeMethod(this, &CIntelligentSearchingDialog::Refresh, Qt::QueuedConnection);
}

void CIntelligentSearchingDialog::PumpMessages() {
    // Off the user-interface thread this does nothing, as the dialog's events are handled by its
    // own thread.
    if (OnUiThread()) QCoreApplication::processEvents();
}

void CIntelligentSearchingDialog::GetStatistics(SearchStatistics* out) {
    // The whole structure is copied under the lock, so the caller does not get a mix of two
    // updates.
    std::lock_guard<std::mutex> lock(m_mutex);
    *out = m_statistics;
}

void CIntelligentSearchingDialog::SetStatistics(const SearchStatistics* in) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statistics = *in;
    }
    // The numbers are already stored, so a swallowed call only delays their display until the next
    // refresh from here or from SetPos.
    if (g_scanStatisticsThrottle.Pass())
        QMetaObject::invokeMethod(this, &CIntelligentSearchingDialog::Refresh, Qt::QueuedConnection);
}

void CIntelligentSearchingDialog::Refresh() {
    const int maximum = m_barMaximum.load();
    // At least 1, because a maximum of 0 would turn the bar into a busy indicator.
    if (m_bar->maximum() != std::max(maximum, 1)) m_bar->setRange(0, std::max(maximum, 1));
    m_bar->setValue(std::min(m_barPosition.load(), std::max(maximum, 1)));
    // Held to the end, as the remaining text and the statistics are both written by callbacks; a
    // callback that needs the lock waits while the labels are set.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_remaining->setText(QString::fromStdString(m_remainingText));
    const std::pair<int, u64> counts[] = {
        {1001, m_statistics.PartitionTables}, {1002, m_statistics.FATBootRecords},
        {1003, m_statistics.FATFolders},      {1004, m_statistics.FATFolderParts},
        {1008, m_statistics.NTFSBootRecords}, {1007, m_statistics.NTFSFileRecords},
        {1005, m_statistics.FilesIdentified}, {1006, m_statistics.TotalFilesFound},
    };
    // A counter whose label is not found is skipped.
    for (const auto& [id, value] : counts)
        if (QLabel* label = CounterLabel(id)) label->setText(QString::number(value));
}

QLabel* CIntelligentSearchingDialog::CounterLabel(int id) const {
    return m_counters->findChild<QLabel*>(QString::number(id));
}

void CIntelligentSearchingDialog::OnCancel() {
    if (m_cancelled.load()) return;
    if (AskWizardQuestion(QStringLiteral("Do you want to stop the searching?"), QStringLiteral("Searching")) ==
        PROMPT_ANSWER_YES)
        MarkCancelled();
}

// ---- lost-partition search

CLostPartitionSearchingDialog::CLostPartitionSearchingDialog()
    : CProgressDialogBase(QStringLiteral("Quick Partition Searching")),
      m_elapsed(NamedLabel(QStringLiteral("1177"), QStringLiteral("00:00:00"), this)),
      m_remaining(NamedLabel(QStringLiteral("1178"), QString::fromLatin1(kCalculating), this)),
      m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("CLostPartitionSearchingDialog"));
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(NamedLabel(QStringLiteral("1179"), QStringLiteral("Elapsed Time:"), this), 0, 0);
    grid->addWidget(m_elapsed, 0, 1);
    grid->addWidget(NamedLabel(QStringLiteral("1180"), QStringLiteral("Remaining Time:"), this), 1, 0);
    grid->addWidget(m_remaining, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    layout->addLayout(row);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &CLostPartitionSearchingDialog::Refresh);
    m_timer->start();
}

// Records still in the list were not taken, so this dialog must release what they hold.
CLostPartitionSearchingDialog::~CLostPartitionSearchingDialog() { FreeLostPartitions(m_found); }

void CLostPartitionSearchingDialog::PumpMessages() {
    if (OnUiThread()) QCoreApplication::processEvents();
}

void CLostPartitionSearchingDialog::Begin(u64 first, u64 end) {
    m_first.store(first);
    m_end.store(end);
    m_divisor.store(progress::ScaleProgressRange(first, end));
    m_ticks.store(0);
    m_startMs.store(progress::NowMs());
    // Set after the start time, so a Refresh that sees it true also reads a real start time.
    m_begun.store(true);
    QMetaObject::invokeMethod(this, &CLostPartitionSearchingDialog::Refresh, Qt::QueuedConnection);
}

void CLostPartitionSearchingDialog::AddFoundPartition(const LostPartitionRecord* record) {
    if (record == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_found.push_back(*record);
}

// Appends to out and keeps what it already held. Clearing the list hands the records over: the
// destructor would otherwise release them a second time.
void CLostPartitionSearchingDialog::TakeFoundPartitions(std::vector<LostPartitionRecord>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    out.insert(out.end(), m_found.begin(), m_found.end());
    m_found.clear();
}

void CLostPartitionSearchingDialog::Refresh() {
    const std::uint64_t first = m_first.load();
    const std::uint64_t end = m_end.load();
    const std::uint64_t divisor = m_divisor.load();
    const std::uint64_t span = end > first ? end - first : 0;
    const std::uint64_t ticks = m_ticks.load();
    // The divisor keeps this at 1000 or less, and the lower limit of 1 avoids the busy indicator
    // for an empty range.
    const int maximum = static_cast<int>(std::max<std::uint64_t>(span / divisor, 1));
    if (m_bar->maximum() != maximum) m_bar->setRange(0, maximum);
    m_bar->setValue(static_cast<int>(std::min<std::uint64_t>(ticks / divisor, static_cast<std::uint64_t>(maximum))));
    // Without a Begin there is no start time, so both time labels keep their first texts.
    if (!m_begun.load()) return;
    const std::uint64_t start = m_startMs.load();
    const std::uint64_t now = progress::NowMs();
    const std::uint64_t elapsed = now > start ? now - start : 0;
    m_elapsed->setText(QString::fromStdString(progress::FormatClock(elapsed)));
    // While the question is open the remaining time stands still; the bar and the elapsed time go
    // on.
    if (m_asking) return;
    // The first five seconds, or no ticks at all, give too little to estimate from.
    if (elapsed < 5000 || ticks == 0) {
        m_remaining->setText(QString::fromLatin1(kCalculating));
    } else {
        // Ticks can run past the span, and RemainingSeconds answers 0 for that, so they are cut to
        // it. With a span of 1000, 250 ticks and 10000 ms, the result is 31 seconds, shown as
        // 00:00:31.
        const std::uint64_t seconds = progress::RemainingSeconds(span, std::min(ticks, span), elapsed);
        m_remaining->setText(QString::fromStdString(progress::FormatClock(seconds * 1000)));
    }
}

void CLostPartitionSearchingDialog::OnCancel() {
    // As in the build dialog, a request that arrives during the question is dropped; m_asking also
    // tells Refresh to hold the estimate.
    if (m_cancelled.load() || m_asking) return;
    m_asking = true;
    if (AskWizardQuestion(QStringLiteral("Do you want to stop searching?"), QString::fromLatin1(kPromptCaption)) ==
        PROMPT_ANSWER_YES)
        MarkCancelled();
    m_asking = false;
}
