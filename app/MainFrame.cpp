#include "app/MainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/AppPrompter.h"
#include "app/ChildView.h"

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

    if (afterCreate) afterCreate();
    setWindowTitle(QStringLiteral("Tarvel Sarvito"));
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
