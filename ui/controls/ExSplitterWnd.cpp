/*
 * Lays out two panes so that one holds its size while the other takes the rest. The sizes are
 * first applied once the splitter is visible, and the pixels taken by the bar are measured then;
 * later resizes and drags reckon with that measure. Releasing the bar makes the splitter pull the
 * fixed pane back into its range.
 */
#include "ui/controls/ExSplitterWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "resources/Colors.h"

namespace {

class BarHandle : public QSplitterHandle {
public:
    BarHandle(Qt::Orientation orientation, CExSplitterWnd* splitter) : QSplitterHandle(orientation, splitter) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ColorFromColorref(static_cast<CExSplitterWnd*>(splitter())->m_barColor));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The base class ends the drag first, so that the clamp reads the sizes the drag left.
        QSplitterHandle::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton) static_cast<CExSplitterWnd*>(splitter())->ClampAfterDrag();
    }
};

}  // namespace

CExSplitterWnd::CExSplitterWnd(QWidget* parent) : QSplitter(parent) {
    setChildrenCollapsible(false);
    setHandleWidth(6);
}

void CExSplitterWnd::Configure(int splitMode, int fixedPane, int fixedSize, int minSize, int maxSize) {
    m_splitMode = splitMode;
    m_fixedPane = fixedPane;
    m_fixedSize = fixedSize;
    m_minSize = minSize;
    m_maxSize = maxSize;
    if (splitMode == kRows) setOrientation(Qt::Vertical);
    if (splitMode == kColumns) setOrientation(Qt::Horizontal);
    // The stretch factors need both panes in place. Factor 0 tells QSplitter to give spare room to
    // the other pane.
    if (count() == 2) {
        setStretchFactor(fixedPane, 0);
        setStretchFactor(1 - fixedPane, 1);
    }
    m_laidOut = false;
    m_barsExtent = 0;
    if (isVisible()) FirstLayout();
}

void CExSplitterWnd::SetBarColor(u32 colorref) {
    m_barColor = colorref;
    for (int i = 0; i < count(); ++i) handle(i)->update();
}

QSplitterHandle* CExSplitterWnd::createHandle() { return new BarHandle(orientation(), this); }

int CExSplitterWnd::Extent() const { return orientation() == Qt::Vertical ? height() : width(); }

int CExSplitterWnd::FixedPaneSize() const {
    const QList<int> s = sizes();
    if (s.size() != 2 || m_fixedPane < 0 || m_fixedPane > 1) return 0;
    return s[m_fixedPane];
}

void CExSplitterWnd::FirstLayout() {
    if (m_splitMode == kNoSplitMode || count() != 2 || m_laidOut) return;
    m_laidOut = true;
    // With an extent of 406 and panes of 300 and 100, the bar takes 6 and 400 are left to share; a
    // fixed size of 120 then leaves 280 for the other pane.
    m_barsExtent = std::max(0, Extent() - (sizes()[0] + sizes()[1]));
    const int panes = Extent() - m_barsExtent;
    if (m_fixedPane == 0)
        setSizes({m_fixedSize, std::max(0, panes - m_fixedSize)});
    else
        setSizes({std::max(0, panes - m_fixedSize), m_fixedSize});
}

void CExSplitterWnd::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    FirstLayout();
}

void CExSplitterWnd::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    if (!m_laidOut) {
        if (isVisible()) FirstLayout();
        return;
    }
    if (m_splitMode == kNoSplitMode || count() != 2) return;
    const int panes = std::max(0, Extent() - m_barsExtent);
    if (m_fixedPane == 1) {
        // The second pane goes back to its fixed size; the first takes the rest.
        setSizes({std::max(0, panes - m_fixedSize), std::min(panes, m_fixedSize)});
    } else {
        // The first pane keeps what it has; the second takes the rest.
        const int first = std::min(panes, sizes()[0]);
        setSizes({first, panes - first});
    }
}

void CExSplitterWnd::ClampAfterDrag() {
    if (m_splitMode == kNoSplitMode || count() != 2) return;
    const int panes = std::max(0, Extent() - m_barsExtent);
    const int fixed = FixedPaneSize();
    // -1 means the size is within its range. A maximum of 0 sets no upper limit.
    int target = -1;
    if (fixed < m_minSize)
        target = m_minSize;
    else if (m_maxSize > 0 && fixed > m_maxSize)
        target = m_maxSize;
    if (target >= 0) {
        // The panes may have less room than the limit asks for: a minimum of 100 with 80 pixels in
        // all gives 80 and 0.
        target = std::min(target, panes);
        if (m_fixedPane == 0)
            setSizes({target, panes - target});
        else
            setSizes({panes - target, target});
        return;
    }
    // Reached only when the fixed pane is within its range. A first pane dragged to 5 of 300
    // pixels gets 20, and the second goes from 295 to 280.
    if (m_splitMode == kRows && m_fixedPane == 1 && sizes()[0] < kSmallestOtherPane && panes >= kSmallestOtherPane)
        setSizes({kSmallestOtherPane, panes - kSmallestOtherPane});
}
