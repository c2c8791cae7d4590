/*
 * Shows a list of files as a scrolling grid of thumbnails with check boxes and captions. Cell
 * positions follow from the index, the column count and the scroll value, and IndexAt reverses
 * that calculation for the mouse. Each paint announces the visible range through rangeShown and
 * draws the images the loader already has; an image finished later repaints just its own cell. The
 * item vector is only pointed to, so ItemsChanged has to be called after it changes.
 */
#include "ui/controls/ThumbnailView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "ui/controls/FileIconCache.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/ThumbnailLoader.h"

CBreviaryImageListCtrl::CBreviaryImageListCtrl(const std::vector<CFileNode*>* items, ThumbnailLoader* loader, QWidget* parent)
    : QAbstractScrollArea(parent), m_items(items), m_loader(loader) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(p);
    // The signal is emitted on the loader's thread. With this widget as context, Qt runs the
    // lambda on the widget's own thread and drops the connection when the widget is destroyed.
    if (m_loader != nullptr)
        connect(m_loader, &ThumbnailLoader::thumbnailReady, this, [this](int index) {
            const QRect r = ItemRect(index);
            if (r.intersects(viewport()->rect())) viewport()->update(r);
        });
}

// At least 1 even in a viewport narrower than a cell, because other methods divide by it.
int CBreviaryImageListCtrl::Columns() const { return std::max(1, viewport()->width() / kCellWidth); }

void CBreviaryImageListCtrl::UpdateScrollBar() {
    m_columns = Columns();
    const int count = static_cast<int>(m_items->size());
    // Rounds up: 10 items in 4 columns need 3 rows.
    const int rows = (count + Columns() - 1) / Columns();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, rows * kCellHeight - viewport()->height()));
}

void CBreviaryImageListCtrl::ItemsChanged() {
    m_current = m_items->empty() ? -1 : 0;
    verticalScrollBar()->setValue(0);
    UpdateScrollBar();
    viewport()->update();
}

QRect CBreviaryImageListCtrl::ItemRect(int index) const {
    if (index < 0) return {};
    const int c = Columns();
    // With 3 columns, index 7 is in column 1 of row 2. The result is in viewport coordinates, so a
    // cell scrolled off the top has a negative y.
    return QRect((index % c) * kCellWidth, (index / c) * kCellHeight - verticalScrollBar()->value(), kCellWidth, kCellHeight);
}

QRect CBreviaryImageListCtrl::IconRect(int index) const {
    const QRect item = ItemRect(index);
    return QRect(item.left() + (kCellWidth - 80) / 2, item.top() + 4, 80, 80);
}

QRect CBreviaryImageListCtrl::CheckRect(int index) const {
    const QRect icon = IconRect(index);
    // bottom() is the last row inside, so adding 1 gives the edge below the icon. For an icon from
    // row 4 to 83 the box starts at row 68.
    return QRect(icon.left() + 5, icon.bottom() + 1 - 16, 10, 10);
}

int CBreviaryImageListCtrl::IndexAt(QPoint p) const {
    // The strip right of the last column belongs to no item. Without this test, a point there
    // would be taken for the first item of the next row.
    if (p.x() < 0 || p.x() >= Columns() * kCellWidth || p.y() < 0) return -1;
    const int row = (p.y() + verticalScrollBar()->value()) / kCellHeight;
    const int index = row * Columns() + p.x() / kCellWidth;
    return index < static_cast<int>(m_items->size()) ? index : -1;
}

std::pair<int, int> CBreviaryImageListCtrl::VisibleRange() const {
    const int count = static_cast<int>(m_items->size());
    const int top = verticalScrollBar()->value();
    const int first = (top / kCellHeight) * Columns();
    // Takes the row of the last visible pixel and then that row's last index: row 4 of 3 columns
    // ends at 14. An empty list gives a last of -1, below first, which paintEvent takes as nothing
    // to draw.
    const int last = std::min(count - 1, ((top + viewport()->height() - 1) / kCellHeight + 1) * Columns() - 1);
    return {first, last};
}

void CBreviaryImageListCtrl::SetCurrentIndex(int index) {
    if (index < 0 || index >= static_cast<int>(m_items->size())) return;
    m_current = index;
    const QRect r = ItemRect(index);
    // A cell starting 30 pixels above the viewport moves the scroll value back by 30, just enough
    // to show its top.
    if (r.top() < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top());
    else if (r.bottom() > viewport()->height()) verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height() + 1);
    viewport()->update();
}

