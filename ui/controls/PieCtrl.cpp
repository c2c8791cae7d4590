/*
 * Renders three byte counts as a tilted pie with a rim and a legend. The counts become
 * whole-degree sweeps, the sweeps become points on the top ellipse, and those points give sectors
 * on the front a rectangle over their part of the rim. The picture is built in an image because
 * the rim is coloured pixel by pixel: black outlines first, then a white flood of the closed band,
 * then the dividers, then the side colours over the white. Each step relies on the exact pixels
 * left before it, so the order is fixed. The widget renders afresh on each paint.
 */
#include "ui/controls/PieCtrl.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "resources/Colors.h"
#include "resources/Strings.h"
#include "ui/controls/DisplayFormat.h"

namespace {

// This table, the side colours, the legend texts and the legend heights share one index: free,
// required, used.
constexpr u32 kTopColours[3] = {0xFF00FF, 0x05C9D3, 0xFF0000};
constexpr u32 kSideColours[3] = {0x800080, 0x03787E, 0x800000};
constexpr const char* kLegendFormats[3] = {"Free Space : %1", "Required Space : %1", "Used Space : %1"};
// Legend lines from the top: used, free, required.
constexpr int kLegendY[3] = {40, 55, 25};
constexpr u32 kFrameColour = 0xD3C5A5;
constexpr double kPi = 3.14159265358979323846;

// Angles grow clockwise on the screen, because y points down. x is pushed one pixel outwards after
// truncation but not past the radius: 60 degrees with radii 70 and 30 gives 35, widened to 36, and
// y 25.
QPoint BoundaryPoint(int angle, int rx, int ry) {
    const double radians = angle * kPi / 180.0;
    int x = static_cast<int>(std::cos(radians) * rx);
    if (x > 0) x = std::min(x + 1, rx);
    else if (x < 0) x = std::max(x - 1, -rx);
    const int y = static_cast<int>(std::sin(radians) * ry);
    return {x, y};
}

void SetSide(PieSector& s, int left, int top, int right, int bottom) {
    s.sideLeft = left;
    s.sideTop = top;
    s.sideRight = right;
    s.sideBottom = bottom;
    s.hasSide = true;
}

// The rim band's part under a sector that starts on or below the centre line.
void ComputeSide(PieSector& s, int rx, int ry) {
    // Only the front half of the rim is visible, so a start above the centre line gets no side.
    // Moving clockwise, y grows up to the lowest point and shrinks after it: on the left the start
    // is the lower end, on the right the end is, and that end sets the bottom of the rectangle.
    const QPoint a = s.start;
    const QPoint e = s.end;
    if (a.y() < 0) return;
    if (a.x() <= 0 && e.x() <= 0) {
        if (e.y() <= 0)
            SetSide(s, -rx, 0, a.x(), a.y() + kPieRimDepth);
        else
            SetSide(s, e.x(), e.y(), a.x(), a.y() + kPieRimDepth);
    } else if (a.x() > 0 && e.x() > 0) {
        // An empty sector and a full circle can both start and end at (rx, 0); the sweep tells
        // them apart. A full circle takes the whole rim, an empty one falls to the other branch
        // and gets a rectangle of no width.
        if (e.y() <= 0 && s.sweep > 1)
            SetSide(s, -rx, 0, a.x(), ry + kPieRimDepth);
        else
            SetSide(s, e.x(), a.y(), a.x(), e.y() + kPieRimDepth);
    } else {
        // An end on or above the centre line means the sector runs past the leftmost point, so its
        // side begins there, at height 0.
        const int left = e.y() <= 0 ? -rx : e.x();
        const int top = e.y() <= 0 ? 0 : std::min(a.y(), e.y());
        SetSide(s, left, top, a.x(), ry + kPieRimDepth);
    }
}

// The angle Qt's arcs use for the ellipse point on the ray through p (screen y down, Qt's angles
// counter-clockwise with y up).
double ArcAngle(QPoint p, int rx, int ry) {
    return std::atan2(-static_cast<double>(p.y()) / ry, static_cast<double>(p.x()) / rx) * 180.0 / kPi;
}

// A GDI-style pie over the ellipse (-rx, -ry, rx, ry) from the radial through `from`
// counter-clockwise on the screen to the one through `to`; equal points give the whole ellipse.
QPainterPath PiePath(QPoint from, QPoint to, int rx, int ry) {
    const QRectF box(-rx, -ry, 2.0 * rx, 2.0 * ry);
    QPainterPath path;
    if (from == to) {
        path.addEllipse(box);
        return path;
    }
    const double start = ArcAngle(from, rx, ry);
    // Brought into the range above 0 up to 360, since atan2 jumps at the left end. From 160 to -90
    // the difference is -250, which becomes a sweep of 110.
    double sweep = ArcAngle(to, rx, ry) - start;
    while (sweep <= 0) sweep += 360.0;
    while (sweep > 360.0) sweep -= 360.0;
    path.moveTo(0, 0);
    path.arcTo(box, start, sweep);
    path.closeSubpath();
    return path;
}

// Fills with white, from the seed, every pixel reachable (four-connected) without crossing a
// pixel of the border colour. A scanline fill with its own visited map, so pixels that are white
// already are crossed too.
void FloodFillToBorder(QImage& image, QPoint seed, QRgb border) {
    const int w = image.width();
    const int h = image.height();
    if (seed.x() < 0 || seed.y() < 0 || seed.x() >= w || seed.y() >= h) return;
    // Needed for the fill to end: painted pixels are white, not the border colour, so without the
    // map they would count as open again.
    std::vector<u8> seen(static_cast<size_t>(w) * h, 0);
    // Reads pixels as 32-bit values, so the image must have a 32-bit format; PaintPieImage makes
    // it RGB32. The comparison below masks out the top byte, which holds no colour there.
    auto pixel = [&](int x, int y) -> QRgb& { return reinterpret_cast<QRgb*>(image.scanLine(y))[x]; };
    auto open = [&](int x, int y) {
        return !seen[static_cast<size_t>(y) * w + x] && (pixel(x, y) & 0xFFFFFF) != (border & 0xFFFFFF);
    };
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        // A run can be pushed from more than one neighbouring line, so a seed may already be
        // filled when its turn comes.
        if (!open(p.x(), y)) continue;
        int left = p.x();
        while (left > 0 && open(left - 1, y)) --left;
        int right = p.x();
        while (right + 1 < w && open(right + 1, y)) ++right;
        for (int x = left; x <= right; ++x) {
            seen[static_cast<size_t>(y) * w + x] = 1;
            pixel(x, y) = qRgb(255, 255, 255);
        }
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h) continue;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                if (open(x, ny)) {
                    // One seed per unbroken run is enough, because the run is widened to both
                    // sides when the seed is taken.
                    if (!inRun) stack.emplace_back(x, ny);
                    inRun = true;
                } else {
                    inRun = false;
                }
            }
        }
    }
}

}  // namespace

