/*
 * Draws rows in content coordinates, which start at the header's top left corner before any
 * scrolling; the scroll bar values turn them into viewport coordinates. The header holds the
 * column widths, and the cells keep copies that are renewed when a section is resized. Adding or
 * removing rows and columns recomputes the content size and the scroll ranges. Painting also
 * records where each check box was drawn, and clicks are tested against those rectangles, so what
 * can be clicked follows from the last paint. A column must exist before a cell can be added under
 * it.
 */
#include "ui/controls/ExtendListCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QWheelEvent>
#include <algorithm>

#include "resources/Colors.h"
#include "ui/controls/ExtendHeaderCtrl.h"

namespace {

constexpr int kHeaderHeight = 20;
constexpr int kCheckSize = 14;
constexpr int kIconSize = 20;
constexpr u32 kSelectedText = 0xFFFFFF;
constexpr u32 kSelectedGround = 0xA27556;
constexpr u32 kGround = 0xFFFFFF;

void DrawCheckBox(QPainter& p, const QRect& box, bool checked) {
    p.save();
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::white);
    // The outline of a one-pixel pen reaches one pixel past the rectangle's width and height, so
    // the rectangle is shrunk by one to stay within the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (checked) {
        QPen pen(QColor(0x20, 0x20, 0x20), 2);
        p.setPen(pen);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF a(box.left() + 3, box.top() + 7);
        const QPointF b(box.left() + 6, box.top() + 10);
        const QPointF c(box.left() + 11, box.top() + 3.5);
        p.drawLine(a, b);
        p.drawLine(b, c);
    }
    p.restore();
}

}  // namespace

