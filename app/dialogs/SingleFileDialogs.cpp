/*
 * Writes one file node to a target path while a modal window shows the progress. Run posts DoWork
 * and blocks in exec; Write takes the size from the node, calls RecoverFile and turns its result
 * into the dialog's return code. CSingleFileCallback passes the writer's reports to the On...
 * methods, which keep them in atomics and, for the title, under m_mutex, and Refresh shows them.
 * The derived dialogs supply a Form with texts and two flags, and the preview one also guards
 * DoWork against nesting.
 */
#include "app/dialogs/SingleFileDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/controllers/WizardServices.h"
#include "app/dialogs/DialogPlacement.h"
#include "app/dialogs/ProgressMath.h"
#include "app/dialogs/WizardPrompter.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/controls/ButtonPlus.h"

// The count and size are ignored because Write has already stored the node's own size as the
// total.
int CSingleFileCallback::Begin(int, u64) { return m_pDialog->Answer(); }
// The number is dropped: with a single file, a report of a finished file means that everything is
// written.
int CSingleFileCallback::AddFiles(int) { return m_pDialog->OnAddFiles(); }
int CSingleFileCallback::AddBytes(u64 n) { return m_pDialog->OnAddBytes(n); }
int CSingleFileCallback::SubtractBytes(u32 n) { return m_pDialog->OnSubtractBytes(n); }
int CSingleFileCallback::SetCurrentFile(const char* name) { return m_pDialog->OnSetCurrentFile(name); }
int CSingleFileCallback::Poll() { return m_pDialog->Answer(); }

// The form keeps bare pointers, and failureMessage is read after the write, so its strings must
// outlive the dialog; the derived classes pass literals. m_titleText starts with the form's title
// because Refresh copies it into the label, which would otherwise go blank.
CSingleFileDlg::CSingleFileDlg(const Form& form, IStorageDevice* device, CFileNode* node, const std::string& target)
    : QDialog(nullptr),
      m_form(form),
      m_pDevice(device),
      m_pNode(node),
      m_target(target),
      m_title(new QLabel(QString::fromUtf8(form.titleText), this)),
      m_percent(new QLabel(QStringLiteral("0%"), this)),
      m_remaining(new QLabel(QStringLiteral("Calculating..."), this)),
      m_bar(new QProgressBar(this)),
      m_abort(new CButtonPlus(338, 339, 337, 340, this)),
      m_titleText(form.titleText) {
    setWindowTitle(QString::fromUtf8(form.windowTitle));
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0xDC, 0xF2, 0xFF));
    setPalette(look);
    m_title->setMinimumWidth(280);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: #F2F7FA; border: 1px solid #9AB; }"
                                        "QProgressBar::chunk { background: #61B9E4; }"));
    m_abort->setObjectName(QStringLiteral("2"));
    m_abort->setText(QStringLiteral("Abort"));
    connect(m_abort, &QAbstractButton::clicked, this, &CSingleFileDlg::OnAbort);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    auto* row = new QHBoxLayout;
    row->addWidget(m_percent);
    row->addStretch(1);
    row->addWidget(m_remaining);
    layout->addLayout(row);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_abort);
    layout->addLayout(buttons);
}

int CSingleFileDlg::Run() {
    PlaceOverMainWindow(this);
    // The call goes through the loop, after construction is complete, so the virtual DoWork of the
    // derived dialog runs.
    QTimer::singleShot(0, this, [this] { DoWork(); });
    return exec();
}

void CSingleFileDlg::DoWork() { Write(); }

void CSingleFileDlg::Write() {
    // Without a node or its properties there is no size or name to work with; this ends as not
    // written, with no message box.
    if (m_pNode == nullptr || m_pNode->m_pProperties == nullptr) {
        done(2);
        return;
    }
    m_total.store(m_pNode->m_pProperties->GetSize());
    const std::uint64_t now = progress::NowMs();
    m_startMs.store(now);
    m_lastRefreshMs.store(now);
    if (m_form.namesTheFile) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_titleText = m_pNode->m_pProperties->GetName() != nullptr ? m_pNode->m_pProperties->GetName() : "";
    }
    Refresh();
    RecoverFileArgs args;
    // Keeps the dialog's events moving while RecoverFile has not yet returned, so that the bar is
    // redrawn and Abort can be clicked.
    args.pump = [] { QCoreApplication::processEvents(); };
    RecoverFile(&m_callback, m_pDevice, m_pNode, &args, m_target.c_str(), 1);
    // An abort wins over a finished write: if the flag was set before this check, the result is 2
    // even when the writer reports success.
    if (args.nResult == RECOVER_OK && !m_cancelled.load()) {
        m_allWritten.store(true);
        // Called directly, since a queued refresh might not run before done closes the window; the
        // bar thus reaches 100.
        Refresh();
        done(1);
        return;
    }
    // Only RECOVER_FAILED brings up the message; an abort or another result code ends silently
    // with 2.
    if (args.nResult == RECOVER_FAILED && !m_cancelled.load()) {
        QtWizardPrompter prompter;
        prompter.MessageBox(nullptr, m_form.failureMessage, kPromptCaption,
                            PROMPT_OK | (m_form.exclamation ? PROMPT_ICON_EXCLAMATION : PROMPT_ICON_INFORMATION));
    }
    done(2);
}