void ComputePieSweeps(const u64 values[3], int sweeps[3]) {
    // Summed in floating point: three 64-bit counts may not fit one.
    const float total = static_cast<float>(values[0]) + static_cast<float>(values[1]) + static_cast<float>(values[2]);
    // Returns before the division: 0/0 is not a number, and converting that to int is undefined.
    if (values[0] == 0 && values[1] == 0 && values[2] == 0) {
        sweeps[0] = sweeps[1] = sweeps[2] = 0;
        return;
    }
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        const float ratio = static_cast<float>(values[i]) / total;
        sweeps[i] = static_cast<int>(ratio * 360.0f + 0.5f);
        sum += sweeps[i];
    }
    // Rounding can miss 360, so the used sector takes the difference. Counts of 1, 1 and 5 give
    // 51, 51 and 257, together 359, and used becomes 258. Without this the last sector would not
    // end where the first begins.
    sweeps[PIE_USED] += 360 - sum;
}

QString PieLegendText(int sector, u64 value) {
    if (sector < 0 || sector > 2) return {};
    return QString::fromLatin1(kLegendFormats[sector]).arg(FormatByteSize(static_cast<i64>(value)));
}

PieGeometry ComputePieGeometry(int width, int height, const u64 values[3]) {
    PieGeometry g;
    // The integer division comes first, so the radii grow in steps: 250 by 200 pixels gives 2 * 35
    // = 70 and 5 * 6 = 30, with the centre at (125, 134).
    g.rx = width / 100 * 35;
    g.ry = height / 35 * 6;
    g.centre = QPoint(width / 2, height - height / 3);
    g.hasPie = values[0] != 0 || values[1] != 0 || values[2] != 0;
    int sweeps[3];
    ComputePieSweeps(values, sweeps);
    QPoint at(g.rx, 0);
    int angle = 0;
    for (int i = 0; i < 3; ++i) {
        PieSector& s = g.sectors[i];
        s.sweep = sweeps[i];
        s.topColour = kTopColours[i];
        s.sideColour = kSideColours[i];
        s.start = at;
        angle += s.sweep;
        s.end = BoundaryPoint(angle, g.rx, g.ry);
        // The next sector starts at this very point, so neighbours share their boundary pixel for
        // pixel.
        at = s.end;
        if (g.hasPie) ComputeSide(s, g.rx, g.ry);
    }
    return g;
}

