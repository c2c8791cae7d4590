/*
 * Puts the wizard's messages and questions on screen as application-modal Qt boxes. MessageBox and
 * AskWizardQuestion both go through RunBox, which translates the PROMPT_ style bits into a
 * QMessageBox and its button back into a PROMPT_ANSWER_ value. The prompt with a checkbox has its
 * own dialog class, which the caller reads after exec.
 */
#include "app/dialogs/WizardPrompter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/dialogs/DialogPlacement.h"

CHasCheckboxPromptDlg::CHasCheckboxPromptDlg(const QString& text, QWidget* parent)
    : QDialog(parent), m_text(new QLabel(text, this)), m_check(new QCheckBox(QStringLiteral("Don't show this message again."), this)) {
    setWindowTitle(QString::fromLatin1(kPromptCaption));
    setObjectName(QStringLiteral("CHasCheckboxPromptDlg"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1225"));
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(side, side));
    m_text->setObjectName(QStringLiteral("1224"));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(260);
    m_check->setObjectName(QStringLiteral("1174"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(m_text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_check);
    layout->addWidget(buttons);
}

// The tick is taken over only when OK is pressed; leaving the dialog by Escape or its close button
// skips this and leaves m_ticked as it was.
void CHasCheckboxPromptDlg::accept() {
    m_ticked = m_check->isChecked();
    QDialog::accept();
}

namespace {

int RunBox(const QString& text, const QString& caption, u32 style) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The style packs two choices: bits 4 to 7 select the icon and the lowest four bits the
    // buttons. An icon value not listed shows none.
    switch (style & 0xF0) {
        case PROMPT_ICON_QUESTION: icon = QMessageBox::Question; break;
        case PROMPT_ICON_EXCLAMATION: icon = QMessageBox::Warning; break;
        case PROMPT_ICON_INFORMATION: icon = QMessageBox::Information; break;
        default: break;
    }
    const bool yesNo = (style & 0xF) == PROMPT_YESNO;
    QMessageBox box(icon, caption, text, yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
    if (yesNo) {
        box.setDefaultButton((style & PROMPT_DEFAULT_BUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
        // Escape or closing the box counts as No, whichever button is the default.
        box.setEscapeButton(QMessageBox::No);
    }
    box.setWindowModality(Qt::ApplicationModal);
    PlaceOverMainWindow(&box);
    const int answer = box.exec();
    // A box with a single button has one answer, however it was closed.
    if (!yesNo) return PROMPT_ANSWER_OK;
    return answer == QMessageBox::Yes ? PROMPT_ANSWER_YES : PROMPT_ANSWER_NO;
}

}  // namespace

// The page is not used, as the box is placed over the main window. A null caption falls back to
// kPromptCaption and a null text to an empty string.
int QtWizardPrompter::MessageBox(IWizardPage*, const char* text, const char* caption, u32 style) {
    const QString shownCaption = QString::fromUtf8(caption != nullptr ? caption : kPromptCaption);
    return RunBox(QString::fromUtf8(text != nullptr ? text : ""), shownCaption, style);
}

bool QtWizardPrompter::ShowCheckboxPrompt(IWizardPage*, const char* text) {
    CHasCheckboxPromptDlg dialog(QString::fromUtf8(text != nullptr ? text : ""));
    dialog.setWindowModality(Qt::ApplicationModal);
    PlaceOverMainWindow(&dialog);
    // The result of exec is not needed: Ticked() tells whether the box was ticked when OK was
    // pressed.
    dialog.exec();
    return dialog.Ticked();
}

// Does not pass PROMPT_DEFAULT_BUTTON2, so Yes is the default button and Enter confirms.
int AskWizardQuestion(const QString& text, const QString& caption) {
    return RunBox(text, caption, PROMPT_YESNO | PROMPT_ICON_QUESTION);
}
