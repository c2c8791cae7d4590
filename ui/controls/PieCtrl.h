// The destination page's free-space pie: a three-dimensional pie of the destination volume's free
// space, the space the chosen files need and the used space, under a legend of the three sizes.
// The picture is painted into an image at each paint; the geometry is worked out apart from the
// painting, in whole pixels and whole degrees, so that it can be checked on its own.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "platform/Types.h"

// One sector; points and rectangles are relative to the pie's centre, y growing downward.
struct PieSector {
    int sweep = 0;  // degrees
    QPoint start;
    QPoint end;
    // The part of the rim band the sector colours: left, top, right, bottom as a GDI rectangle
    // (right and bottom excluded); empty when the sector starts above the centre line.
    int sideLeft = 0, sideTop = 0, sideRight = 0, sideBottom = 0;
    bool hasSide = false;
    u32 topColour = 0;
    u32 sideColour = 0;
};

enum PieSectorIndex { PIE_FREE = 0, PIE_REQUIRED = 1, PIE_USED = 2 };

struct PieGeometry {
    int rx = 0;
    int ry = 0;
    QPoint centre;
    bool hasPie = false;  // false when the three values add up to 0
    PieSector sectors[3];
};

constexpr int kPieRimDepth = 12;
constexpr int kPieMinWidth = 180;
constexpr int kPieMinHeight = 130;

// Whole-degree sweeps of free, required and used: each value's share of 360 rounded to the
// nearest degree, what is left over (or one too many) going to the used space. All 0 for a total
// of 0.
void ComputePieSweeps(const u64 values[3], int sweeps[3]);
// Radii, centre, sweeps, boundary points and side rectangles for a client of width x height.
PieGeometry ComputePieGeometry(int width, int height, const u64 values[3]);
// A legend line: "Free Space : %s", "Required Space : %s" or "Used Space : %s" with the size.
QString PieLegendText(int sector, u64 value);
// The whole control's picture: frame, title, legend and (for a non-zero total) the pie.
QImage PaintPieImage(int width, int height, const u64 values[3], u32 background);

class CPieCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPieCtrl(QWidget* parent = nullptr);

    // Places the control at the rectangle, made at least 180 x 130, and shows it.
    void Create(const QRect& rect);
    // Free, required, used; the control is repainted.
    void SetValues(u64 freeBytes, u64 requiredBytes, u64 usedBytes);
    void SetBackground(u32 colorref);
    u64 Value(int index) const { return m_values[index]; }
    // What a paint shows now.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    u64 m_values[3] = {0, 0, 0};
    u32 m_background = 0xFFFFFF;
};
