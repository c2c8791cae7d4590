/*
 * Drives one recovery run from a modal window. Run stores the job and enters the event loop; a
 * posted call then starts DoWork, which passes the checked trees to RecoverFolder one after
 * another and ends the loop. The writer reports through CFileRecoverCallback to the On... methods,
 * which change atomics, or the file name under m_mutex, and answer 0 to go on or -1 once the user
 * has cancelled. Refresh turns that shared state into label texts and a bar position, so widgets
 * are touched on the dialog's own thread only.
 */
#include "app/dialogs/RecoveringDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialogs/DetailToggle.h"
#include "app/dialogs/DialogPlacement.h"
#include "app/dialogs/WizardPrompter.h"
#include "filesystems/FileNode.h"
#include "ui/controls/ButtonPlus.h"

int CFileRecoverCallback::Begin(int fileCount, u64 totalBytes) { return m_pDialog->OnBegin(fileCount, totalBytes); }
int CFileRecoverCallback::AddFiles(int n) { return m_pDialog->OnAddFiles(n); }
int CFileRecoverCallback::AddBytes(u64 n) { return m_pDialog->OnAddBytes(n); }
int CFileRecoverCallback::SubtractBytes(u32 n) { return m_pDialog->OnSubtractBytes(n); }
int CFileRecoverCallback::SetCurrentFile(const char* name) { return m_pDialog->OnSetCurrentFile(name); }
// Carries no progress: it changes nothing and just lets the writer learn whether a cancel has come
// in.
int CFileRecoverCallback::Poll() { return m_pDialog->Answer(); }

namespace {
constexpr const char* kCalculating = "Calculating...";
}

CRecoveringDlg::CRecoveringDlg()
    : QDialog(nullptr), m_bar(new QProgressBar(this)), m_cancel(new CButtonPlus(339, 338, 337, 340, this)) {
    setObjectName(QStringLiteral("CRecoveringDlg"));
    setWindowTitle(QStringLiteral("Recovering"));
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0xDC, 0xF2, 0xFF));
    setPalette(look);
    m_bar->setObjectName(QStringLiteral("1016"));
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(340);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: #F2F7FA; border: 1px solid #9AB; }"
                                        "QProgressBar::chunk { background: #61B9E4; }"));
    // A range of 0 to 1 at value 0 draws an empty bar; Qt would show a range of 0 to 0 as a moving
    // busy indicator.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setText(QStringLiteral("Cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &CRecoveringDlg::OnCancel);

    struct Row {
        const char* label;
        const char* id;
        const char* text;
    };
    // The details: counts and sizes above the times, the current file below them.
    auto* counts = new QWidget(this);
    auto* countGrid = new QGridLayout(counts);
    countGrid->setContentsMargins(0, 0, 0, 0);
    auto* times = new QGridLayout;
    // Each row's id becomes the object name of its value label, and Label() finds the label by
    // that name later. The lambda serves two grids because the counts live in a widget of their
    // own, which the details toggle takes, while the times stay outside it.
    const auto addRows = [this](QGridLayout* grid, QWidget* owner, std::initializer_list<Row> rows) {
        int row = 0;
        for (const Row& r : rows) {
            grid->addWidget(new QLabel(QString::fromLatin1(r.label), owner), row, 0);
            auto* value = new QLabel(QString::fromLatin1(r.text), owner);
            value->setObjectName(QString::fromLatin1(r.id));
            grid->addWidget(value, row, 1);
            ++row;
        }
        grid->setColumnStretch(1, 1);
        grid->setColumnMinimumWidth(0, 140);
    };
    addRows(countGrid, counts,
            {{"Selected Files:", "1007", "0"},
             {"Recovered Files:", "1006", "0"},
             {"Total Data Size:", "1009", "0 Byte"},
             {"Recovered Data Size:", "1008", "0 Byte"}});
    addRows(times, this, {{"Elapsed Time:", "1011", "00:00:00"}, {"Remaining Time:", "1010", kCalculating}});
    auto* current = new QLabel(this);
    current->setObjectName(QStringLiteral("1012"));
    current->setMinimumWidth(340);
    current->setMaximumWidth(420);
    m_details = new CDetailToggle(this, {counts, current});
    auto* layout = new QVBoxLayout(this);
    // With a fixed size the window follows its layout's size hint, so it shrinks and grows as the
    // details are hidden and shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(counts);
    layout->addLayout(times);
    layout->addWidget(current);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_details->ShowButton());
    buttons->addWidget(m_details->HideButton());
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    m_details->SetExpanded(true);
}