void CSingleFileDlg::MaybeRefresh() {
    const std::uint64_t now = progress::NowMs();
    std::uint64_t last = m_lastRefreshMs.load();
    // With a last refresh at 2000, a report at 2500 is dropped and one at 2501 posts a refresh.
    if (now <= last + 500) return;
    if (!m_lastRefreshMs.compare_exchange_strong(last, now)) return;
    QMetaObject::invokeMethod(this, &CSingleFileDlg::Refresh, Qt::QueuedConnection);
}

int CSingleFileDlg::OnAddBytes(u64 n) {
    m_written.fetch_add(n);
    MaybeRefresh();
    return Answer();
}

int CSingleFileDlg::OnSubtractBytes(u32 n) {
    std::uint64_t written = m_written.load();
    // Stops at zero instead of wrapping: 50 written less 80 gives 0. After a failed exchange
    // written holds the current value and the subtraction is redone from it.
    while (!m_written.compare_exchange_weak(written, written >= n ? written - n : 0)) {
    }
    MaybeRefresh();
    return Answer();
}

int CSingleFileDlg::OnSetCurrentFile(const char* name) {
    if (m_form.namesTheFile) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_titleText = name != nullptr ? name : "";
    }
    MaybeRefresh();
    return Answer();
}

// Posts its refresh without the 500 ms limit, so the full bar is not held back. It returns 1
// whatever the cancel flag says; Write checks that flag itself afterwards.
int CSingleFileDlg::OnAddFiles() {
    m_allWritten.store(true);
    QMetaObject::invokeMethod(this, &CSingleFileDlg::Refresh, Qt::QueuedConnection);
    return 1;
}

void CSingleFileDlg::Refresh() {
    const std::uint64_t total = m_total.load();
    const std::uint64_t written = m_written.load();
    // The finished flag overrides the byte count, so the bar shows 100 even if the bytes reported
    // do not add up to the node's size.
    const int percent = m_allWritten.load() ? 100 : progress::PercentWritten(written, total);
    m_bar->setValue(percent);
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    const std::uint64_t start = m_startMs.load();
    const std::uint64_t now = progress::NowMs();
    const std::uint64_t elapsed = now > start ? now - start : 0;
    // At 499 ms the label still says it is calculating; from 500 ms on it shows an estimate.
    if (elapsed > 499)
        m_remaining->setText(
            QString::fromStdString(progress::FormatClock(progress::RemainingSeconds(total, written, elapsed) * 1000)));
    else
        m_remaining->setText(QStringLiteral("Calculating..."));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_title->setText(QString::fromUtf8(m_titleText.c_str()));
}

// Asks no question. The flag makes the next Answer() give the writer -1, and the window stays open
// until Write calls done.
void CSingleFileDlg::OnAbort() {
    m_cancelled.store(true);
    QCoreApplication::processEvents();
    setWindowTitle(QStringLiteral("Cancelling..."));
    m_abort->setEnabled(false);
}

void CSingleFileDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // The keys work through a focused, enabled Abort button or not at all; they never
            // reach QDialog.
            if (m_abort->hasFocus() && m_abort->isEnabled()) m_abort->click();
            event->accept();
            return;
        default: QDialog::keyPressEvent(event);
    }
}

void CSingleFileDlg::closeEvent(QCloseEvent* event) {
    // Closing is turned into an abort, because Write still needs the dialog until it calls done.
    // Once Abort is disabled, further close requests do nothing.
    event->ignore();
    if (m_abort->isEnabled()) OnAbort();
}

// The two false flags keep the title at "Loading file..." instead of the file's name and give the
// failure box the information icon.
CPreviewLoadingDlg::CPreviewLoadingDlg(IStorageDevice* device, CFileNode* node, const std::string& target)
    : CSingleFileDlg({"Loading...", "Loading file...", "Cannot preview this file.", false, false}, device, node,
                     target) {
    setObjectName(QStringLiteral("CPreviewLoadingDlg"));
}

void CPreviewLoadingDlg::DoWork() {
    // Shared by all preview dialogs. exchange returns the old value: the first caller gets false
    // and goes on, a nested one gets true and ends at once.
    static std::atomic<bool> s_busy{false};
    if (s_busy.exchange(true)) {
        done(2);
        return;
    }
    Write();
    // Each return in Write leads back here, so the next preview can start whether this one was
    // written, failed or aborted.
    s_busy.store(false);
}

// The two true flags put the file's name in the title and the exclamation icon on the failure box.
CRBClickRecoverFileDlg::CRBClickRecoverFileDlg(IStorageDevice* device, CFileNode* node, const std::string& target)
    : CSingleFileDlg({"Recovering...", "Recover", "Failed to recover this file.", true, true}, device, node, target) {
    setObjectName(QStringLiteral("CRBClickRecoverFileDlg"));
}
