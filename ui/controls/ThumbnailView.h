// The thumbnail view of the file list: a grid of 80 x 80 pictures over the list's items, drawn
// row by row from the scroll position, so a folder of any size costs nothing until it is seen.
// The pictures come from the list's loader; the view asks for the items it is about to show.
// A resize lays the grid out again at once, keeping the row of the first item shown at the top;
// a right press selects the item under it (or nothing, beside the items), so that the list's
// context menu is about that item.
#pragma once

#include <QAbstractScrollArea>
#include <vector>

class CFileNode;
class ThumbnailLoader;

class CBreviaryImageListCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 100;
    static constexpr int kCellHeight = 108;

    CBreviaryImageListCtrl(const std::vector<CFileNode*>* items, ThumbnailLoader* loader, QWidget* parent = nullptr);

    // Call after the items changed.
    void ItemsChanged();
    int CurrentIndex() const { return m_current; }
    void SetCurrentIndex(int index);  // also scrolls it into view
    int IndexAt(QPoint viewportPoint) const;
    QRect ItemRect(int index) const;  // viewport coordinates
    QRect IconRect(int index) const;  // the 80 x 80 picture area
    QRect CheckRect(int index) const;  // the square that a click toggles
    int Columns() const;
    // The first and last index on the screen; last < first when none.
    std::pair<int, int> VisibleRange() const;

signals:
    void checkClicked(int index);
    void itemDoubleClicked(int index);
    // The items about to be shown (the list queues their thumbnails).
    void rangeShown(int first, int last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBar();
    const std::vector<CFileNode*>* m_items;
    ThumbnailLoader* m_loader;
    int m_current = -1;
    int m_columns = 1;  // the columns of the last layout, to keep the first shown item on a resize
};
