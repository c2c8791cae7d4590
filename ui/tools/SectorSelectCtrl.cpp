/*
 * Keeps a range of sectors in two forms, pixel edges in m_selection for drawing, hit tests and
 * drags, and sector numbers in m_first and m_last. SetSectorCount comes first, since it fixes the
 * bar and the scale that the conversions rely on. SetRange turns sectors into pixels; a drag moves
 * the pixel edges alone and emits rangeChanged, and GetRange then turns the edges back into
 * sectors and stores them. A resize rebuilds the pixels from the stored sectors.
 */
#include "ui/tools/SectorSelectCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/tools/ToolPictures.h"

namespace {
constexpr int kBandInset = 15;
// Must stay at least kHandleWidth: a handle lies outside the selection, so at either end of the
// bar it needs this margin to remain inside the widget.
constexpr int kBarInset = 12;
constexpr int kHandleWidth = 8;
}  // namespace

CSectorSelectCtrl::CSectorSelectCtrl(QWidget* parent)
    : QWidget(parent),
      m_selectionColor(ToolColor(0x64DE64)),
      m_barColor(ToolColor(0xF3ECE7)),
      m_background(ToolColor(0xF4DAB1)) {
    // Without tracking, Qt sends moves only while a button is down, and the cursor shape would not
    // change on hover.
    setMouseTracking(true);
    setObjectName(QStringLiteral("QMT_Sector_Select"));
}

// Sets only the top and bottom of the selection; the caller must set left and right afterwards,
// then call PlaceHandles. Example: a widget 224 wide has its bar at 12 to 212, and with a highest
// sector of 2000 the scale is 10 sectors per pixel.
void CSectorSelectCtrl::ComputeGeometry() {
    const SectorRect client{0, 0, width(), height()};
    const SectorRect band = client.Shrunk(0, kBandInset);
    m_bar = band.Shrunk(kBarInset, 0);
    // A bar of no width would divide by zero: it keeps one pixel at least.
    if (m_bar.right <= m_bar.left) m_bar.right = m_bar.left + 1;
    if (m_bar.bottom <= m_bar.top) m_bar.bottom = m_bar.top + 1;
    m_scale = static_cast<double>(m_highest) / m_bar.Width();
    m_selection.top = m_bar.top;
    m_selection.bottom = m_bar.bottom;
}

// Each handle touches the selection from outside without overlapping it, so a point hits only one
// of the three. The handles span the middle three fifths of the bar's height. Every change of the
// selection ends here, because this also requests the repaint.
void CSectorSelectCtrl::PlaceHandles() {
    const int h = m_bar.Height();
    const int top = m_bar.top + h / 5;
    const int bottom = m_bar.top + 4 * h / 5;
    m_leftHandle = {m_selection.left - kHandleWidth, top, m_selection.left, bottom};
    m_rightHandle = {m_selection.right, top, m_selection.right + kHandleWidth, bottom};
    update();
}

// Rounds down to an offset from the bar's left edge: at 10 sectors per pixel, sector 105 gives 10.
// The scale is 0 for a device of one sector or none, hence the guard against dividing by it.
int CSectorSelectCtrl::SectorToPixel(u64 sector) const {
    if (m_scale <= 0) return 0;
    return static_cast<int>(static_cast<double>(sector) / m_scale);
}

u64 CSectorSelectCtrl::PixelToSector(int pixels) const {
    if (pixels <= 0) return 0;
    const double s = static_cast<double>(pixels) * m_scale;
    // The bar's right end is the highest sector, whatever the double's rounding gave.
    if (s >= static_cast<double>(m_highest)) return m_highest;
    return static_cast<u64>(s);
}

void CSectorSelectCtrl::SetSectorCount(u64 count) {
    m_highest = count > 0 ? count - 1 : 0;
    m_haveCount = true;
    ComputeGeometry();
    m_first = 0;
    m_last = m_highest;
    // The edges are taken from the bar itself, so rounding in SectorToPixel cannot leave the full
    // selection a pixel short.
    m_selection.left = m_bar.left;
    m_selection.right = m_bar.right;
    PlaceHandles();
}

void CSectorSelectCtrl::SetRange(u64 first, u64 last) {
    bool reset = false;
    if (first > last || first > m_highest || last > m_highest) {
        first = 0;
        last = m_highest;
        reset = true;
    }
    m_first = first;
    m_last = last;
    m_selection.left = m_bar.left + SectorToPixel(first);
    m_selection.right = m_bar.left + SectorToPixel(last);
    if (reset) {
        m_selection.left = m_bar.left;
        m_selection.right = m_bar.right;
        // Sectors and edges are both set by now, so a slot may call GetRange at once. A valid
        // range is applied without a signal.
        emit rangeChanged();
    }
    PlaceHandles();
}

