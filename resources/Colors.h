// Colours as the windows are told them. The program's colours are COLORREF values written
// 0x00BBGGRR: the low byte is red and the third byte blue, so 0xFF0000 is pure blue. The file list's
// one ARGB colour (0xAARRGGBB, alpha in the top byte) is not swapped.
#pragma once

#include <QColor>

#include "platform/Types.h"

inline QColor ColorFromColorref(u32 colorref) {
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

inline QColor ColorFromArgb(u32 argb) {
    return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                  static_cast<int>(argb & 0xFF), static_cast<int>((argb >> 24) & 0xFF));
}
