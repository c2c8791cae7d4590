/*
 * Gives a dialog its font and light-blue ground, and in the default form adds fixed OK and Cancel
 * buttons that close it as accepted or rejected.
 */
#include "ui/controls/SearchSuperDlg.h"

#include <QPushButton>

#include "resources/Colors.h"
#include "ui/controls/DialogUnits.h"

// The other constructor runs first, so the font and palette are set before the buttons are made.
CSearchSuperDlg::CSearchSuperDlg() : CSearchSuperDlg(kDefaultTemplate) {
    setWindowTitle(QStringLiteral("Dialog"));
    setFixedSize(DialogUnitsToPixels(186, 95));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DialogUnitsToPixels(129, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(DialogUnitsToPixels(129, 24, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CSearchSuperDlg::CSearchSuperDlg(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {
    setFont(DialogFont());
    ApplyColours();
}

void CSearchSuperDlg::ApplyColours() {
    // The dialog, buttons and labels paint from Window and Button; edit boxes paint from Base,
    // which stays as it is.
    QPalette pal = palette();
    // Blue sits in the high byte: 0xFFF2DC is red 0xDC, green 0xF2, blue 0xFF.
    const QColor blue = ColorFromColorref(kBackground);
    // Setting all three groups keeps the colour when the window is inactive or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, blue);
        pal.setColor(group, QPalette::Button, blue);
    }
    setPalette(pal);
    setAutoFillBackground(true);
}
