// The message boxes and file dialogs of the settings and disk-image tools, behind one interface so
// that tests answer them. The boxes carry the caption "SV"; the file dialogs answer the name they
// hold when they close.
#pragma once

#include <QString>

#include "app/controllers/WizardServices.h"

class QWidget;

// Styles and answers beyond the wizard's Yes/No: OK with Cancel.
constexpr u32 kPromptOkCancel = 0x1;
constexpr int kPromptAnswerCancel = 2;

class IToolPrompter {
public:
    virtual ~IToolPrompter() = default;
    // A modal box; style is PROMPT_* with kPromptOkCancel; answers PROMPT_ANSWER_* or
    // kPromptAnswerCancel.
    virtual int MessageBox(QWidget* owner, const QString& text, u32 style) = 0;
    // A save-file dialog that asks before replacing; empty when cancelled.
    virtual QString SaveFileName(QWidget* owner, const QString& filter, const QString& initialName) = 0;
    // An open-file dialog for an existing file; empty when cancelled.
    virtual QString OpenFileName(QWidget* owner, const QString& filter, const QString& initialName) = 0;
};

// QMessageBox and QFileDialog.
class QtToolPrompter : public IToolPrompter {
public:
    int MessageBox(QWidget* owner, const QString& text, u32 style) override;
    QString SaveFileName(QWidget* owner, const QString& filter, const QString& initialName) override;
    QString OpenFileName(QWidget* owner, const QString& filter, const QString& initialName) override;
};

// The program's prompter, used by a tool made without one.
IToolPrompter& DefaultToolPrompter();