CExtendListCtrl::CExtendListCtrl(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_header(new CExtendHeaderCtrl(viewport())),
      m_headerModel(std::make_unique<QStandardItemModel>(0, 0)) {
    setObjectName(QStringLiteral("ExtendListCtrl"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    m_font = QFont(QStringLiteral("MS Sans Serif"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(11);
    m_font.setWeight(QFont::Normal);
    m_header->setModel(m_headerModel.get());
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setSectionsMovable(false);
    // The height must be set here: UpdateRanges below reads it, and the first row's top comes from
    // that result.
    m_header->setGeometry(0, 0, 20, kHeaderHeight);
    m_header->show();
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_header, &QHeaderView::sectionResized, this, &CExtendListCtrl::OnSectionResized);
    UpdateRanges(true);
}

// Left to Qt, the header would be deleted with the viewport in the base class's destructor, after
// the members, and its model with them, are gone.
CExtendListCtrl::~CExtendListCtrl() {
    // The header goes before its model.
    delete m_header;
    m_header = nullptr;
}

int CExtendListCtrl::HeaderHeight() const { return m_header != nullptr ? m_header->height() : kHeaderHeight; }

void CExtendListCtrl::AddColumn(const QString& text, int width, int format) {
    const int column = m_headerModel->columnCount();
    m_headerModel->insertColumn(column);
    auto* item = new QStandardItem(text);
    const Qt::Alignment align = format == kRight     ? Qt::AlignRight
                                : format == kCentred ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
    item->setTextAlignment(align | Qt::AlignVCenter);
    m_headerModel->setHorizontalHeaderItem(column, item);
    m_columnFormats.push_back(format);
    {
        // Without the blocker the resize would run OnSectionResized, which repeats the two updates
        // below.
        const QSignalBlocker quiet(m_header);
        m_header->resizeSection(column, width);
    }
    UpdateRanges(false);
    LayoutHeader();
}

int CExtendListCtrl::AddRow() {
    auto row = std::make_unique<ExtendListRow>();
    // The content height is the header plus all rows so far, which is where the next row starts:
    // 20 for the first row, 40 for the second. UpdateRanges below must therefore run after each
    // row is added.
    row->top = m_contentHeight;
    row->height = kRowHeight;
    row->index = static_cast<int>(m_rows.size());
    m_rows.push_back(std::move(row));
    UpdateRanges(false);
    viewport()->update();
    return static_cast<int>(m_rows.size()) - 1;
}

int CExtendListCtrl::AddCell(int row, const ExtendListCell& source) {
    if (row < 0 || row >= GetRowCount()) return 0;
    ExtendListRow& r = *m_rows[row];
    const int column = static_cast<int>(r.cells.size());
    if (column >= m_header->count()) return 0;
    ExtendListCell cell = source;
    // The drawing and toggling loops index the array of four by this count, so a larger one would
    // run past its end.
    cell.subItemCount = std::min(cell.subItemCount, ExtendListCell::kMaxSubItems);
    cell.width = m_header->sectionSize(column);
    cell.format = column < static_cast<int>(m_columnFormats.size()) ? m_columnFormats[column] : kLeft;
    // The source may carry rectangles from another place; the copy has none until it is drawn.
    for (ExtendListSubItem& s : cell.subItems) s.checkRect = QRect();
    r.cells.push_back(std::move(cell));
    viewport()->update();
    return 1;
}

// Pointers handed out by GetRow are dead after this.
void CExtendListCtrl::DeleteAllRows() {
    m_rows.clear();
    UpdateRanges(false);
    viewport()->update();
}

int CExtendListCtrl::GetSelectedRow() const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->selected) return static_cast<int>(i);
    return -1;
}

// The list keeps ownership. Each row is allocated on its own, so the pointer stays good while
// further rows are added.
ExtendListRow* CExtendListCtrl::GetRow(int index) {
    if (index < 0 || index >= GetRowCount()) return nullptr;
    return m_rows[index].get();
}

QPoint CExtendListCtrl::ToContent(const QPoint& p) const {
    return p + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// A row without cells has width 0 and contains no point, so it cannot be clicked; neither can the
// space right of the last cell.
QRect CExtendListCtrl::RowRect(const ExtendListRow& row) const {
    int width = 0;
    for (const ExtendListCell& c : row.cells) width += c.width;
    return QRect(0, row.top, width, row.height);
}

void CExtendListCtrl::LayoutHeader() {
    // The header scrolls sideways with the grid and stays at the top.
    const int h = horizontalScrollBar()->value();
    // The extra width makes up for the shift to the left: scrolled by 50 in a viewport of 200, the
    // header runs from -50 to 250 and still covers the right edge.
    m_header->setGeometry(-h, 0, viewport()->width() + 2 * h, kHeaderHeight);
}

void CExtendListCtrl::UpdateRanges(bool resetPositions) {
    m_contentWidth = m_header->count() > 0 ? m_header->GetItemsWidth() : 0;
    m_contentHeight = HeaderHeight();
    // The header counts as content: ten rows of 20 under it make 220, and a client height of 150
    // then gives a maximum of 70.
    for (const auto& r : m_rows) m_contentHeight += r->height;
    const QSize client = viewport()->size();
    QScrollBar* hbar = horizontalScrollBar();
    QScrollBar* vbar = verticalScrollBar();
    // A scroll bar's maximum is the content less the client: its page is not part of the range.
    hbar->setPageStep(std::max(1, client.width()));
    hbar->setRange(0, std::max(0, m_contentWidth - client.width()));
    vbar->setPageStep(std::max(1, client.height()));
    vbar->setRange(0, std::max(0, m_contentHeight - client.height()));
    if (resetPositions) {
        hbar->setValue(0);
        vbar->setValue(0);
    }
}

void CExtendListCtrl::OnSectionResized(int column, int, int newSize) {
    // Rows may have fewer cells than there are columns; those have nothing to change.
    for (auto& r : m_rows)
        if (column < static_cast<int>(r->cells.size())) r->cells[column].width = newSize;
    // The positions are kept, clamped into the new ranges.
    UpdateRanges(false);
    LayoutHeader();
    viewport()->update();
}

void CExtendListCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size puts both positions back to 0, unlike a column resize, which keeps them.
    UpdateRanges(true);
    LayoutHeader();
}

void CExtendListCtrl::scrollContentsBy(int, int) {
    // The header is a widget of its own, so it has to be moved; the rows follow through the
    // repaint.
    LayoutHeader();
    viewport()->update();
}

int CExtendListCtrl::TextFlags(int format) const {
    if (format == kRight) return Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    if (format == kCentred) return Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
}

void CExtendListCtrl::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    const int hpos = horizontalScrollBar()->value();
    const int vpos = verticalScrollBar()->value();
    // Both edges are in content coordinates. Scrolled to 30, a row from 20 to 40 is still drawn
    // although the header covers it; clicks there go to the header.
    const int clientBottom = vpos + viewport()->height();
    p.translate(-hpos, -vpos);
    p.setFont(m_font);
    for (auto& r : m_rows) {
        if (r->top + r->height <= vpos) {
            // Not drawn: its boxes cannot be clicked.
            for (ExtendListCell& c : r->cells)
                for (ExtendListSubItem& s : c.subItems) s.checkRect = QRect();
            continue;
        }
        if (r->top >= clientBottom) {
            for (ExtendListCell& c : r->cells)
                for (ExtendListSubItem& s : c.subItems) s.checkRect = QRect();
            continue;
        }
        // A row in sight but outside the part painted again keeps what it drew, boxes included.
        if (!event->rect().intersects(QRect(0, r->top - vpos, viewport()->width(), r->height))) continue;
        DrawRow(p, *r);
    }
}

void CExtendListCtrl::DrawRow(QPainter& p, ExtendListRow& row) {
    const QColor ground = ColorFromColorref(row.selected ? kSelectedGround : kGround);
    const QFontMetrics metrics(m_font);
    int left = 0;
    for (ExtendListCell& cell : row.cells) {
        const QRect rect(left, row.top, cell.width, row.height);
        const int right = rect.left() + rect.width();
        left += cell.width;
        p.fillRect(rect, ground);
        p.setPen(ColorFromColorref(row.selected ? kSelectedText : cell.textColor));
        // x moves right through the cell: 18 for a box (2 before, 14, 2 after), 24 for an icon,
        // the text's width plus 2, and 4 between sub-items. In a cell from 0 to 100 with all
        // three, the box starts at 2, the icon at 20 and the text at 44, with 52 pixels to fill.
        int x = rect.left();
        u32 drawn = 0;  // sub-items drawn, at least in part
        bool stopped = cell.width <= 0;
        for (u32 i = 0; i < cell.subItemCount && !stopped; ++i) {
            ExtendListSubItem& s = cell.subItems[i];
            s.checkRect = QRect();
            drawn = i + 1;
            if (s.hasCheckBox) {
                const QRect box(x + 2, row.top + (row.height - kCheckSize) / 2, kCheckSize, kCheckSize);
                p.save();
                p.setClipRect(rect);
                DrawCheckBox(p, box, s.checked);
                p.restore();
                // Cut at the cell's edge, so that a click in the next column does not hit this
                // box: in a cell 10 wide the box covers 2 to 15, but only 2 to 9 can be clicked.
                s.checkRect = QRect(QPoint(box.left(), box.top()), QPoint(std::min(box.right(), right - 1), box.bottom()));
                x += 18;
            }
            if (x + 2 >= right) break;
            if (!s.icon.isNull()) {
                const int free = row.height;
                // The height is made even or odd like the row's, so that the rest halves exactly:
                // (20 - 20) / 2 is 0 and (25 - 21) / 2 is 2.
                const int h = (free % 2 != 0) ? kIconSize + 1 : kIconSize;
                const QRect place(x + 2, row.top + (free - h) / 2, std::min(kIconSize, right - (x + 2)), h);
                // The icon is cut and not scaled: with 12 pixels left, only its left 12 are drawn.
                p.drawPixmap(place.topLeft(), s.icon, QRect(0, 0, place.width(), s.icon.height()));
                x += 24;
            }
            if (x + 4 >= right) break;
            if (!s.text.isEmpty()) {
                const QRect textRect(QPoint(x + 2, row.top), QPoint(right - 4 - 1, row.top + row.height - 1));
                // With 5 pixels left in the cell the rectangle's width comes to -1, hence the
                // floor of 0.
                const QString shown = metrics.elidedText(s.text, Qt::ElideRight, std::max(0, textRect.width()));
                p.drawText(textRect, TextFlags(cell.format), shown);
                x += std::min(metrics.horizontalAdvance(shown), std::max(0, textRect.width())) + 2;
            }
            if (x + 6 >= right || i + 1 == cell.subItemCount) break;
            x += 4;
        }
        // The boxes after the one drawing stopped at cannot be clicked.
        for (u32 i = drawn; i < ExtendListCell::kMaxSubItems; ++i) cell.subItems[i].checkRect = QRect();
    }
}

void CExtendListCtrl::ToggleCheckBox(ExtendListRow& row, const QPoint& content) {
    for (size_t c = 0; c < row.cells.size(); ++c) {
        ExtendListCell& cell = row.cells[c];
        for (u32 i = 0; i < cell.subItemCount; ++i) {
            ExtendListSubItem& s = cell.subItems[i];
            if (!s.hasCheckBox || !s.checkRect.contains(content)) continue;
            s.checked = !s.checked;
            UpdateRow(row);
            // The receiver comes last, with the new state already stored and the repaint asked
            // for. It may delete the row, so nothing of the row may be touched after this call.
            if (s.receiver != nullptr) s.receiver->OnCheckChanged(s.checked, row.index, static_cast<int>(c), static_cast<int>(i));
            return;
        }
    }
}

int CExtendListCtrl::HitRows(const QPoint& content) {
    int hit = -1;
    // A receiver may change the rows; walk by index.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        ExtendListRow* r = m_rows[i].get();
        if (!RowRect(*r).contains(content)) continue;
        ToggleCheckBox(*r, content);
        // Only the address is compared, since the row may be gone by now. A row that no longer
        // stands at its index is neither selected nor reported as hit.
        if (i < m_rows.size() && m_rows[i].get() == r) {
            SelectRow(r);
            hit = static_cast<int>(i);
        }
    }
    return hit;
}

