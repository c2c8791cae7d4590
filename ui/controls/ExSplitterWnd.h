// A two-pane splitter with one pane of fixed size: the fixed pane keeps its size when the window
// is resized, and a drag that leaves it outside its minimum or maximum snaps back when the button
// is released. Panes never collapse.
#pragma once

#include <QColor>
#include <QSplitter>

#include "platform/Types.h"

class CExSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kNoSplitMode = 0;
    static constexpr int kRows = 1;     // panes stacked, the bar runs across
    static constexpr int kColumns = 2;  // panes side by side
    static constexpr int kSmallestOtherPane = 20;

    explicit CExSplitterWnd(QWidget* parent = nullptr);

    // Set by the owning frame after it added the two panes (the split mode also sets the
    // orientation); the first layout applies them.
    int m_splitMode = kNoSplitMode;
    int m_fixedPane = 0;
    int m_fixedSize = 0;
    int m_minSize = 0;
    int m_maxSize = 0;
    int m_barsExtent = 0;  // pixels of the extent that no pane covers; measured at the first layout
    u32 m_barColor = 0xF7EFEF;

    void Configure(int splitMode, int fixedPane, int fixedSize, int minSize, int maxSize);
    void SetBarColor(u32 colorref);

    // The fixed pane's size and the extent along the split.
    int FixedPaneSize() const;
    int Extent() const;
    bool IsLaidOut() const { return m_laidOut; }

    // What the end of a drag does: the fixed pane clamped to its range (and, in rows mode with the
    // second pane fixed, the first pane kept at 20 pixels at least).
    void ClampAfterDrag();

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FirstLayout();
    bool m_laidOut = false;
};
