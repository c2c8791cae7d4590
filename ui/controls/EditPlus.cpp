/*
 * Claims five Ctrl combinations while Qt is still looking for shortcuts, so that they come back as
 * plain key presses and are answered by the box's own editing calls; other keys take the usual
 * QLineEdit route.
 */
#include "ui/controls/EditPlus.h"

#include <QKeyEvent>

CEditPlus::CEditPlus(QWidget* parent) : QLineEdit(parent) {}

bool CEditPlus::IsOwnKey(const QKeyEvent* event) {
    // Other modifiers are not looked at, so Ctrl+Shift+C counts as Ctrl+C.
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    switch (event->key()) {
        case Qt::Key_A: case Qt::Key_C: case Qt::Key_V: case Qt::Key_X: case Qt::Key_Z: return true;
        default: return false;
    }
}

bool CEditPlus::event(QEvent* event) {
    // Claim the five keys before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && IsOwnKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CEditPlus::keyPressEvent(QKeyEvent* event) {
    if (!IsOwnKey(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_A:
            selectAll();
            break;
        case Qt::Key_C: copy(); break;
        case Qt::Key_V: paste(); break;
        case Qt::Key_X: cut(); break;
        case Qt::Key_Z: undo(); break;
        default: break;
    }
    event->accept();
}