QImage PaintPieImage(int width, int height, const u64 values[3], u32 background) {
    // At least one pixel each way, since a QImage without area is null and cannot be painted on.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    const QColor ground = ColorFromColorref(background);
    image.fill(ground);
    const PieGeometry g = ComputePieGeometry(width, height, values);
    const bool any = g.hasPie;
    {
        QPainter p(&image);
        // Smoothing must stay off: blended edge pixels would be neither the black that stops the
        // fill nor the white that is recoloured later.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setPen(QPen(ColorFromColorref(kFrameColour), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(10, 10, std::max(0, width - 21), std::max(0, height - 21)));

        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        p.setFont(font);
        const QFontMetrics metrics(font);
        p.setPen(Qt::black);
        // The title sits across the frame's top line; the opaque background interrupts the line
        // behind the text.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(ground);
        p.drawText(QRect(20, 3, std::max(0, width - 20), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   LoadString(215));
        p.setBackgroundMode(Qt::TransparentMode);

        const int side = std::max(0, metrics.height() - 5);
        for (int i = 0; i < 3; ++i) {
            const int y = kLegendY[i];
            if (any) {
                p.setPen(QColor(0x80, 0x80, 0x80));
                p.setBrush(ColorFromColorref(kTopColours[i]));
                p.drawRect(QRect(25, y, side - 1, side - 1));
            }
            p.setPen(Qt::black);
            const QString text = PieLegendText(i, values[i]);
            p.drawText(QRect(25 + side + 10, y - 3, std::max(0, width - 35 - side), metrics.height()),
                       Qt::AlignLeft | Qt::AlignTop, text);
        }
        if (any) {
            p.translate(g.centre);
            p.setPen(QPen(Qt::black, 1));
            for (const PieSector& s : g.sectors) {
                // Also keeps out empty sectors, whose equal end points PiePath would turn into a
                // whole ellipse over the others. End and start are swapped in the call below
                // because PiePath runs counter-clockwise while the sectors run clockwise.
                if (s.sweep <= 2) continue;
                p.setBrush(ColorFromColorref(s.topColour));
                p.drawPath(PiePath(s.end, s.start, g.rx, g.ry));
            }
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, counter-clockwise, so this is the lower
            // half of the ellipse, shifted down by the rim's depth. With the two lines after it
            // and the top's front edge it closes the band; a gap would let the fill spill into the
            // background.
            p.drawArc(QRectF(-g.rx, -g.ry + kPieRimDepth, 2.0 * g.rx, 2.0 * g.ry), 180 * 16, 180 * 16);
            p.drawLine(-g.rx, 0, -g.rx, kPieRimDepth);
            p.drawLine(g.rx, 0, g.rx, kPieRimDepth);
        }
    }
    if (!any) return image;

    const QPoint c = g.centre;
    // The seed lies just under the lowest point of the top ellipse, inside the band. The painter's
    // scope has ended by now, so the pixels can be written directly.
    FloodFillToBorder(image, c + QPoint(0, g.ry + 1), qRgb(0, 0, 0));
    {
        // The dividers come after the fill, because they would split the band and a single seed
        // would reach only one part. Ends on or above the centre line get none, as the rim is
        // hidden there.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.translate(c);
        p.setPen(QPen(Qt::black, 1));
        for (const PieSector& s : g.sectors)
            if (s.end.y() > 0) p.drawLine(s.end, s.end + QPoint(0, kPieRimDepth));
    }
    const QRgb white = qRgb(255, 255, 255);
    for (const PieSector& s : g.sectors) {
        if (!s.hasSide) continue;
        const QRgb colour = ColorFromColorref(s.sideColour).rgb();
        // Moved from pie to image coordinates and clipped to the image, since the loops below
        // write through raw line pointers.
        const int x0 = std::max(0, c.x() + std::min(s.sideLeft, s.sideRight));
        const int x1 = std::min(image.width(), c.x() + std::max(s.sideLeft, s.sideRight));
        const int y0 = std::max(0, c.y() + std::min(s.sideTop, s.sideBottom));
        const int y1 = std::min(image.height(), c.y() + std::max(s.sideTop, s.sideBottom));
        for (int y = y0; y < y1; ++y) {
            // The rectangles are coarser than the curved band, so only white pixels are
            // recoloured, which spares the black lines and the coloured tops. Where two rectangles
            // overlap, the earlier sector keeps the pixel, because it is no longer white.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = x0; x < x1; ++x)
                if ((line[x] & 0xFFFFFF) == (white & 0xFFFFFF)) line[x] = colour;
        }
    }
    return image;
}

// Qt need not clear the widget before painting, since the rendered image covers it completely.
CPieCtrl::CPieCtrl(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CPieCtrl::Create(const QRect& rect) {
    // A rectangle smaller than the minimum is enlarged to the right and downwards; its top left
    // corner stays.
    setGeometry(rect.x(), rect.y(), std::max(rect.width(), kPieMinWidth), std::max(rect.height(), kPieMinHeight));
    show();
    update();
}

void CPieCtrl::SetValues(u64 freeBytes, u64 requiredBytes, u64 usedBytes) {
    m_values[PIE_FREE] = freeBytes;
    m_values[PIE_REQUIRED] = requiredBytes;
    m_values[PIE_USED] = usedBytes;
    update();
}

void CPieCtrl::SetBackground(u32 colorref) {
    m_background = colorref;
    update();
}

// Depends only on the size, values and background, so the picture can also be had without a paint
// event.
QImage CPieCtrl::Render() const { return PaintPieImage(width(), height(), m_values, m_background); }

void CPieCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Render());
}
