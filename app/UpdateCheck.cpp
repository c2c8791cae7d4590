/*
 * Takes one update check from request to answer. A busy flag and, for automatic calls, a time
 * stamp decide whether it starts; the client then asks the server behind a waiting box, and the
 * outcome goes to the user through a prompter. The settings live in one process-wide object that a
 * check copies as it starts, so replacements must be set beforehand. A details address is opened
 * only after a Yes and a test of its form. The flags are plain globals and widgets are made here,
 * so calls belong on the GUI thread.
 */
#include "app/UpdateCheck.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/MainFrame.h"
#include "app/WizardSheet.h"
#include "platform/Log.h"
#include "platform/StateFolder.h"
#include "ui/controls/HelpTopics.h"
#include "ui/controls/WaitingDlg.h"

// ---- The answer box -------------------------------------------------------------------------

CUpdateBox::CUpdateBox(QWidget* owner, UpdateBoxKind kind, const QString& text, std::function<void()> help)
    : QDialog(owner), m_buttons(new QDialogButtonBox(this)), m_text(new QLabel(text, this)) {
    setObjectName(QStringLiteral("UpdateBox"));
    setWindowTitle(QStringLiteral("SV"));
    setModal(true);
    // Information is the starting value and remains for kNewest; the other two kinds replace it.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (kind == UpdateBoxKind::kFailure) pixmap = QStyle::SP_MessageBoxWarning;
    if (kind == UpdateBoxKind::kNewer) pixmap = QStyle::SP_MessageBoxQuestion;
    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumWidth(260);

    if (kind == UpdateBoxKind::kNewer) {
        // Yes and Ok both carry the accept role, so either ends the box as Accepted; No ends it as
        // Rejected.
        m_buttons->addButton(QDialogButtonBox::Yes)->setDefault(true);
        m_buttons->addButton(QDialogButtonBox::No);
    } else {
        m_buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
    }
    m_buttons->addButton(QDialogButtonBox::Help);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The Help button is no answer: it shows the help and the box stays.
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, [help] {
        if (help) help();
    });

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(10);
    row->addWidget(m_text, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addSpacing(12);
    column->addWidget(m_buttons);
}

bool QtUpdatePrompter::ShowUpdateBox(QWidget* owner, UpdateBoxKind kind, const QString& text,
                                     const std::function<void()>& help) {
    CUpdateBox box(owner, kind, text, help);
    // An Ok is Accepted too, so the kind must be tested as well, or a dismissed failure box would
    // count as a Yes.
    return box.exec() == QDialog::Accepted && kind == UpdateBoxKind::kNewer;
}

// ---- Services -------------------------------------------------------------------------------

namespace {

// The static is built on first use, so it is ready even if called during another source's static
// initialisation. The setters assign through the returned reference.
UpdateCheckServices& Services() {
    static UpdateCheckServices services;
    return services;
}

bool g_automatic = false;
bool g_running = false;

void ShowUpdateHelp(u32 topic) {
    // As the help message to the main window: the sheet shows the topic.
    if (CWizardSheet* sheet = CWizardSheet::GetInstance())
        sheet->ShowHelpTopic(topic);
    else
        ShowHelpTopic(topic);
}

}  // namespace

void SetUpdateCheckServices(const UpdateCheckServices& services) { Services() = services; }
void ResetUpdateCheckServices() { Services() = UpdateCheckServices(); }
void EnableAutomaticUpdateCheck(bool enable) { g_automatic = enable; }
bool AutomaticUpdateCheckEnabled() { return g_automatic; }

QString GetUpdateUrl() { return QString::fromStdString(ReadUpdateUrlSetting(Services().configPath)); }

bool OpenUpdateDetails(const QString& address, const std::function<void(const QUrl&)>& opener) {
    // Strict mode refuses a malformed address instead of repairing it.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test also drops addresses that have a web scheme but name no server.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        ReleaseTrace("update details address dropped: not a web address");
        return false;
    }
    // The result of openUrl is not passed on, so true means handed over, not that a browser
    // appeared.
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

// ---- The check ------------------------------------------------------------------------------

