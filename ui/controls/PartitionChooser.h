// The chooser of the found-file-systems pages: a list of the file systems a complete scan found,
// one row per candidate with a check box, its size, a rank text and its options, over the layout
// picture in which every checked row is a block. The page fills the rows and reacts to the option
// boxes; the controllers read the checked rows.
#pragma once

#include <QPixmap>
#include <QMetaType>
#include <QPoint>
#include <QWidget>
#include <vector>

#include "app/controllers/FoundPartitionRows.h"
#include "ui/controls/ExtendListCtrl.h"
#include "ui/controls/PartitionLayoutView.h"

class CExSplitterWnd;

// An option box of a row changed: its row, column, position in the cell and new state.
struct FoundPartitionOptionChange {
    int row = 0;
    int column = 0;
    int subItem = 0;
    bool checked = false;
};
Q_DECLARE_METATYPE(FoundPartitionOptionChange)

class CMultipleChoosePartitionListCtrl : public QWidget, public ICheckBoxNotify {
    Q_OBJECT
public:
    static constexpr int kListId = 1001;
    static constexpr u32 kGround = 0xA8FFFF;

    explicit CMultipleChoosePartitionListCtrl(QWidget* parent = nullptr);

    // The view that shows the checked rows' blocks; it must be set before rows are added, since
    // a row checked in advance shows its block at once.
    void SetLayoutView(CPartitionLayoutView* view) { m_layout = view; }

    // Appends a row: checked in advance when its level is 1 and fewer than the limit are checked.
    void AddPartition(const FoundPartitionRow& record);
    // Removes every row, and with them their blocks in the layout.
    void DeleteAllPartitions();
    // Null for a row that does not exist.
    CSearchedPartitionInfo* GetPartitionInfo(int row) const;
    // The state of the row's own check box; 0 for a row that does not exist.
    int IsRowChecked(int row) const;
    int GetCheckedCount() const;
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    const FoundPartitionRow& Record(int row) const { return m_rows.at(row); }
    // "High" above 0.99, "Medium" from the threshold on, else "Low".
    QString FormatSuggestion(double rank) const;

    void SetLimit(int limit) { m_limit = limit; }
    int Limit() const { return m_limit; }
    void SetMediumThreshold(double threshold) { m_mediumThreshold = threshold; }
    double MediumThreshold() const { return m_mediumThreshold; }

    CExtendListCtrl* List() const { return m_list; }
    // The block a row shows while it is checked.
    static LayoutBlockInfo BlockOf(const FoundPartitionRow& record);

    void OnCheckChanged(bool checked, int row, int column, int subItem) override;

signals:
    // An option box (any column but the first) changed; the row boxes only change the layout.
    void OptionChanged(FoundPartitionOptionChange change);
    // A right-button release on a row: where a menu with the row's properties can be offered.
    void PropertiesRequested(int row, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<FoundPartitionRow> m_rows;
    CExtendListCtrl* m_list;
    CPartitionLayoutView* m_layout = nullptr;  // not owned
    QPixmap m_icon;
    double m_mediumThreshold = 0.5;
    int m_limit = 4;
};

// The chooser's frame: the list on top, the layout below it, 100 pixels high when the frame is
// resized and draggable between 100 and 340 pixels.
class CLostPartitionCtrlContainer : public QWidget {
    Q_OBJECT
public:
    explicit CLostPartitionCtrlContainer(QWidget* parent = nullptr);

    CMultipleChoosePartitionListCtrl* List() const { return m_list; }
    CPartitionLayoutFrame* LayoutFrame() const { return m_frame; }
    CPartitionLayoutView* LayoutView() const;
    CExSplitterWnd* Splitter() const { return m_splitter; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CExSplitterWnd* m_splitter;
    CMultipleChoosePartitionListCtrl* m_list;
    CPartitionLayoutFrame* m_frame;
};
