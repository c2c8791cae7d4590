/*
 * Paints pictures, a title block and buffered frames onto a painter the caller supplies. The title
 * block goes through the keyed drawing with its own fill as background, so the picture's key
 * colour disappears into the block. Buffered painting is a pair of calls: begin hands out a
 * painter on a white pixmap, and end copies that pixmap to the target.
 */
#include "ui/controls/BitmapDrawing.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "resources/Colors.h"

void DrawKeyedBitmap(int height, int width, QPainter& target, const QPixmap& bitmap, int x, int y, int keyX,
                     int keyY, const QColor& background) {
    if (bitmap.isNull() || width <= 0 || height <= 0) return;
    QImage image = bitmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // A key point outside the picture, such as -1, turns keying off: the picture is drawn as it is
    // and the background is not painted.
    if (keyX < 0 || keyY < 0 || keyX >= image.width() || keyY >= image.height()) {
        target.drawImage(QPoint(x, y), image, QRect(0, 0, width, height));
        return;
    }
    const QRgb key = image.pixel(keyX, keyY);
    const QRgb ground = background.rgba();
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(background);
    QPainter p(&out);
    // Pixels of the key colour become the ground; the rest are laid over the ground, so the soft
    // edges of an icon blend into it rather than into the key colour.
    QImage picture = image.copy(0, 0, width, height);
    // The match is exact, alpha included. Where width or height exceeds the picture, copy() left
    // transparent pixels, so the ground shows there.
    for (int row = 0; row < picture.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
        for (int col = 0; col < picture.width(); ++col) {
            if (line[col] == key) line[col] = ground;
        }
    }
    p.drawImage(0, 0, picture);
    p.end();
    target.drawImage(x, y, out);
}

void DrawBitmapInRect(const QPixmap& bitmap, const QRect& rect, QPainter& target) {
    if (bitmap.isNull()) return;
    target.drawPixmap(rect.topLeft(), bitmap, QRect(0, 0, rect.width(), rect.height()));
}

void DrawLayoutTitleBlock(const LayoutTitleBlock& block, QPainter& target) {
    const QColor fill = ColorFromColorref(0xDDD0C6);
    target.fillRect(QRect(0, 19, block.width, block.height), fill);
    if (!block.picture.isNull()) DrawKeyedBitmap(48, 48, target, block.picture, 26, 29, 1, 1, fill);
    const QFontMetrics metrics(target.font());
    // In a block 100 wide, a 60-pixel caption starts at x 20; a 140-pixel one is capped at 100,
    // starts at 0 and is elided.
    const int textWidth = std::min(block.width, metrics.horizontalAdvance(block.caption));
    const QRect textRect((block.width - textWidth) / 2, 79, textWidth, metrics.height());
    target.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    metrics.elidedText(block.caption, Qt::ElideRight, textRect.width()));
}

OffscreenPaint BeginOffscreenPaint(int width, int height) {
    OffscreenPaint paint;
    // A pixmap with a zero side is null and cannot be painted on, hence the minimum of 1.
    paint.buffer = QPixmap(std::max(1, width), std::max(1, height));
    paint.buffer.fill(Qt::white);
    paint.painter = std::make_unique<QPainter>(&paint.buffer);
    return paint;
}

void EndOffscreenPaint(OffscreenPaint& paint, QPainter& target) {
    // Painting must end before the buffer is read and released.
    if (paint.painter) paint.painter->end();
    paint.painter.reset();
    target.drawPixmap(0, 0, paint.buffer);
    paint.buffer = QPixmap();
}
