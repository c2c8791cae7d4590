/*
 * Shows devices as rows under a resizable header and turns mouse input into selection signals. The
 * view keeps its rows in content coordinates, with tops and heights in pixels from the first row,
 * and applies the scroll position when it paints or hit-tests. The header is the source of the
 * column widths: each cell holds a copy, and the control passes every section resize on to the
 * view. Scrolling goes the other way, from the view's signal to the header's position. After a
 * change to rows or widths, the scroll ranges must be computed again before anything scrolls.
 */
#include "ui/controls/DeviceSelectCtrl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>

#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "ui/controls/BitmapDrawing.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/ExtendHeaderCtrl.h"

namespace {

constexpr int kColumnCount = 3;
constexpr int kDefaultWidths[kColumnCount] = {250, 150, 240};
const char* const kDefaultCaptions[kColumnCount] = {" Device", " Capacity", " Information"};

constexpr int kTextFlagsSingle = Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft;

// Either break character sends a text down the multi-line path, since eliding is meant for a
// single line.
bool IsMultiLine(const QString& text) { return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')); }

}  // namespace

CDeviceSelectView::CDeviceSelectView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("DeviceSelectView"));
    // The same font measures and paints the rows. Row heights are stored when a row is added, so a
    // later change of font would need every row measured again.
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(15);
    m_font.setWeight(QFont::Normal);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
}

// Load the pictures before adding rows: AddItem tests IsLoaded just once, and a row added too
// early keeps no picture.
void CDeviceSelectView::LoadItemBitmaps(const int (&ids)[kKindCount]) {
    for (int i = 0; i < kKindCount; ++i) m_pictures[i].LoadBitmap(ids[i]);
}

// Without a header, or with one that lacks the column, the default width applies. The column must
// be 0 to 2, as the fallback does not check it.
int CDeviceSelectView::ColumnWidth(int column) const {
    if (m_header != nullptr && m_header->model() != nullptr && column < m_header->count())
        return m_header->sectionSize(column);
    return kDefaultWidths[column];
}

void CDeviceSelectView::AddItem(const DeviceViewItem& item) {
    DeviceViewRow row;
    row.itemData = item.itemData;
    row.cells.resize(kColumnCount);
    // Kinds come from outside; one beyond the seven pictures gets none rather than a read past
    // the array's end.
    row.cells[0].picture = item.kind < static_cast<u32>(kKindCount) && m_pictures[item.kind].IsLoaded()
                               ? &m_pictures[item.kind]
                               : nullptr;
    row.cells[0].text = item.name;
    row.cells[1].text = item.sectorCount != 0 ? FormatSectorSize(item.sectorCount) : QString();
    row.cells[2].text = item.information;
    for (int c = 0; c < kColumnCount; ++c) row.cells[static_cast<size_t>(c)].width = ColumnWidth(c);
    // The new row starts where the last one ends: after two rows of 58 pixels it gets top 116.
    // This relies on the stored tops being current.
    row.top = m_rows.empty() ? 0 : m_rows.back().top + m_rows.back().height;
    row.height = MeasureRow(row);
    m_rows.push_back(std::move(row));
    UpdateScrollSizes();
    viewport()->update();
}

void CDeviceSelectView::DeleteItem(int index) {
    if (index < 0 || index >= RowCount()) return;
    m_rows.erase(m_rows.begin() + index);
    // The tops come first, because UpdateScrollSizes takes the content height from the last row's
    // top and height. Deleting the selected row leaves no selection and sends no signal.
    RecomputeTops();
    UpdateScrollSizes();
    viewport()->update();
}

void CDeviceSelectView::DeleteAllItems() {
    m_rows.clear();
    UpdateScrollSizes();
    viewport()->update();
}

int CDeviceSelectView::GetSelectedIndex() const {
    for (int i = 0; i < RowCount(); ++i)
        if (m_rows[static_cast<size_t>(i)].selected) return i;
    return -1;
}

void CDeviceSelectView::ClearSelection() {
    int selected = GetSelectedIndex();
    if (selected >= 0) m_rows[static_cast<size_t>(selected)].selected = false;
    viewport()->update();
}

void* CDeviceSelectView::GetItemData(int index) const {
    if (index < 0 || index >= RowCount()) return nullptr;
    return m_rows[static_cast<size_t>(index)].itemData;
}

// With the view scrolled down by 58, a row with top 116 gets y 58. Row() uses at(), so an index
// out of range throws.
QRect CDeviceSelectView::RowRect(int index) const {
    const DeviceViewRow& row = Row(index);
    int width = 0;
    for (const DeviceViewCell& cell : row.cells) width += cell.width;
    return QRect(-horizontalScrollBar()->value(), row.top - verticalScrollBar()->value(), width, row.height);
}

void CDeviceSelectView::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= kColumnCount) return;
    // Heights stay as they are: texts are not wrapped to the column, so a new width cannot change
    // the number of lines.
    for (DeviceViewRow& row : m_rows) row.cells[static_cast<size_t>(column)].width = width;
    UpdateScrollSizes();
    viewport()->update();
}

