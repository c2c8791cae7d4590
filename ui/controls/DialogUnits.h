// Dialog layouts are given in dialog units of an 8-point "MS Shell Dlg" at 96 dots per inch: one
// horizontal unit is 1.5 pixels and one vertical unit 1.625, each rounded to the nearest pixel.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

inline int DialogUnitsToPixelsX(int units) { return (units * 6 + (units >= 0 ? 2 : -2)) / 4; }
inline int DialogUnitsToPixelsY(int units) { return (units * 13 + (units >= 0 ? 4 : -4)) / 8; }
inline QSize DialogUnitsToPixels(int width, int height) {
    return QSize(DialogUnitsToPixelsX(width), DialogUnitsToPixelsY(height));
}
inline QRect DialogUnitsToPixels(int x, int y, int width, int height) {
    return QRect(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(width),
                 DialogUnitsToPixelsY(height));
}

// The font the dialog units are measured in: 8 points at 96 dots per inch is an 11-pixel em.
// Liberation Sans has Arial's metrics, so texts take the room the layouts give them.
inline QFont DialogFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