void CExtendListCtrl::mousePressEvent(QMouseEvent* event) {
    // The header covers the top of the viewport, so points here lie below it.
    if (event->button() == Qt::LeftButton) HitRows(ToContent(event->position().toPoint()));
    event->accept();
}

void CExtendListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click toggles again, like the first.
    if (event->button() == Qt::LeftButton) HitRows(ToContent(event->position().toPoint()));
    event->accept();
}

void CExtendListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const int row = HitRows(ToContent(event->position().toPoint()));
        // The row is already selected when the signal goes out, so a menu can rely on
        // GetSelectedRow.
        if (row >= 0) emit RightButtonReleased(row, event->globalPosition().toPoint());
    }
    event->accept();
}

void CExtendListCtrl::keyPressEvent(QKeyEvent* event) {
    const int selected = GetSelectedRow();
    // At the first or last row the key is still consumed; passed on, it would make the base class
    // scroll. Without a selection it does just that.
    if (selected >= 0 && event->key() == Qt::Key_Up) {
        if (selected > 0) SelectRow(m_rows[selected - 1].get());
        event->accept();
        return;
    }
    if (selected >= 0 && event->key() == Qt::Key_Down) {
        if (selected + 1 < GetRowCount()) SelectRow(m_rows[selected + 1].get());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CExtendListCtrl::wheelEvent(QWheelEvent* event) {
    QScrollBar* vbar = verticalScrollBar();
    if (vbar->maximum() > 0) {
        const int delta = event->angleDelta().y();
        // One event moves 10 pixels however large its angle is, and the scroll bar clamps the
        // result to its range.
        vbar->setValue(vbar->value() + (delta <= 0 ? kLineStep : -kLineStep));
    }
    event->accept();
}

void CExtendListCtrl::UpdateRow(const ExtendListRow& row) {
    // Only the row's strip is painted again; the rows are few but their texts are not cheap.
    const QPoint shift(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // A row at 60 with the view scrolled to 30 gives a strip at 30; paintEvent then leaves out the
    // rows that do not meet it.
    viewport()->update(QRect(0, row.top - shift.y(), viewport()->width(), row.height));
}

void CExtendListCtrl::SelectRow(ExtendListRow* row) {
    // The old row is cleared before the new one is set, so selecting the same row again keeps it
    // selected. The break relies on there being one selected row at most. A null row just clears
    // the selection.
    for (auto& r : m_rows) {
        if (r->selected) {
            r->selected = false;
            UpdateRow(*r);
            break;
        }
    }
    if (row != nullptr) {
        row->selected = true;
        UpdateRow(*row);
        ScrollIntoView(*row);
    }
    setFocus(Qt::MouseFocusReason);
}

void CExtendListCtrl::ScrollIntoView(const ExtendListRow& row) {
    QScrollBar* vbar = verticalScrollBar();
    const int vpos = vbar->value();
    // A row counts as visible only below the header. With a viewport of 100 at position 0 the band
    // is 20 to 100; a row from 120 to 140 moves the view by 40, just enough to show it at the
    // bottom.
    const int bandTop = vpos + HeaderHeight();
    const int bandBottom = vpos + viewport()->height();
    if (row.top >= bandTop && row.top + row.height <= bandBottom) return;
    if (row.top < bandTop)
        vbar->setValue(vpos - (bandTop - row.top));
    else
        vbar->setValue(vpos + (row.top + row.height - bandBottom));
}