// The tallest cell sets the height. A picture counts with 10 extra pixels, so one 48 high asks for
// 58, and an empty text counts as one line. Without a word-wrap flag, only line breaks in the text
// add lines.
int CDeviceSelectView::MeasureRow(const DeviceViewRow& row) const {
    const QFontMetrics metrics(m_font);
    int height = 0;
    for (const DeviceViewCell& cell : row.cells) {
        if (cell.picture != nullptr) height = std::max(height, cell.picture->Size().height() + 10);
        const QRect text = metrics.boundingRect(QRect(0, 0, std::max(cell.width, 1), 100000), Qt::AlignLeft, cell.text);
        height = std::max(height, cell.text.isEmpty() ? metrics.height() : text.height());
    }
    return height;
}

void CDeviceSelectView::RecomputeTops() {
    int top = 0;
    for (DeviceViewRow& row : m_rows) {
        row.top = top;
        top += row.height;
    }
}

void CDeviceSelectView::UpdateScrollSizes() {
    int width = 0;
    // The first row stands for all, since every row has the same column widths. Without rows both
    // ranges are 0.
    if (!m_rows.empty())
        for (const DeviceViewCell& cell : m_rows.front().cells) width += cell.width;
    int height = m_rows.empty() ? 0 : m_rows.back().top + m_rows.back().height;
    const QSize page = viewport()->size();
    // Default columns add up to 640, so a 500-pixel viewport scrolls by at most 140. Shrinking the
    // range can pull the current value down, which reaches scrollContentsBy like any other scroll.
    horizontalScrollBar()->setRange(0, std::max(0, width - page.width()));
    horizontalScrollBar()->setPageStep(std::max(1, page.width()));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, height - page.height()));
    verticalScrollBar()->setPageStep(std::max(1, page.height()));
    verticalScrollBar()->setSingleStep(20);
}

void CDeviceSelectView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollSizes();
}

void CDeviceSelectView::scrollContentsBy(int dx, int dy) {
    // The whole viewport is repainted, because paintEvent reads the scroll values itself.
    viewport()->update();
    if (dx != 0) emit HorizontallyScrolled();
    (void)dy;
}

void CDeviceSelectView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), ColorFromColorref(0xFFFFFF));
    p.setFont(m_font);
    const QFontMetrics metrics(m_font);
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    for (const DeviceViewRow& row : m_rows) {
        const int top = row.top - dy;
        if (top > viewport()->height() || top + row.height < 0) continue;
        int x = -dx;
        const QColor ground = ColorFromColorref(row.selected ? 0xA27556 : 0xFFFFFF);
        const QColor ink = row.selected ? ColorFromColorref(0xFFFFFF) : QColor(Qt::black);
        for (const DeviceViewCell& cell : row.cells) {
            const QRect rect(x, top, cell.width, row.height);
            p.fillRect(rect, ground);
            // Text starts 4 pixels in, or after the picture as well: one 48 wide is placed at x +
            // 2 and ends at x + 50, and the text begins at x + 52.
            int textLeft = x + 4;
            if (cell.picture != nullptr) {
                const QSize size = cell.picture->Size();
                DrawKeyedBitmap(size.height(), size.width(), p, cell.picture->Pixmap(), x + 2,
                                top + (row.height - size.height()) / 2, 0, 0, ground);
                textLeft += size.width();
            }
            // A column narrower than its picture would give a negative width, so it stops at 0.
            const QRect textRect(textLeft, top, std::max(0, x + cell.width - textLeft), row.height);
            p.setPen(ink);
            p.save();
            // Multi-line text is not elided, so the clip keeps its long lines out of the next
            // cell. The restore below lifts the clip before that cell is drawn.
            p.setClipRect(rect);
            if (!IsMultiLine(cell.text)) {
                p.drawText(textRect, kTextFlagsSingle, metrics.elidedText(cell.text, Qt::ElideRight, textRect.width()));
            } else {
                // The text is measured first and then centred as a block: 34 pixels of text in a
                // row of 58 start 12 below the row's top.
                QRect block = metrics.boundingRect(textRect, Qt::AlignLeft, cell.text);
                block.moveTop(top + (row.height - block.height()) / 2);
                p.drawText(block, Qt::AlignLeft, cell.text);
            }
            p.restore();
            x += cell.width;
        }
    }
}

void CDeviceSelectView::SelectAt(const QPoint& viewportPoint) {
    const int old = GetSelectedIndex();
    for (int i = 0; i < RowCount(); ++i) {
        if (!RowRect(i).contains(viewportPoint)) continue;
        if (i == old) return;  // the selected row: nothing
        // The old row is cleared before the new one is set, which keeps at most one row selected.
        // The signal comes last, so a handler already sees the new selection, and the return means
        // that the loop does not go on over rows the handler may have changed.
        if (old >= 0) m_rows[static_cast<size_t>(old)].selected = false;
        m_rows[static_cast<size_t>(i)].selected = true;
        EnsureVisible(i);
        viewport()->update();
        emit SelectionMoved();
        return;
    }
    // Below or beside every row: the selection stays as it was.
}

