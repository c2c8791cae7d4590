/*
 * Draws sector ranges as blocks scaled to the device's size and packs them first-fit into rows, so
 * that ranges sharing a sector land in different rows. The view keeps its blocks in content
 * coordinates; gaining or losing a row restacks everything, resets the scroll range and then
 * signals the new height. The frame answers by fitting the view to that height, and a changed size
 * makes the view lay its blocks out again. A row copies the device size when it is made, so
 * SetSource has to come before the first block. Painting only reads the finished rectangles.
 */
#include "ui/controls/PartitionLayoutView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "ui/controls/DisplayFormat.h"

namespace {

constexpr u32 kViewGround = 0xCBAA92;
constexpr u32 kBlockFill = 0xDBCEC4;
constexpr u32 kBlockFrame = 0x4B3C3A;
constexpr u32 kStripe = 0x549754;
constexpr u32 kBody = 0xF4F0EC;
constexpr u32 kViewFrame = 0x4E403F;
constexpr int kPartitionIcon = 210;

// Sized in pixels, not points, because DrawBlock places its text at fixed pixel offsets.
QFont SansFont(bool bold) {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

// Four one-pixel fills that stay inside r, unlike a pen outline, which would reach one pixel
// further right and down. QRect's right() and bottom() are the last pixels inside, so a rectangle
// 10 wide at 0 has its right line at 9.
void FrameRect(QPainter& p, const QRect& r, const QColor& colour) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

// A rectangle from its edges, right and bottom exclusive as the layout counts them.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

}  // namespace

// The view.

CPartitionLayoutView::CPartitionLayoutView(QWidget* parent)
    : QAbstractScrollArea(parent), m_font(SansFont(false)), m_boldFont(SansFont(true)), m_icon(LoadPicture(kPartitionIcon)) {
    setObjectName(QStringLiteral("PartitionLayoutView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

CPartitionLayoutView::~CPartitionLayoutView() = default;

// With 1000 sectors, a width of 500 and a row from 0 to 80, sectors 100 to 299 give 50 and 149.5,
// truncated to 149; the margins then leave x 53 to 146 and y 3 to 77. A device size of 0 skips the
// division and the block spans the row.
QRect CPartitionLayoutView::PlaceBlock(const LayoutBlockInfo& info, u64 deviceSize, int width, int top, int bottom) {
    double left = 0.0;
    double right = static_cast<double>(width);
    if (deviceSize > 0) {
        // A block past the device's end (or a size not set) is kept inside the row: the bare
        // ratio could leave the row or overflow the conversion to int.
        const double w = static_cast<double>(width);
        left = std::clamp(static_cast<double>(info.firstSector) / static_cast<double>(deviceSize) * w, 0.0, w);
        // The lower bound is left, not 0, so a last sector before the first gives an empty extent
        // instead of a reversed one.
        right = std::clamp(static_cast<double>(info.lastSector) / static_cast<double>(deviceSize) * w, left, w);
    }
    int l = static_cast<int>(left);
    int r = static_cast<int>(right);
    int t = top + 3;
    int b = bottom - 3;
    if (r - l >= 5) {
        l += 3;
        r -= 3;
    }
    return Edges(l, t, r, b);
}

QString CPartitionLayoutView::BlockCaption(const LayoutBlockInfo& info) {
    // The last sector is inclusive, so 100 to 299 counts 200. A reversed range counts 0, where the
    // unsigned subtraction would wrap to a huge size.
    const u64 sectors = info.lastSector >= info.firstSector ? info.lastSector - info.firstSector + 1 : 0;
    char rank[64];
    std::snprintf(rank, sizeof rank, "%.2f%%", info.rank * 100.0);
    // The three texts go in with one arg call, so a percent sign in one of them is not taken for a
    // place marker of the next.
    return QStringLiteral("%1, %2,\nRank: %3")
        .arg(FormatSectorSize(sectors), QString::fromLatin1(FileSystemTypeName(info.fileSystemType)), QString::fromLatin1(rank));
}

// Not a mere test: on success the block is also stored in the row and given its rectangle. On
// refusal the row is unchanged and the caller tries the next one.
bool CPartitionLayoutView::RowAccepts(LayoutRow& row, const LayoutBlockInfo& info) {
    // Both ends are inclusive: 0-99 and 100-199 fit together, 0-99 and 99-199 do not. An identical
    // range overlaps itself, so a duplicate goes to another row.
    for (const auto& b : row.blocks)
        if (info.lastSector >= b->info.firstSector && b->info.lastSector >= info.firstSector) return false;
    auto block = std::make_unique<LayoutBlock>();
    block->info = info;
    block->rect = PlaceBlock(info, row.deviceSize, row.rect.width(), row.rect.top(), row.rect.top() + row.rect.height());
    row.blocks.push_back(std::move(block));
    return true;
}

// With 0-99 in the first row, 50-149 opens a second, and a later 200-299 goes back to the first.
// Joining an existing row leaves the height alone, so a repaint is enough and no signal is sent.
void CPartitionLayoutView::AddBlock(const LayoutBlockInfo& info) {
    for (auto& row : m_rows) {
        if (RowAccepts(*row, info)) {
            viewport()->update();
            return;
        }
    }
    auto row = std::make_unique<LayoutRow>();
    // Copied per row: a later SetDeviceSize affects new rows only, and existing blocks keep the
    // scale they were placed with.
    row->deviceSize = m_deviceSize;
    row->rect = QRect(0, m_contentHeight, viewport()->width(), kRowHeight);
    // The result can be ignored, since an empty row has nothing to overlap and cannot refuse.
    RowAccepts(*row, info);
    m_rows.push_back(std::move(row));
    // Must run before the signal: it updates m_contentHeight, which the frame reads back through
    // ContentHeight().
    RecalcLayout();
    emit ContentHeightChanged(m_contentHeight);
}

void CPartitionLayoutView::RemoveBlock(const LayoutBlockInfo& info) {
    for (size_t r = 0; r < m_rows.size(); ++r) {
        auto& blocks = m_rows[r]->blocks;
        // The name is not compared. The caller has to pass the same sectors, type and rank it
        // added, so a rank computed afresh may fail to match.
        auto it = std::find_if(blocks.begin(), blocks.end(), [&info](const std::unique_ptr<LayoutBlock>& b) {
            return b->info.firstSector == info.firstSector && b->info.lastSector == info.lastSector &&
                   b->info.fileSystemType == info.fileSystemType && b->info.rank == info.rank;
        });
        if (it == blocks.end()) continue;
        blocks.erase(it);
        // One block per call: a second candidate with the same sectors, type and rank keeps its
        // own block.
        if (!blocks.empty()) {
            viewport()->update();
            return;
        }
        // Erasing shifts the rows behind r, which is harmless here because the function returns
        // without going on with the loop. The rows below then move up by one row height.
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(r));
        RecalcLayout();
        emit ContentHeightChanged(m_contentHeight);
        return;
    }
}

void CPartitionLayoutView::RemoveAllBlocks() {
    m_rows.clear();
    viewport()->update();
}

// Rebuilds each rectangle from the sector numbers, so rounding does not build up over repeated
// resizes. It sends no signal itself: it also runs from resizeEvent, and the frame's answer to a
// signal is to resize the view.
void CPartitionLayoutView::RecalcLayout() {
    const int width = viewport()->width();
    int y = 0;
    for (auto& row : m_rows) {
        row->rect = QRect(0, y, width, kRowHeight);
        for (auto& b : row->blocks) b->rect = PlaceBlock(b->info, row->deviceSize, width, y, y + kRowHeight);
        y += kRowHeight;
    }
    m_contentHeight = y;
    QScrollBar* vbar = verticalScrollBar();
    vbar->setPageStep(std::max(1, viewport()->height()));
    vbar->setSingleStep(std::max(1, viewport()->height() / 10));
    // The range is the part that does not fit: three rows make 240 pixels, so a viewport of 80
    // scrolls from 0 to 160. When everything fits the range is 0 and the bar, shown as needed,
    // disappears.
    vbar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    viewport()->update();
}

void CPartitionLayoutView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    RecalcLayout();
}

// The distances are not needed, because paintEvent reads the scroll bar's current value and
// redraws the viewport from it.
void CPartitionLayoutView::scrollContentsBy(int, int) { viewport()->update(); }

void CPartitionLayoutView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setFont(m_font);
    p.fillRect(viewport()->rect(), ColorFromColorref(kViewGround));
    const int top = verticalScrollBar()->value();
    // From here on painting uses content coordinates, the same as the stored rectangles. Scrolled
    // to 100 with 80 pixels in view, the visible part is 100 to 179, which meets the rows at 80
    // and 160.
    p.translate(0, -top);
    p.fillRect(QRect(0, 0, viewport()->width(), m_contentHeight), ColorFromColorref(kViewGround));
    // Rows out of sight are not drawn: a long scan may have put hundreds of them here.
    const QRect visible(0, top, viewport()->width(), viewport()->height());
    for (const auto& row : m_rows) {
        if (!row->rect.intersects(visible)) continue;
        for (const auto& b : row->blocks) DrawBlock(p, *b);
    }
}

// In the first row a block spans y 3 to 77: the stripe takes 7 to 15, the body 19 to 73, the name
// 23 to 39 and the caption 41 to 71, right and bottom edges exclusive. The early returns drop the
// inner parts that have no room.
void CPartitionLayoutView::DrawBlock(QPainter& p, const LayoutBlock& block) const {
    const QRect r = block.rect;
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(r, ColorFromColorref(kBlockFill));
    FrameRect(p, r, ColorFromColorref(kBlockFrame));
    const int L = r.left();
    const int T = r.top();
    const int R = r.left() + r.width();
    const int B = r.top() + r.height();
    // Narrower than 9 pixels: a framed rectangle alone.
    if (R - 4 - (L + 4) <= 0 || (T + 16 - 4) - (T + 4) <= 0) return;
    p.fillRect(Edges(L + 4, T + 4, R - 4, T + 12), ColorFromColorref(kStripe));
    const QRect body = Edges(L + 4, T + 16, R - 4, B - 4);
    if (body.width() <= 0 || body.height() <= 0) return;
    p.fillRect(body, ColorFromColorref(kBody));
    const int bodyLeft = body.left();
    const int bodyRight = body.left() + body.width();
    // 4 pixels of margin and 20 of picture, cut at the body's edge. In a narrow body the picture
    // is cropped rather than scaled, and the name, which starts after it, gets no room.
    const int iconRight = std::min(bodyLeft + 24, bodyRight);
    if (!m_icon.isNull() && iconRight > bodyLeft + 4)
        p.drawPixmap(QPoint(bodyLeft + 4, body.top()), m_icon, QRect(0, 0, std::min(20, iconRight - (bodyLeft + 4)), 20));
    p.save();
    p.setPen(Qt::black);
    p.setFont(m_boldFont);
    const QRect nameRect = Edges(iconRight + 4, body.top() + 4, bodyRight - 2, body.top() + 20);
    if (nameRect.width() > 0)
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(m_boldFont).elidedText(block.info.name, Qt::ElideRight, nameRect.width()));
    p.setFont(m_font);
    const QRect captionRect = Edges(bodyLeft + 4, body.top() + 22, bodyRight - 2, body.top() + body.height() - 2);
    if (captionRect.width() > 0 && captionRect.height() > 0)
        p.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop, BlockCaption(block.info));
    p.restore();
}

