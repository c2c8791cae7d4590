/*
 * Paints a button's four state pictures up front from one size, caption and glyph, so a later
 * change of any of them needs new pictures.
 */
#include "ui/tools/ToolPictures.h"

#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "ui/controls/ButtonPlus.h"

CButtonPlus* MakeToolButton(QWidget* parent, int id, QSize size, const QString& caption, const QString& glyph) {
    auto* button = new CButtonPlus(parent);
    button->SetPictures(MakeButtonPicture(size, caption, glyph, ButtonPictureState::Normal),
                        MakeButtonPicture(size, caption, glyph, ButtonPictureState::Hover),
                        MakeButtonPicture(size, caption, glyph, ButtonPictureState::Pressed),
                        MakeButtonPicture(size, caption, glyph, ButtonPictureState::Disabled));
    button->SetControlId(id);
    // The object name follows from the id: 7 gives "button7", so changing ids also changes lookups
    // by name.
    button->setObjectName(QStringLiteral("button%1").arg(id));
    button->resize(size);
    return button;
}

QColor ToolColor(u32 colorref) { return ColorFromColorref(colorref); }