// findChild gives null for an unknown name and Refresh uses the result unchecked, so the ids there
// must match the object names set in the constructor.
QLabel* CRecoveringDlg::Label(const char* id) const { return findChild<QLabel*>(QString::fromLatin1(id)); }

void CRecoveringDlg::Run(IFileView* selection, IStorageDevice* source, const std::string& destination) {
    m_pSelection = selection;
    m_pSource = source;
    m_destination = destination;
    PlaceOverMainWindow(this);
    // exec() blocks until the dialog ends, so the work has to be posted first; the zero timer
    // fires once the loop is turning.
    QTimer::singleShot(0, this, &CRecoveringDlg::DoWork);
    exec();
}

void CRecoveringDlg::DoWork() {
    if (m_pSelection != nullptr) {
        NodeStatistics statistics;
        m_pSelection->GetStatistics(&statistics);
        // The bar counts in the units of m_range, not in bytes. Refresh converts with the same
        // m_range, so it must be set before the first refresh.
        m_range = progress::RecoveringBarRange(statistics.u64CheckedBytes);
        m_bar->setRange(0, m_range.maximum);
        m_bar->setValue(m_range.divisor == 0 ? 1 : 0);
        // Called here directly, before the first Refresh, so that the totals and the start time
        // are in place; with a start time of 0 the elapsed clock would show the whole of NowMs().
        m_callback.Begin(static_cast<int>(statistics.dwCheckedFiles), statistics.u64CheckedBytes);
        Refresh();
        for (CFileSystemNode* tree : m_pSelection->GetCheckedTrees()) {
            // Stops between trees; inside a tree the writer learns of the cancel from the
            // callback's -1. Paths of trees already finished stay in m_paths.
            if (m_cancelled.load()) break;
            RecoverFolderArgs args;
            // RecoverFolder does not return to the dialog's loop until the tree is done, so this
            // pump is what delivers queued refreshes and clicks on Cancel meanwhile.
            args.pump = [] { QCoreApplication::processEvents(); };
            std::string created;
            const int ran = RecoverFolder(&m_callback, m_pSource, tree, &args, m_destination.c_str(), &created);
            // A path is kept only if the walk returned nonzero and named a folder, while the
            // encrypted count is added whatever the result was.
            if (ran && !created.empty()) m_paths.push_back(created);
            m_encryptedRawFiles += args.dwEncryptedRawFiles;
        }
        Refresh();
    }
    // Reached with a null selection and after a cancel too, so callers of Run must look at the
    // counts and paths to learn what was written.
    done(1);
}

int CRecoveringDlg::OnBegin(int fileCount, u64 totalBytes) {
    m_fileCount.store(fileCount);
    m_total.store(totalBytes);
    const std::uint64_t now = progress::NowMs();
    m_startMs.store(now);
    m_lastRefreshMs.store(now);
    return Answer();
}

void CRecoveringDlg::MaybeRefresh() {
    const std::uint64_t now = progress::NowMs();
    std::uint64_t last = m_lastRefreshMs.load();
    // With a last refresh at 5000, a report at 6000 is dropped and one at 6001 goes on.
    if (now <= last + 1000) return;
    // If several threads get this far with the same old time, the exchange succeeds for one of
    // them and the others leave, so one refresh is posted for the interval.
    if (!m_lastRefreshMs.compare_exchange_strong(last, now)) return;
    QMetaObject::invokeMethod(this, &CRecoveringDlg::Refresh, Qt::QueuedConnection);
}

