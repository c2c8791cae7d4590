/*
 * Draws a strip of tabs over one shared page area and runs it with the mouse. Pages are added
 * first and tabs are bound to them by index, so two tabs may share a page. The selected flag in
 * the tab items is the only record of the selection: SetCurSel moves it, and LayoutPages derives
 * from it which page gets the page rectangle. LayoutTabs computes the tab and close box rectangles
 * that both painting and hit testing use. A press selects a tab or arms a close box, and the
 * release decides whether a tab goes.
 */
#include "ui/controls/TabCtrlPlus.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "resources/Colors.h"

namespace {

// These values are in the layout ColorFromColorref takes, so they pass through it at each use
// instead of going to QColor directly.
constexpr u32 kGround = 0xEFDBCE;
constexpr u32 kFrame = 0xBDAA9C;
constexpr u32 kPressedCross = 0x404040;
constexpr u32 kSelectedLine = 0xFF8600;

// A rectangle by its edges, the right and bottom ones outside it.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
// QRect::right() and bottom() give the last column and row inside the rectangle. These two give
// the first ones outside: for QRect(0, 0, 100, 21) Right is 100, where right() is 99.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

// A one-pixel frame just inside the rectangle.
void Frame(QPainter& p, const QRect& r, const QColor& colour) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(QRect(r.x(), r.y(), r.width(), 1), colour);
    p.fillRect(QRect(r.x(), Bottom(r) - 1, r.width(), 1), colour);
    p.fillRect(QRect(r.x(), r.y(), 1, r.height()), colour);
    p.fillRect(QRect(Right(r) - 1, r.y(), 1, r.height()), colour);
}

}  // namespace

CTabCtrlPlus::CTabCtrlPlus(QWidget* parent) : QWidget(parent) {
    m_font = QFont(QStringLiteral("Liberation Sans"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(11);
    m_font.setWeight(QFont::Normal);
    // Qt no longer erases the background before a paint, so paintEvent has to cover the whole
    // widget; its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTabCtrlPlus::AddPage(QWidget* page) {
    if (page == nullptr) return;
    page->setParent(this);
    page->hide();
    m_pages.push_back(page);
}

QWidget* CTabCtrlPlus::Page(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

bool CTabCtrlPlus::InsertTab(const QString& caption, int pageIndex) {
    if (pageIndex < 0 || pageIndex >= PageCount()) return false;
    // Measured with the font paintEvent draws with; another font here would cut captions or leave
    // gaps.
    const int textWidth = QFontMetrics(m_font).horizontalAdvance(caption);
    const bool first = m_tabs.empty();
    // The text starts 18 pixels in. A 60 pixel caption on a later tab gives a width of 110, and
    // the close box starts at 90, so the text has 72 pixels.
    const int tabWidth = textWidth + (first ? 40 : 50);
    if (!first) {
        const int used = Right(m_tabs.back()->tab);
        // The new tab starts on the last column of its neighbour, hence used - 1. In a strip 300
        // wide with 200 used, a tab of 101 just fits and one of 102 is refused.
        if (used >= width() || used - 1 + tabWidth > width()) return false;
    }
    auto item = std::make_shared<TabPlusItem>();
    item->tab = QRect(0, 0, tabWidth, kTabHeight);
    item->caption = caption;
    item->page = m_pages[static_cast<size_t>(pageIndex)];
    item->hasCloseBox = !first;
    m_tabs.push_back(std::move(item));
    LayoutTabs();
    return true;
}

void CTabCtrlPlus::LayoutTabs() {
    int left = 0;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        TabPlusItem& t = *m_tabs[i];
        if (i > 0) left = Right(m_tabs[i - 1]->tab) - 1;  // neighbours share their border column
        t.tab = QRect(left, 0, t.tab.width(), kTabHeight);
        // The box is 8 wide and 9 high: in a tab from 0 to 100 it spans columns 80 to 87 and rows
        // 6 to 14.
        t.closeBox = t.hasCloseBox ? Edges(Right(t.tab) - 20, t.tab.y() + 6, Right(t.tab) - 12, Bottom(t.tab) - 6) : QRect();
    }
    update();
}

void CTabCtrlPlus::RemoveTab(int index) {
    SetCurSel(0);
    if (index < 0 || index >= TabCount()) return;
    // After the call above only tab 0 can be selected, so this is true just for index 0; the tab
    // that moves into its place is then selected.
    const bool wasSelected = m_tabs[static_cast<size_t>(index)]->selected;
    m_tabs.erase(m_tabs.begin() + index);
    // Removing tab 0 itself leaves nothing selected until the owner chooses.
    if (wasSelected && !m_tabs.empty()) SetCurSel(0);
    LayoutTabs();
    update();
}

void CTabCtrlPlus::SetCurSel(int index) {
    if (index < 0 || index >= TabCount()) return;
    // All pages are hidden before the chosen one is shown. Hiding later could blank it, as another
    // tab may be bound to the same page.
    for (auto& t : m_tabs) {
        t->selected = false;
        if (t->page != nullptr) t->page->hide();
    }
    TabPlusItem& chosen = *m_tabs[static_cast<size_t>(index)];
    chosen.selected = true;
    // Needs the selected flag set above, and runs before show() so that the page appears at its
    // final size.
    LayoutPages();
    if (chosen.page != nullptr) chosen.page->show();
    update();
}

int CTabCtrlPlus::GetCurSel() const {
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i]->selected) return static_cast<int>(i);
    return -1;
}

