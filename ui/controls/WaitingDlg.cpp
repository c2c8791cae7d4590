/*
 * Shows a small frameless box centred over another window and gets it painted before the caller
 * goes on to block the event loop. Create takes the wait cursor and Destroy gives it back; the
 * destructor calls Destroy too, so the cursor cannot outlast the box.
 */
#include "ui/controls/WaitingDlg.h"

#include <QApplication>
#include <QLabel>
#include <QWindow>

#include "ui/controls/DialogUnits.h"

QWidget* FindMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainFrame")) return w;
    }
    return QApplication::activeWindow();
}

CWaitingDlg::CWaitingDlg() : CSearchSuperDlg(kTemplate), m_label(new QLabel(this)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setFixedSize(DialogUnitsToPixels(206, 43));
    m_label->setObjectName(QStringLiteral("1226"));
    m_label->setGeometry(DialogUnitsToPixels(51, 17, 104, 8));
}

CWaitingDlg::~CWaitingDlg() { Destroy(); }

void CWaitingDlg::Create(QWidget* over) {
    m_label->setText(m_text);
    // A second Create without a Destroy keeps the first scope, so one Destroy is still enough.
    if (!m_cursor) m_cursor = std::make_unique<WaitCursorScope>();
    if (over == nullptr) over = FindMainWindow();
    if (over != nullptr) {
        over = over->window();
        // Forces the native window into being; until then windowHandle() is null and no transient
        // parent could be set.
        winId();
        if (windowHandle() != nullptr && over->windowHandle() != nullptr)
            windowHandle()->setTransientParent(over->windowHandle());
        QRect frame = frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    // The caller blocks the event loop next: the box must be on the screen before that.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void CWaitingDlg::SetTextSize(QSize size) {
    m_label->resize(size);
    m_label->move((width() - size.width()) / 2, (height() - size.height()) / 2);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    if (isVisible()) repaint();
}

void CWaitingDlg::Destroy() {
    if (isVisible()) hide();
    m_cursor.reset();
}
