/*
 * Shows the tools' questions as modal Qt dialogs and turns the outcome into plain values. A box's
 * style packs an icon, a button set and a default-button flag into one number, and the button
 * clicked becomes an answer code.
 */
#include "ui/tools/ToolPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

int QtToolPrompter::MessageBox(QWidget* owner, const QString& text, u32 style) {
    // With no active window either, the box simply has no parent.
    QMessageBox box(owner != nullptr ? owner : QApplication::activeWindow());
    box.setWindowTitle(QString::fromLatin1(kPromptCaption));
    box.setText(text);
    switch (style & 0xF0) {
        case PROMPT_ICON_QUESTION: box.setIcon(QMessageBox::Question); break;
        case PROMPT_ICON_EXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case PROMPT_ICON_INFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    if ((style & 0xF) == PROMPT_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((style & PROMPT_DEFAULT_BUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
        // Anything but Yes counts as No, including Escape.
        return box.exec() == QMessageBox::Yes ? PROMPT_ANSWER_YES : PROMPT_ANSWER_NO;
    }
    if ((style & 0xF) == kPromptOkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? PROMPT_ANSWER_OK : kPromptAnswerCancel;
    }
    // Other button values, such as 0x2, end here, and even a dismissed box answers OK.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return PROMPT_ANSWER_OK;
}

QString QtToolPrompter::SaveFileName(QWidget* owner, const QString& filter, const QString& initialName) {
    // A file name in initialName is preselected.
    return QFileDialog::getSaveFileName(owner, QString(), initialName, filter);
}

QString QtToolPrompter::OpenFileName(QWidget* owner, const QString& filter, const QString& initialName) {
    return QFileDialog::getOpenFileName(owner, QString(), initialName, filter);
}

IToolPrompter& DefaultToolPrompter() {
    // Built on the first call and kept until exit; callers must not delete it.
    static QtToolPrompter prompter;
    return prompter;
}