QWidget* CTabCtrlPlus::GetSelectedPage() const {
    const int i = GetCurSel();
    return i < 0 ? nullptr : m_tabs[static_cast<size_t>(i)]->page;
}

// A 300 x 200 widget gives a page of 292 x 172 at (4, 24). A widget smaller than the margins gives
// a zero size, not a negative one.
QRect CTabCtrlPlus::PageRect() const { return QRect(4, 24, std::max(0, width() - 8), std::max(0, height() - 28)); }

void CTabCtrlPlus::LayoutPages() {
    QWidget* selected = GetSelectedPage();
    for (QWidget* page : m_pages) {
        if (page == selected)
            page->setGeometry(PageRect());
        else
            page->setGeometry(0, 0, 0, 0);
    }
}

void CTabCtrlPlus::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutPages();
}

void CTabCtrlPlus::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromColorref(kGround));
    // The page frame starts at row 20, the last row of the 21 pixel tabs, so both borders fall on
    // the same row.
    Frame(p, Edges(0, 20, width(), height()), ColorFromColorref(kFrame));
    p.setFont(m_font);
    for (const auto& item : m_tabs) {
        const TabPlusItem& t = *item;
        Frame(p, t.tab, ColorFromColorref(kFrame));
        const int textRight = t.hasCloseBox ? t.closeBox.x() : Right(t.tab);
        const QRect textRect = Edges(t.tab.x() + 18, t.tab.y(), textRight, Bottom(t.tab));
        p.setPen(Qt::black);
        const QString shown = QFontMetrics(m_font).elidedText(t.caption, Qt::ElideRight, std::max(0, textRect.width()));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (t.hasCloseBox) {
            p.save();
            p.setPen(QPen(ColorFromColorref(t.closePressed ? kPressedCross : kFrame), 2));
            const QRect& b = t.closeBox;
            p.drawLine(b.x(), b.y(), Right(b), Bottom(b));
            p.drawLine(Right(b), b.y(), b.x(), Bottom(b));
            p.restore();
        }
        if (t.selected) {
            // Paints row 20 over with the ground colour, which opens the selected tab into the
            // page below it.
            p.fillRect(Edges(t.tab.x() + 1, Bottom(t.tab) - 1, Right(t.tab), Bottom(t.tab)), ColorFromColorref(kGround));
            p.fillRect(Edges(t.tab.x() + 1, t.tab.y() + 1, Right(t.tab) - 1, t.tab.y() + 3), ColorFromColorref(kSelectedLine));
        }
    }
}

void CTabCtrlPlus::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // Close boxes are tested before tabs, because a box lies inside its tab and a press on it must
    // not select that tab.
    for (auto& t : m_tabs) {
        if (t->hasCloseBox && t->closeBox.contains(at)) {
            m_captured = true;  // the release comes back here: Qt grabs the mouse for the press
            t->closePressed = true;
            // The cross is drawn with a 2 pixel pen that reaches past the box, so the repainted
            // area is grown by 2 on each side.
            update(t->closeBox.adjusted(-2, -2, 2, 2));
            return;
        }
    }
    bool selected = false;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i]->tab.contains(at)) {
            if (!m_tabs[i]->selected) {
                SetCurSel(static_cast<int>(i));
                selected = true;
            }
            // Neighbours share a column, and there the left tab wins because the search stops at
            // the first hit.
            break;
        }
    }
    // Emitted after the loop, so a receiver may add or remove tabs without disturbing the
    // iteration.
    if (selected) emit tabChanged();
}

void CTabCtrlPlus::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_captured) return;
    m_captured = false;
    const QPoint at = event->position().toPoint();
    int removed = -1;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        TabPlusItem& t = *m_tabs[i];
        // The box under the release decides which tab goes, not the one pressed; outside every box
        // nothing is closed.
        if (t.hasCloseBox && t.closeBox.contains(at)) {
            removed = static_cast<int>(i);
            break;
        }
        if (t.closePressed) {
            t.closePressed = false;
            update(t.closeBox.adjusted(-2, -2, 2, 2));
        }
    }
    // Boxes after the one closed (or all of them) lose their pressed look as well.
    for (auto& t : m_tabs) t->closePressed = false;
    update();
    if (removed >= 0) {
        // RemoveTab changes m_tabs, so it waits until both loops are done. The signal follows it,
        // and receivers see the new selection.
        RemoveTab(removed);
        emit tabChanged();
    }
}
