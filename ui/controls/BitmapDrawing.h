// Small drawing routines the views share: a picture with its key colour replaced by the ground, a
// picture copied into a rectangle, the partition layout's title block, and painting through an
// off-screen buffer.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;

// Draws width x height of the picture at (x, y); every pixel of the colour found at (keyX, keyY)
// shows the background colour instead.
void DrawKeyedBitmap(int height, int width, QPainter& target, const QPixmap& bitmap, int x, int y, int keyX,
                     int keyY, const QColor& background);
// The picture from its (0, 0) into the rectangle's place and size, not stretched.
void DrawBitmapInRect(const QPixmap& bitmap, const QRect& rect, QPainter& target);

struct LayoutTitleBlock {
    int width = 100;
    int height = 80;
    QPixmap picture;  // 48 x 48; none at first
    QString caption;
};
// (0, 19) to (width, 19 + height) filled with 0xDDD0C6, the picture keyed at (26, 29) by its pixel
// (1, 1), and the caption centred under it from y 79, cut with an ellipsis when too wide.
void DrawLayoutTitleBlock(const LayoutTitleBlock& block, QPainter& target);

// Painting that lands on the target at once, when finished.
struct OffscreenPaint {
    QPixmap buffer;
    std::unique_ptr<QPainter> painter;
};
OffscreenPaint BeginOffscreenPaint(int width, int height);
// Copies the whole buffer to (0, 0) of the target and frees it.
void EndOffscreenPaint(OffscreenPaint& paint, QPainter& target);
