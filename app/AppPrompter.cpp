/*
 * Shows questions and warnings as Qt message boxes that block until answered; closing a question
 * without choosing gives false, as No does.
 */
#include "app/AppPrompter.h"

#include <QMessageBox>

bool QtAppPrompter::AskYesNo(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void QtAppPrompter::Warn(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
    box.exec();
}