// Not a plain getter: it stores the result in m_first and m_last, which the next move uses for its
// length and the next resize for its position. m_mode outlasts the button release, so the last
// press still decides the branch.
void CSectorSelectCtrl::GetRange(u64* first, u64* last) {
    const u64 f = PixelToSector(m_selection.left - m_bar.left);
    u64 l;
    if (m_mode == kDragMove) {
        // A moved selection keeps its length in sectors exactly; at the right end it stops at
        // the highest sector, so a typed range moved there never runs past the device.
        const u64 length = m_last - m_first;
        u64 start = f;
        // Example with a highest sector of 2000 and scale 10: the range 105 to 609 is 50 pixels
        // wide, and at the right end its left edge reads as 1500. Its length of 504 allows a start
        // of 1496 at most, so the result is 1496 to 2000. The inner min keeps the unsigned
        // subtraction from wrapping.
        if (start > m_highest - std::min(length, m_highest)) start = m_highest - std::min(length, m_highest);
        l = start + length;
        m_first = start;
    } else {
        l = PixelToSector(m_selection.right - m_bar.left);
        m_first = f;
    }
    m_last = std::min(l, m_highest);
    if (m_first > m_last) m_first = m_last;
    *first = m_first;
    *last = m_last;
}

void CSectorSelectCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_haveCount) return;
    ComputeGeometry();
    // Working from sectors instead of stretching the old pixels keeps rounding from building up
    // over many resizes.
    SetRange(m_first, m_last);
}

void CSectorSelectCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    m_captured = true;
    m_lastX = p.x();
    m_lastY = p.y();
    if (m_selection.Contains(p.x(), p.y())) {
        m_mode = kDragMove;
    } else if (m_leftHandle.Contains(p.x(), p.y())) {
        m_mode = kDragLeft;
    } else if (m_rightHandle.Contains(p.x(), p.y())) {
        m_mode = kDragRight;
    } else {
        m_mode = kDragNone;
    }
}

// Qt delivers this in place of the second press, so the capture is taken again here; the mode of
// the first press stays in force.
void CSectorSelectCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_captured = true;
    m_lastX = event->position().toPoint().x();
    m_lastY = event->position().toPoint().y();
}

void CSectorSelectCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_captured = false;
}

void CSectorSelectCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_selection.Shrunk(1, 1).Contains(p.x(), p.y())) {
        setCursor(Qt::SizeAllCursor);
    } else if (m_leftHandle.Contains(p.x(), p.y()) || m_rightHandle.Contains(p.x(), p.y())) {
        setCursor(Qt::SizeHorCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
    if (!m_captured || !(event->buttons() & Qt::LeftButton)) return;
    // The cursor cannot be confined on every desktop, so the drag is confined here: the point is
    // clamped to the area the mode allows before it moves anything.
    int x = p.x();
    switch (m_mode) {
        case kDragMove: {
            x = std::clamp(x, m_bar.left + 1, m_bar.right - 2);
            const int w = m_selection.Width();
            if (w <= m_bar.Width()) {
                int left = m_selection.left + (x - m_lastX);
                // Only the left edge is clamped and the right follows from the width, so the
                // selection stops at the bar's ends without shrinking.
                left = std::clamp(left, m_bar.left, m_bar.right - w);
                m_selection.left = left;
                m_selection.right = left + w;
            }
            break;
        }
        case kDragLeft:
            // The range reaches one handle width past the bar because the grip itself lies there.
            // The edge may meet the opposite one, giving an empty selection, but cannot cross it.
            x = std::clamp(x, m_bar.left - kHandleWidth, m_selection.right);
            m_selection.left = std::clamp(m_selection.left + (x - m_lastX), m_bar.left, m_selection.right);
            break;
        case kDragRight:
            x = std::clamp(x, m_selection.left, m_bar.right + kHandleWidth);
            m_selection.right = std::clamp(m_selection.right + (x - m_lastX), m_selection.left, m_bar.right);
            break;
        default:
            break;
    }
    if (m_mode != kDragNone) PlaceHandles();
    emit rangeChanged();
    // The clamped x is kept, so travel beyond the allowed area adds nothing and the drag responds
    // as soon as the pointer comes back.
    m_lastX = x;
    m_lastY = p.y();
}

void CSectorSelectCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setPen(Qt::black);
    p.drawRect(0, 0, width() - 1, height() - 1);
    p.drawRect(m_bar.left, m_bar.top, m_bar.Width() - 1, m_bar.Height() - 1);
    p.fillRect(m_bar.Shrunk(1, 1).ToQRect(), m_barColor);
    for (int side = 0; side < 2; ++side) {
        const SectorRect& h = side == 0 ? m_leftHandle : m_rightHandle;
        p.fillRect(h.ToQRect(), m_background);
        p.setPen(Qt::black);
        p.drawRect(h.left, h.top, h.Width() - 1, h.Height() - 1);
        const int mid = h.top + h.Height() / 2;
        // Draws a solid arrow pointing away from the selection: column i has 2i - 1 pixels, from
        // none at i = 0 to 11 at i = 6, next to the selection. The right handle mirrors the left.
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < i; ++j) {
                const int x = side == 0 ? h.left + 1 + i : h.right - 2 - i;
                p.drawPoint(x, mid - j);
                p.drawPoint(x, mid + j);
            }
    }
    // Drawn as a raised block, light on top and left, dark on right and bottom. At a width of 1 or
    // 2 the edges fill it, leaving no interior to paint.
    if (m_selection.Width() > 0) {
        const SectorRect s = m_selection;
        const QPalette pal = palette();
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(s.left, s.top, s.right - 1, s.top);
        p.drawLine(s.left, s.top, s.left, s.bottom - 1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(s.right - 1, s.top, s.right - 1, s.bottom - 1);
        p.drawLine(s.left, s.bottom - 1, s.right - 1, s.bottom - 1);
        if (s.Width() > 2) p.fillRect(s.Shrunk(1, 1).ToQRect(), m_selectionColor);
    }
}
