/*
 * Loads a picture by id and paints it, either whole or through a colour-key mask; without a
 * picture both draws do nothing.
 */
#include "ui/controls/MaskedBitmap.h"

#include <QBitmap>
#include <QPainter>

#include "resources/Pictures.h"

bool CMaskedBitmap::LoadBitmap(int id) {
    m_pixmap = LoadPicture(id);
    return !m_pixmap.isNull();
}

void CMaskedBitmap::Draw(QPainter& painter) const {
    if (!m_pixmap.isNull()) painter.drawPixmap(0, 0, m_pixmap);
}

void CMaskedBitmap::DrawTransparent(QPainter& painter, int x, int y, const QColor& transparent) const {
    if (m_pixmap.isNull()) return;
    // The mask goes on a copy, so the stored picture stays whole for later draws.
    QPixmap keyed = m_pixmap;
    keyed.setMask(m_pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    painter.drawPixmap(x, y, keyed);
}