UpdateCheckResult CheckForUpdate(int automatic, int quiet) {
    // The check and its boxes run local event loops, in which a second request can arrive before
    // the first has returned.
    if (g_running) return UpdateCheckResult::kBusy;
    g_running = true;
    // Clears the flag on every way out, the early kNotDue return included. It stays set while the
    // answer box is open.
    struct Running {
        ~Running() { g_running = false; }
    } running;
    // A copy, so that replacing the services during one of the local loops leaves this check
    // unchanged.
    const UpdateCheckServices services = Services();

    if (automatic) {
        const u64 now = services.clock ? services.clock() : LocalFileTimeNow();
        const std::string stamp = services.stampPath.empty() ? StateFilePath("update.ini") : services.stampPath;
        if (!UpdateCheckDue(stamp, now)) return UpdateCheckResult::kNotDue;
    }

    QWidget* main = FindMainWindow();
    // The window may be destroyed while a local loop runs; the QPointer then turns null instead of
    // dangling.
    QPointer<QWidget> owner = main != nullptr ? main->window() : nullptr;
    UpdateClient client(services.client);
    int failed = 1;
    {
        // The main window waits, and cannot be closed, while the check runs in a local loop.
        std::unique_ptr<CMainFrame::BusyScope> busy;
        // Declared before the waiting box and therefore released after it, yet still before the
        // answer box opens. It applies only when the top-level window is a CMainFrame.
        if (auto* frame = qobject_cast<CMainFrame*>(owner.data())) busy = std::make_unique<CMainFrame::BusyScope>(*frame);
        // Remembered so that a window which was already disabled is not enabled by this check.
        const bool wasEnabled = owner != nullptr && owner->isEnabled();
        if (owner != nullptr) owner->setEnabled(false);
        CWaitingDlg waiting;
        waiting.setWindowTitle(QStringLiteral("Tarvel Sarvito"));
        waiting.m_text = QStringLiteral("Checking the new version, please wait...");
        waiting.Create(owner);
        // The text area is derived from the box's own size, 20 less in width and 10 less in
        // height, so this follows Create.
        waiting.SetTextSize(QSize(waiting.width() - 20, waiting.height() - 10));
        failed = client.Check(GetUpdateUrl());
        waiting.Destroy();
        if (owner != nullptr && wasEnabled) owner->setEnabled(true);
    }
    // The cause goes to the trace even when quiet keeps the failure box away.
    if (failed) ReleaseTrace("update check failed: %s", client.LastError().toUtf8().constData());

    QtUpdatePrompter boxes;
    // The fallback prompter lives on this stack frame, which outlasts each use of the pointer.
    IUpdatePrompter* prompter = services.prompter != nullptr ? services.prompter : &boxes;
    const std::function<void(u32)> help = services.help ? services.help : ShowUpdateHelp;
    const std::function<void()> onHelp = [help] { help(kUpdateHelpTopic); };
    // Taken only now, after the wait, so that a window destroyed meanwhile gives a null owner.
    QWidget* boxOwner = owner.data();
    if (failed) {
        if (!quiet)
            prompter->ShowUpdateBox(boxOwner, UpdateBoxKind::kFailure,
                                    QStringLiteral("Detecting failure! Please make sure the flowing of network."), onHelp);
        return UpdateCheckResult::kFailed;
    }
    // 0 is the answer for a newer version. This box ignores quiet, and the result is kNewer
    // whether the user says Yes or No.
    if (client.CompareVersion(kRunningVersionHigh, kRunningVersionLow) == 0) {
        if (prompter->ShowUpdateBox(boxOwner, UpdateBoxKind::kNewer,
                                    QStringLiteral("The new version is released! Would you like to get the details?"), onHelp))
            OpenUpdateDetails(client.DetailsUrl(), services.opener);
        return UpdateCheckResult::kNewer;
    }
    if (!quiet)
        prompter->ShowUpdateBox(boxOwner, UpdateBoxKind::kNewest, QStringLiteral("The current version is the newest."), onHelp);
    return UpdateCheckResult::kNewest;
}