// The frame.

CPartitionLayoutFrame::CPartitionLayoutFrame(QWidget* parent)
    : QWidget(parent), m_font(SansFont(false)), m_view(new CPartitionLayoutView(this)) {
    setObjectName(QStringLiteral("PartitionLayoutFrame"));
    m_view->setGeometry(0, 0, 10, 10);
    m_view->show();
    m_titleBlock.width = 100;
    m_titleBlock.height = 80;
    // The signal's height is dropped, since PlaceView asks the view for it.
    connect(m_view, &CPartitionLayoutView::ContentHeightChanged, this, [this] { RecalcLayout(); });
}

void CPartitionLayoutFrame::SetSource(const QString& name, u32 kind, u64 sectors) {
    // Any kind other than 2 and 3 gets the disk wording, removable disks included.
    const char* format = kind == 2   ? "Partitions layout on the disk image \"%1\":"
                         : kind == 3 ? "Partitions layout on the partition \"%1\":"
                                     : "Partitions layout on the disk \"%1\":";
    m_title = QString::fromLatin1(format).arg(name);
    m_titleBlock.caption = QStringLiteral("Size: %1").arg(FormatSectorSize(sectors));
    m_view->SetDeviceSize(sectors);
    static constexpr int kPictures[4] = {211, 358, 353, 212};
    // The bound check keeps an unknown kind from reading past the table; it leaves the picture
    // empty.
    m_titleBlock.picture = kind < 4 ? LoadPicture(kPictures[kind]) : QPixmap();
    update();
}

