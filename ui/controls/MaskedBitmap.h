// The picture a bitmap button or a list draws: a pixmap, drawn whole or with one colour left out.
#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;

class CMaskedBitmap {
public:
    CMaskedBitmap() = default;
    explicit CMaskedBitmap(QPixmap pixmap) : m_pixmap(std::move(pixmap)) {}

    // The picture of a bitmap id (resources/Pictures); false, and empty, for an unknown id.
    bool LoadBitmap(int id);
    void Attach(QPixmap pixmap) { m_pixmap = std::move(pixmap); }
    bool IsLoaded() const { return !m_pixmap.isNull(); }
    QSize Size() const { return m_pixmap.size(); }
    const QPixmap& Pixmap() const { return m_pixmap; }

    // The whole picture at (0, 0).
    void Draw(QPainter& painter) const;
    // The picture at (x, y); its pixels of the transparent colour leave the target as it was.
    void DrawTransparent(QPainter& painter, int x, int y, const QColor& transparent) const;

private:
    QPixmap m_pixmap;
};