void CDeviceSelectView::mousePressEvent(QMouseEvent* event) {
    QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) SelectAt(event->position().toPoint());
    event->accept();
}

void CDeviceSelectView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the selection is tested, not the position: a right click on empty space still reports
    // the row selected earlier.
    if (event->button() == Qt::RightButton && GetSelectedIndex() >= 0) emit RightButtonReleased();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CDeviceSelectView::mouseDoubleClickEvent(QMouseEvent* event) {
    // As with the right release, the position is not tested, so a double click beside the rows
    // reports the selected row too.
    if (event->button() == Qt::LeftButton && GetSelectedIndex() >= 0) emit RowDoubleClicked();
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CDeviceSelectView::keyPressEvent(QKeyEvent* event) {
    const int old = GetSelectedIndex();
    int next = -1;
    if (old >= 0 && event->key() == Qt::Key_Up && old > 0) next = old - 1;
    if (old >= 0 && event->key() == Qt::Key_Down && old + 1 < RowCount()) next = old + 1;
    // With no selection, or at the first or last row, the key goes to the base class, which may
    // scroll the view. Past this point both old and next are valid rows.
    if (next < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // A selection made with the keys sends nothing.
    m_rows[static_cast<size_t>(old)].selected = false;
    m_rows[static_cast<size_t>(next)].selected = true;
    EnsureVisible(next);
    viewport()->update();
    event->accept();
}

// Scrolls just far enough: in a viewport 100 high at position 0, a row with top 116 and height 58
// moves the position to 116 + 58 - 100 = 74. A row above the visible part is put at the top edge.
void CDeviceSelectView::EnsureVisible(int index) {
    const DeviceViewRow& row = Row(index);
    const int pos = verticalScrollBar()->value();
    const int client = viewport()->height();
    if (row.top >= pos && row.top + row.height <= pos + client) return;
    if (row.top < pos)
        verticalScrollBar()->setValue(row.top);
    else
        verticalScrollBar()->setValue(row.top + row.height - client);
}

CDeviceSelectCtrl::CDeviceSelectCtrl(QWidget* parent)
    : QWidget(parent),
      m_header(new CExtendHeaderCtrl(this)),
      m_headerModel(new QStandardItemModel(0, kColumnCount, this)),
      m_view(new CDeviceSelectView(this)) {
    setObjectName(QStringLiteral("DeviceSelectCtrl"));
    for (int c = 0; c < kColumnCount; ++c)
        m_headerModel->setHorizontalHeaderItem(c, new QStandardItem(QString::fromLatin1(kDefaultCaptions[c])));
    // The sections exist only once the model is set, so the widths are given after it. Stretching
    // stays off, or the last column would change with the header's width.
    m_header->setModel(m_headerModel);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < kColumnCount; ++c) m_header->resizeSection(c, kDefaultWidths[c]);
    m_header->setGeometry(0, 0, 0, kHeaderHeight);
    m_view->SetHeader(m_header);
    connect(m_view, &CDeviceSelectView::HorizontallyScrolled, this, &CDeviceSelectCtrl::FollowScroll);
    // The view takes the new width first, as this can change its scroll position, and the header
    // is then placed by the resulting value.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        m_view->SetColumnWidth(column, width);
        FollowScroll();
    });
}

void CDeviceSelectCtrl::SetColumnCaption(int column, const QString& text) {
    if (QStandardItem* item = m_headerModel->horizontalHeaderItem(column)) item->setText(text);
}

QString CDeviceSelectCtrl::ColumnCaption(int column) const {
    QStandardItem* item = m_headerModel->horizontalHeaderItem(column);
    return item != nullptr ? item->text() : QString();
}

void CDeviceSelectCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The header grows with the control but is never narrowed.
    const int scroll = m_view->horizontalScrollBar()->value();
    // The header sits at -scroll, so its width less the scroll is its right edge. With scroll 140
    // and width 640 that edge is 500: a control narrowed to 400 leaves the width at 640, one
    // widened to 600 makes it 740.
    const int headerWidth = std::max(m_header->width() - scroll, width());
    m_header->setGeometry(-scroll, 0, headerWidth + scroll, kHeaderHeight);
    // A wider view can lower its scroll position when it handles the resize; its signal then
    // brings FollowScroll, which places the header again.
    m_view->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

void CDeviceSelectCtrl::FollowScroll() {
    const int scroll = m_view->horizontalScrollBar()->value();
    // The right edge is taken from the header's old position, before it moves. A header 640 wide
    // at 0 that follows a scroll to 140 goes to -140 with width 780, so its edge stays at 640, and
    // scrolling back restores the width of 640.
    const int base = std::max(width(), m_header->width() + m_header->x());
    m_header->setGeometry(-scroll, 0, base + scroll, kHeaderHeight);
}