void CBreviaryImageListCtrl::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    const auto [first, last] = VisibleRange();
    if (last < first) return;
    // A directly connected receiver runs inside this paint. It must not shorten the item vector,
    // as the loop below uses the range already computed.
    emit rangeShown(first, last);
    // Loaded at the first paint, when the GUI application that QPixmap needs exists, and then
    // shared by all views of this class.
    static const QPixmap checks = LoadPicture(314);
    static const QPixmap overlay = LoadPicture(392);
    for (int i = first; i <= last; ++i) {
        CFileNode* node = (*m_items)[static_cast<size_t>(i)];
        const IFileProperties* props = node != nullptr ? node->m_pProperties : nullptr;
        const QRect icon = IconRect(i);
        QImage image;
        if (m_loader != nullptr && m_loader->Find(i, &image) == ThumbnailLoader::Lookup::Image) {
            // Centres images smaller than the icon square: one of 80 x 60 starts 10 rows down.
            p.drawImage(icon.left() + (icon.width() - image.width()) / 2, icon.top() + (icon.height() - image.height()) / 2, image);
        } else if (props != nullptr && (props->GetValidFields() & VALID_ATTRIBUTES)) {
            const QPixmap shell = SharedFileIconCache().IconForName(NodeName(node).right(20)).pixmap(42, 42);
            // center() of a square from 0 to 79 is 39, so the picture covers 19 to 60, with 19
            // pixels free on either side.
            p.drawPixmap(QRect(icon.center().x() - 20, icon.center().y() - 20, 42, 42), shell);
        }
        QColor text = Qt::black;
        if (props != nullptr && (props->GetValidFields() & VALID_ATTRIBUTES)) {
            // 0x800 decides the colour when 0x40 is set as well. ThumbnailFileAllowed refuses
            // files with 0x40, so those appear with their icon.
            if (props->GetAttributes() & 0x800) text = ColorFromColorref(0xFF0000);
            else if (props->GetAttributes() & 0x40) text = ColorFromColorref(0x00C800);
        }
        if (props != nullptr && (props->GetValidFields() & VALID_STATE) && (props->GetState() & FILE_STATE_DELETED))
            p.drawPixmap(icon.right() + 1 - 15, icon.top() + 5, overlay);
        if (i == m_current) {
            QPen pen(QColor(0x33, 0x5E, 0xA8, 0xC8), 2.0);
            p.setPen(pen);
            p.drawRect(QRectF(icon).adjusted(2, 2, -2, -2));
        }
        const bool checked = props != nullptr && props->GetCheckState() == CHECK_ALL;
        // Cells in the picture are 16 wide: CHECK_ALL takes the one at 48, any other state the one
        // at 16.
        p.drawPixmap(QRect(icon.left() + 5, icon.bottom() + 1 - 16, 13, 13), checks, QRect((checked ? 3 : 1) * 16, 0, 16, 16));
        p.setPen(text);
        // For a cell at row 0 the label starts at 86 and ends 2 pixels above the cell's lower
        // edge.
        const QRect label(ItemRect(i).left() + 2, icon.bottom() + 3, kCellWidth - 4, kCellHeight - 88);
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(NodeName(node), Qt::ElideMiddle, label.width()));
    }
}

void CBreviaryImageListCtrl::resizeEvent(QResizeEvent* event) {
    // The first item of the top row before the resize stays in the top row after it, whatever
    // the number of columns becomes.
    const int firstShown = (verticalScrollBar()->value() / kCellHeight) * std::max(1, m_columns);
    QAbstractScrollArea::resizeEvent(event);
    // Until here m_columns held the count from before the resize. If row 2 of 5 columns was on
    // top, item 10 was first; with 3 columns it lies in row 3.
    m_columns = Columns();
    UpdateScrollBar();
    // Comes after UpdateScrollBar, since the scroll bar clamps a value to its current range.
    verticalScrollBar()->setValue((firstShown / m_columns) * kCellHeight);
    viewport()->update();
}

void CBreviaryImageListCtrl::scrollContentsBy(int, int) { viewport()->update(); }

void CBreviaryImageListCtrl::mousePressEvent(QMouseEvent* event) {
    const int index = IndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0) {
        // Tested before SetCurrentIndex, which may scroll the cell and move its check box away
        // from the press position.
        if (CheckRect(index).contains(event->position().toPoint())) emit checkClicked(index);
        SetCurrentIndex(index);
    } else if (event->button() == Qt::RightButton) {
        // The context menu that follows is about the item under the press, or there is none.
        if (index >= 0) {
            SetCurrentIndex(index);
        } else {
            m_current = -1;
            viewport()->update();
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CBreviaryImageListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = IndexAt(event->position().toPoint());
    // Qt delivers the second press of a double click here and not to mousePressEvent, so a quick
    // second click on a check box has to be reported here too.
    if (event->button() == Qt::LeftButton && index >= 0 && CheckRect(index).contains(event->position().toPoint()))
        emit checkClicked(index);
    if (event->button() == Qt::LeftButton && m_current >= 0) emit itemDoubleClicked(m_current);
}

void CBreviaryImageListCtrl::keyPressEvent(QKeyEvent* event) {
    int next = m_current;
    switch (event->key()) {
    case Qt::Key_Left: next -= 1; break;
    case Qt::Key_Right: next += 1; break;
    case Qt::Key_Up: next -= Columns(); break;
    case Qt::Key_Down: next += Columns(); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // A step outside the list is ignored: with 10 items in 4 columns, Down from 7 would give 11,
    // and 7 stays current. With no current item, Right selects item 0.
    if (next >= 0 && next < static_cast<int>(m_items->size())) SetCurrentIndex(next);
}
