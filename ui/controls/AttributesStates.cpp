/*
 * Builds a fixed-size dialog around one picture label, which takes its size from the picture
 * resource; as the dialog's child, the label is deleted with it.
 */
#include "ui/controls/AttributesStates.h"

#include <QLabel>

#include "resources/Pictures.h"
#include "ui/controls/DialogUnits.h"

CAttributesStates::CAttributesStates(QWidget* parent) : CSearchSuperDlg(kTemplate, parent), m_legend(new QLabel(this)) {
    setWindowTitle(QStringLiteral("About States"));
    setFixedSize(DialogUnitsToPixels(128, 122));
    const QPixmap legend = LoadPicture(kLegendBitmap);
    m_legend->setPixmap(legend);
    m_legend->setGeometry(QRect(QPoint(DialogUnitsToPixelsX(14), DialogUnitsToPixelsY(7)), PictureSize(kLegendBitmap)));
}
