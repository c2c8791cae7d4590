// The wizard's message boxes as real boxes, and the information box with the "Don't show this
// message again." check box.
#pragma once

#include <QDialog>

#include "app/controllers/WizardServices.h"

class QCheckBox;
class QLabel;

class CHasCheckboxPromptDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHasCheckboxPromptDlg(const QString& text, QWidget* parent = nullptr);
    // Whether the box was ticked when the dialog was closed with OK; false after any other close.
    bool Ticked() const { return m_ticked; }
    QCheckBox* CheckBox() const { return m_check; }
    QLabel* TextLabel() const { return m_text; }

    void accept() override;

private:
    QLabel* m_text;
    QCheckBox* m_check;
    bool m_ticked = false;
};

// Icon and buttons from the style bits, caption "SV" unless given, No as the default with
// PROMPT_DEFAULT_BUTTON2. Owner pages are ignored: the boxes are parentless and placed over the
// main window, so they stay usable while it is disabled.
class QtWizardPrompter : public IPrompter {
public:
    int MessageBox(IWizardPage* owner, const char* text, const char* caption, u32 style) override;
    bool ShowCheckboxPrompt(IWizardPage* owner, const char* text) override;
};

// The same box without an owner, for the dialogs' own questions: Yes or No (PROMPT_ANSWER_*).
int AskWizardQuestion(const QString& text, const QString& caption);
