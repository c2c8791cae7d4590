// A whole source device as a horizontal bar with a selection between two arrow handles, in
// sectors. The user drags the selection or a handle; the owner sets and reads the range and is
// told of each change (rangeChanged, the control's notification 2024). Pixels and sectors are
// converted with one scale, sectors per pixel.
#pragma once

#include <QColor>
#include <QWidget>

#include "platform/Types.h"

// A rectangle with exclusive right and bottom edges, as the control computes them (QRect's
// right() and bottom() are inclusive).
struct SectorRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    SectorRect Shrunk(int dx, int dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
};

class CSectorSelectCtrl : public QWidget {
    Q_OBJECT
public:
    enum DragMode { kDragNone = 0, kDragLeft = 1, kDragRight = 2, kDragMove = 4 };
    static constexpr int kNotifyCode = 2024;

    explicit CSectorSelectCtrl(QWidget* parent = nullptr);

    void SetSectorCount(u64 count);
    // An invalid range (first > last, or either past the highest sector) resets to the whole
    // device and notifies.
    void SetRange(u64 first, u64 last);
    void GetRange(u64* first, u64* last);

    void SetSelectionColor(QColor c) { m_selectionColor = c; update(); }
    void SetBarColor(QColor c) { m_barColor = c; update(); }

    // The geometry, for tests.
    const SectorRect& Bar() const { return m_bar; }
    const SectorRect& Selection() const { return m_selection; }
    const SectorRect& LeftHandle() const { return m_leftHandle; }
    const SectorRect& RightHandle() const { return m_rightHandle; }
    double Scale() const { return m_scale; }
    u64 HighestSector() const { return m_highest; }
    int Mode() const { return m_mode; }

signals:
    void rangeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ComputeGeometry();
    void PlaceHandles();
    int SectorToPixel(u64 sector) const;
    u64 PixelToSector(int pixels) const;

    QColor m_selectionColor;
    QColor m_barColor;
    QColor m_background;
    SectorRect m_selection, m_leftHandle, m_rightHandle, m_bar;
    int m_lastX = 0;
    int m_lastY = 0;
    bool m_captured = false;
    u64 m_first = 0;
    u64 m_last = 0;
    double m_scale = 0;
    int m_mode = kDragNone;
    u64 m_highest = 0;
    bool m_haveCount = false;
};
