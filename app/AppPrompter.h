// The message boxes of the program's shell, behind an interface so that tests answer them.
#pragma once

#include <QString>

class QWidget;

class IAppPrompter {
public:
    virtual ~IAppPrompter() = default;
    // A question with Yes and No and the question icon; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& title, const QString& text) = 0;
    // A warning with OK and the exclamation icon. A null owner shows a box of its own.
    virtual void Warn(QWidget* owner, const QString& title, const QString& text) = 0;
};

// The real boxes.
class QtAppPrompter : public IAppPrompter {
public:
    bool AskYesNo(QWidget* owner, const QString& title, const QString& text) override;
    void Warn(QWidget* owner, const QString& title, const QString& text) override;
};
