// A push button drawn with one of four pictures (normal, hover, pressed, disabled) that tells a
// receiver when the mouse rests on it, so the owner can show a prompt for it.
#pragma once

#include <QAbstractButton>
#include <QString>

#include "ui/controls/MaskedBitmap.h"

// Told when the mouse enters and leaves a button; the recovery-mode page shows the mode's text.
class IButtonPromptChange {
public:
    virtual ~IButtonPromptChange() = default;
    virtual void SetPrompt(int controlId, const QString& prompt) = 0;
    virtual void RestorePrompt(int controlId) = 0;
};

class CButtonPlus : public QAbstractButton {
    Q_OBJECT
public:
    enum class Picture { None, Normal, Hover, Pressed, Disabled };

    explicit CButtonPlus(QWidget* parent = nullptr);
    // Loads the pictures at once; the button takes the size of the normal one.
    CButtonPlus(int normal, int hover, int pressed, int disabled, QWidget* parent = nullptr);

    // The normal picture always, each other one only when its id is not 0. A picture whose id is
    // unknown stays empty, and drawing falls back to the normal one.
    void LoadBitmaps(int normal, int hover, int pressed, int disabled);
    // The same with pictures made by the caller.
    void SetPictures(QPixmap normal, QPixmap hover, QPixmap pressed, QPixmap disabled);

    void SetControlId(int id) { m_controlId = id; }
    int ControlId() const { return m_controlId; }
    void SetPromptReceiver(IButtonPromptChange* receiver) { m_receiver = receiver; }
    void SetPromptText(const QString& text) { m_promptText = text; }
    bool IsHovered() const { return m_hovered; }

    // The picture the next paint draws: pressed when down and loaded, else disabled when disabled
    // and loaded, else hover when hovered and loaded, else normal.
    Picture CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CMaskedBitmap m_normal, m_hover, m_pressed, m_disabled;
    bool m_hovered = false;
    IButtonPromptChange* m_receiver = nullptr;
    QString m_promptText;
    int m_controlId = 0;
};
