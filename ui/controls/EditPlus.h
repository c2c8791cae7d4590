// An edit box whose clipboard keys always work in it: Ctrl+A, C, V, X and Z act on the box and go
// no further (a window shortcut on the same keys does not fire while the box has the focus).
#pragma once

#include <QLineEdit>

class CEditPlus : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditPlus(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static bool IsOwnKey(const QKeyEvent* event);
};
