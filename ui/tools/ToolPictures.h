// The four-state pictures of the tools' buttons, made by the program's button painter.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>

#include "platform/Types.h"

class CButtonPlus;
class QWidget;

// A button of the given size with a caption and a theme glyph (either may be empty).
CButtonPlus* MakeToolButton(QWidget* parent, int id, QSize size, const QString& caption, const QString& glyph);

// 0x00BBGGRR.
QColor ToolColor(u32 colorref);
