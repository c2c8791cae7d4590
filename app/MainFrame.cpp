#include "app/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/AppPrompter.h"
#include "app/ChildView.h"
#include "app/UpdateCheck.h"
#include "app/WizardPage.h"

CMainFrame::CMainFrame(IAppPrompter& prompter, std::function<void()> afterCreate)
    : m_prompter(prompter), m_view(new CChildView(this)) {
    setObjectName(QStringLiteral("MainFrame"));
    setCentralWidget(m_view);
    setFocusProxy(m_view);
    // The client area cannot be dragged smaller than its first size; it can grow and maximise.
    m_view->setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);

    // The native window is made now so that its frame is known and the whole window is centred.
    winId();
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // F1 opens the help of the page showing; Ctrl+O is sent to the page showing, which may answer.
    auto* help = new QAction(this);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &CMainFrame::RequestHelp);
    addAction(help);
    auto* openImage = new QAction(this);
    openImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openImage, &QAction::triggered, this,
            [this] { m_view->SendCommandToCurrentPage(CWizardPage::kOpenRawImageCommand); });
    addAction(openImage);

    if (afterCreate) afterCreate();
    setWindowTitle(QStringLiteral("Tarvel Sarvito"));

    // The weekly update check, quiet, once the window is on the screen.
    if (AutomaticUpdateCheckEnabled()) QTimer::singleShot(0, this, [] { CheckForUpdate(1, 1); });
}

void CMainFrame::RequestHelp() { m_view->OnHelp(); }

bool CMainFrame::event(QEvent* event) {
    // The help message a dialog's Help button sends to the main window.
    if (event->type() == static_cast<QEvent::Type>(kHelpMessage)) {
        RequestHelp();
        return true;
    }
    return QMainWindow::event(event);
}

bool CMainFrame::IsBusy() const { return m_busy > 0 || !isEnabled(); }

void CMainFrame::closeEvent(QCloseEvent* event) {
    // While a long operation runs the window is disabled and its worker still uses what the
    // window owns; closing now would pull that away from under it.
    if (IsBusy()) {
        event->ignore();
        return;
    }
    if (m_prompter.AskYesNo(this, QStringLiteral("SV"), QStringLiteral("Exit now?")))
        event->accept();
    else
        event->ignore();
}