void CPartitionLayoutFrame::PlaceView(int width, int height) {
    const int h = m_view->ContentHeight();
    // 20 pixels go to the title and border lines. For 160 pixels of content, a frame 300 high
    // gives a view of 160, while one 150 high gives 130 and the view scrolls. Without blocks the
    // view is at most 80 high.
    const int viewHeight = h == 0 ? std::min(height, 100) - 20 : std::min(height, h + 20) - 20;
    // Starting at 19 and ending one pixel short of the right edge leaves room for the border lines
    // that paintEvent draws around the view.
    m_view->setGeometry(99, 19, std::max(0, width - 100), std::max(0, viewHeight));
    m_titleBlock.height = h == 0 ? 80 : h;
}

void CPartitionLayoutFrame::RecalcLayout() {
    const QRect before = m_view->geometry();
    // A changed size reaches the view's resizeEvent, which places the blocks again for the new
    // width.
    PlaceView(width(), height());
    // With the view where it was only the title block, left of it, can have changed.
    if (m_view->geometry() == before)
        update(QRect(0, 19, before.left(), height() - 19));
    else
        update();
}

void CPartitionLayoutFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Takes the size from the event and places the view directly.
    PlaceView(event->size().width(), event->size().height());
}

void CPartitionLayoutFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromColorref(kBackground));
    p.setFont(m_font);
    p.setPen(Qt::black);
    const QRect titleRect(0, 0, width(), 20);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(m_font).elidedText(m_title, Qt::ElideRight, titleRect.width()));
    DrawLayoutTitleBlock(m_titleBlock, p);
    const QRect view = m_view->geometry();
    // Drawn last, so the border lies over the title block. It starts at x 0 and so encloses both
    // that block and the view, one pixel outside the view at top and bottom.
    FrameRect(p, Edges(0, view.top() - 1, width(), view.top() + view.height() + 1), ColorFromColorref(kViewFrame));
}
