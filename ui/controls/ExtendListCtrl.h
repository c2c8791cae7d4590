// A grid under a header that scrolls sideways with it: rows of cells, each cell holding up to four
// sub-items, and each sub-item an optional check box, an optional 20-pixel icon and a text. The
// rows are few and painted whole; one row is selected at a time; every tick of a check box is
// reported to the sub-item's receiver, and a right-button release on a row is signalled.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "platform/Types.h"

class CExtendHeaderCtrl;
class QStandardItemModel;

// Told after a check box was toggled, with its new state, the row's index, the cell's column and
// the sub-item's position in the cell.
class ICheckBoxNotify {
public:
    virtual ~ICheckBoxNotify() = default;
    virtual void OnCheckChanged(bool checked, int row, int column, int subItem) = 0;
};

struct ExtendListSubItem {
    bool hasCheckBox = false;
    bool checked = false;
    QPixmap icon;  // none when null
    QString text;
    ICheckBoxNotify* receiver = nullptr;  // not owned
    // In content coordinates; set each time the box is drawn, empty while it is not, so that a
    // hidden box cannot be clicked.
    QRect checkRect;
};

struct ExtendListCell {
    static constexpr u32 kMaxSubItems = 4;
    u32 subItemCount = 0;
    std::array<ExtendListSubItem, kMaxSubItems> subItems;
    u32 textColor = 0;  // COLORREF, while the row is not selected
    int width = 0;      // the width of its header column
    int format = 0;     // 0 left, 1 right, 2 centred
};

struct ExtendListRow {
    int top = 0;  // in content coordinates: the first row starts under the header
    int height = 20;
    int index = 0;
    bool selected = false;
    std::vector<ExtendListCell> cells;
};

class CExtendListCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kLineStep = 10;
    enum ColumnFormat { kLeft = 0, kRight = 1, kCentred = 2 };

    explicit CExtendListCtrl(QWidget* parent = nullptr);
    ~CExtendListCtrl() override;

    void AddColumn(const QString& text, int width, int format);
    // A new row at the end, not selected and without cells; answers its index.
    int AddRow();
    // Appends a copy of the cell to the row, as wide as its header column. 0 (nothing added) for
    // a row that does not exist or already has one cell per column.
    int AddCell(int row, const ExtendListCell& source);
    void DeleteAllRows();
    // The first selected row, -1 when none.
    int GetSelectedRow() const;
    // Null for an index out of range.
    ExtendListRow* GetRow(int index);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    void SelectRow(ExtendListRow* row);

    CExtendHeaderCtrl* Header() const { return m_header; }
    int ContentWidth() const { return m_contentWidth; }
    int ContentHeight() const { return m_contentHeight; }
    int HeaderHeight() const;
    // Content coordinates of a viewport point.
    QPoint ToContent(const QPoint& viewportPoint) const;
    // Where a row lies in content coordinates: from x 0 over the sum of its cells' widths.
    QRect RowRect(const ExtendListRow& row) const;

signals:
    // A right-button release over a row (after its check box, if any, was toggled): the row's
    // index and the global position, for a context menu.
    void RightButtonReleased(int row, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void LayoutHeader();
    void UpdateRanges(bool resetPositions);
    void OnSectionResized(int column, int oldSize, int newSize);
    // Toggles the first drawn check box under the point and selects the row; -1 when no row
    // holds the point, else the row.
    int HitRows(const QPoint& content);
    void ToggleCheckBox(ExtendListRow& row, const QPoint& content);
    void DrawRow(QPainter& p, ExtendListRow& row);
    void ScrollIntoView(const ExtendListRow& row);
    void UpdateRow(const ExtendListRow& row);
    int TextFlags(int format) const;

    CExtendHeaderCtrl* m_header;
    std::unique_ptr<QStandardItemModel> m_headerModel;
    std::vector<std::unique_ptr<ExtendListRow>> m_rows;
    std::vector<int> m_columnFormats;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    QFont m_font;
};
