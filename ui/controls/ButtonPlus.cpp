/*
 * Paints a button with one of up to four bitmaps and passes hover on to a prompt receiver.
 * LoadBitmaps or SetPictures fills the bitmaps, the mouse and focus handlers keep m_hovered, and
 * CurrentPicture derives the choice anew at each paint. Handlers therefore just change state and
 * call update().
 */
#include "ui/controls/ButtonPlus.h"

#include <QEnterEvent>
#include <QPainter>

CButtonPlus::CButtonPlus(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

CButtonPlus::CButtonPlus(int normal, int hover, int pressed, int disabled, QWidget* parent) : CButtonPlus(parent) {
    LoadBitmaps(normal, hover, pressed, disabled);
}

void CButtonPlus::LoadBitmaps(int normal, int hover, int pressed, int disabled) {
    m_normal.LoadBitmap(normal);
    // The optional pictures are emptied first, so an id of 0 drops what an earlier call loaded.
    m_hover = CMaskedBitmap();
    m_pressed = CMaskedBitmap();
    m_disabled = CMaskedBitmap();
    if (hover != 0) m_hover.LoadBitmap(hover);
    if (pressed != 0) m_pressed.LoadBitmap(pressed);
    if (disabled != 0) m_disabled.LoadBitmap(disabled);
    if (m_normal.IsLoaded()) resize(m_normal.Size());
    updateGeometry();
    update();
}

void CButtonPlus::SetPictures(QPixmap normal, QPixmap hover, QPixmap pressed, QPixmap disabled) {
    m_normal.Attach(std::move(normal));
    m_hover.Attach(std::move(hover));
    m_pressed.Attach(std::move(pressed));
    m_disabled.Attach(std::move(disabled));
    if (m_normal.IsLoaded()) resize(m_normal.Size());
    updateGeometry();
    update();
}

CButtonPlus::Picture CButtonPlus::CurrentPicture() const {
    // A missing picture falls through to the next test: an enabled button that is down and
    // hovered, with no pressed picture, shows its hover picture.
    if (isDown() && m_pressed.IsLoaded()) return Picture::Pressed;
    if (!isEnabled() && m_disabled.IsLoaded()) return Picture::Disabled;
    if (m_hovered && m_hover.IsLoaded()) return Picture::Hover;
    return m_normal.IsLoaded() ? Picture::Normal : Picture::None;
}

QSize CButtonPlus::sizeHint() const { return m_normal.IsLoaded() ? m_normal.Size() : QSize(75, 23); }

void CButtonPlus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (CurrentPicture()) {
        case Picture::Pressed: m_pressed.Draw(painter); break;
        case Picture::Disabled: m_disabled.Draw(painter); break;
        case Picture::Hover: m_hover.Draw(painter); break;
        case Picture::Normal: m_normal.Draw(painter); break;
        case Picture::None: break;
    }
}

void CButtonPlus::enterEvent(QEnterEvent* event) {
    // The receiver is called before the flag changes, so IsHovered() is still false inside
    // SetPrompt.
    if (m_receiver != nullptr) m_receiver->SetPrompt(m_controlId, m_promptText);
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CButtonPlus::leaveEvent(QEvent* event) {
    if (m_receiver != nullptr) m_receiver->RestorePrompt(m_controlId);
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CButtonPlus::focusOutEvent(QFocusEvent* event) {
    // A button that loses the focus is drawn without its hover picture until the mouse comes back.
    m_hovered = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void CButtonPlus::mouseReleaseEvent(QMouseEvent* event) {
    // update() only queues a paint, so the picture is chosen after the base class has cleared the
    // down state. Nothing here touches the button after the base call, which may run clicked()
    // handlers.
    update();
    QAbstractButton::mouseReleaseEvent(event);
}
