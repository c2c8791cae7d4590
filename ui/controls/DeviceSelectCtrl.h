// The device list in which the user picks a disk, a volume or a saved recovery: a three-column
// header over a scrolling view that draws one row per device (a 48-pixel picture, the name, the
// capacity and an information text). One row is selected at a time, and the view has unusual
// rules for it: a click on the selected row, a click on empty space and the arrow keys send
// nothing; a right press selects, the right release reports.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QWidget>
#include <vector>

#include "platform/Types.h"
#include "ui/controls/MaskedBitmap.h"

class CExtendHeaderCtrl;
class QStandardItemModel;

// One device as a caller lists it.
struct DeviceViewItem {
    u32 kind = 0;  // the picture, 0 to 6; any other kind shows none
    QString name;
    u64 sectorCount = 0;  // shown as a size; 0 shows nothing
    QString information;  // may hold line breaks
    void* itemData = nullptr;
};

struct DeviceViewCell {
    const CMaskedBitmap* picture = nullptr;  // not owned
    QString text;
    int width = 0;  // the width of its header column
};

struct DeviceViewRow {
    int top = 0;  // the sum of the heights of the rows above
    int height = 0;
    bool selected = false;
    void* itemData = nullptr;
    std::vector<DeviceViewCell> cells;
};

class CDeviceSelectView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kKindCount = 7;

    explicit CDeviceSelectView(QWidget* parent = nullptr);

    void SetHeader(CExtendHeaderCtrl* header) { m_header = header; }
    // The pictures of kinds 0 to 6, by bitmap id.
    void LoadItemBitmaps(const int (&ids)[kKindCount]);

    void AddItem(const DeviceViewItem& item);
    // Nothing for an index out of range.
    void DeleteItem(int index);
    void DeleteAllItems();
    // The first selected row, -1 when none.
    int GetSelectedIndex() const;
    // Clears the selection without a signal.
    void ClearSelection();
    // Null for an index out of range.
    void* GetItemData(int index) const;

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const DeviceViewRow& Row(int index) const { return m_rows.at(static_cast<size_t>(index)); }
    // A row's rectangle in the viewport's coordinates (the scroll position applied).
    QRect RowRect(int index) const;
    // A column was resized in the header: its cells follow, and the scroll sizes.
    void SetColumnWidth(int column, int width);

signals:
    // After every horizontal scroll.
    void HorizontallyScrolled();
    // A left or right press selected a row that was not selected.
    void SelectionMoved();
    // A left double click while a row is selected.
    void RowDoubleClicked();
    // The right button was released while a row is selected.
    void RightButtonReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int MeasureRow(const DeviceViewRow& row) const;
    int ColumnWidth(int column) const;
    void UpdateScrollSizes();
    void RecomputeTops();
    void SelectAt(const QPoint& viewportPoint);
    void EnsureVisible(int index);

    CMaskedBitmap m_pictures[kKindCount];
    CExtendHeaderCtrl* m_header = nullptr;
    QFont m_font;
    std::vector<DeviceViewRow> m_rows;
};

class CDeviceSelectCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 20;

    explicit CDeviceSelectCtrl(QWidget* parent = nullptr);

    CDeviceSelectView* View() const { return m_view; }
    CExtendHeaderCtrl* Header() const { return m_header; }
    void SetColumnCaption(int column, const QString& text);
    QString ColumnCaption(int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Keeps the header's columns over their cells: moved left by the horizontal scroll.
    void FollowScroll();

    CExtendHeaderCtrl* m_header;
    QStandardItemModel* m_headerModel;
    CDeviceSelectView* m_view;
};