int CRecoveringDlg::OnAddFiles(int n) {
    m_recovered.fetch_add(n);
    MaybeRefresh();
    return Answer();
}

int CRecoveringDlg::OnAddBytes(u64 n) {
    m_written.fetch_add(n);
    MaybeRefresh();
    return Answer();
}

int CRecoveringDlg::OnSubtractBytes(u32 n) {
    std::uint64_t written = m_written.load();
    // Takes bytes back without going below zero: 100 written less 300 gives 0, where a plain
    // unsigned subtraction would wrap to a huge count. A failed exchange reloads written, so the
    // loop recomputes from the current value.
    while (!m_written.compare_exchange_weak(written, written >= n ? written - n : 0)) {
    }
    MaybeRefresh();
    return Answer();
}

int CRecoveringDlg::OnSetCurrentFile(const char* name) {
    {
        // Refresh reads this string on the user-interface thread, and a std::string cannot be an
        // atomic like the counts.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentFile = name != nullptr ? name : "";
    }
    MaybeRefresh();
    return Answer();
}

void CRecoveringDlg::Refresh() {
    const std::uint64_t written = m_written.load();
    const std::uint64_t total = m_total.load();
    m_bar->setValue(progress::RecoveringBarPosition(m_range, written));
    const std::uint64_t start = m_startMs.load();
    const std::uint64_t now = progress::NowMs();
    const std::uint64_t elapsed = now > start ? now - start : 0;
    Label("1011")->setText(QString::fromStdString(progress::FormatClock(elapsed)));
    // An estimate needs at least 5000 ms of run time and some bytes written; before that the label
    // says it is calculating. RemainingSeconds gives seconds and FormatClock takes milliseconds,
    // hence the factor of 1000.
    if (elapsed > 4999 && written > 0 && written < total)
        Label("1010")->setText(
            QString::fromStdString(progress::FormatClock(progress::RemainingSeconds(total, written, elapsed) * 1000)));
    else if (written >= total && total > 0)
        Label("1010")->setText(QStringLiteral("00:00:00"));
    else
        Label("1010")->setText(QString::fromLatin1(kCalculating));
    Label("1007")->setText(QString::number(m_fileCount.load()));
    Label("1006")->setText(QString::number(m_recovered.load()));
    Label("1008")->setText(QString::fromStdString(progress::FormatRecoverySize(written)));
    Label("1009")->setText(QString::fromStdString(progress::FormatRecoverySize(total)));
    std::lock_guard<std::mutex> lock(m_mutex);
    Label("1012")->setText(QString::fromUtf8(m_currentFile.c_str()));
}

void CRecoveringDlg::OnCancel() {
    // The question box runs its own event loop, in which another close or click could arrive;
    // m_asking keeps a second question from opening on top of the first.
    if (m_cancelled.load() || m_asking) return;
    m_asking = true;
    if (AskWizardQuestion(QStringLiteral("Quit recovering?"), QString::fromLatin1(kPromptCaption)) == PROMPT_ANSWER_YES) {
        // Only sets the flag: the window stays open under its new title until DoWork sees the
        // cancel and calls done.
        m_cancelled.store(true);
        setWindowTitle(QStringLiteral("Cancelling..."));
        m_cancel->setEnabled(false);
    }
    m_asking = false;
}

void CRecoveringDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Enter and Escape press Cancel only while it has the focus. Otherwise they are
            // swallowed, so QDialog's own handling of these keys does not run.
            if (m_cancel->hasFocus() && m_cancel->isEnabled()) m_cancel->click();
            event->accept();
            return;
        default: QDialog::keyPressEvent(event);
    }
}

void CRecoveringDlg::closeEvent(QCloseEvent* event) {
    // The window must not close while DoWork is still using it, so a close request is refused and
    // treated as a click on Cancel.
    event->ignore();
    if (m_cancel->isEnabled()) OnCancel();
}
