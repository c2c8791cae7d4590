// Where the checked partitions lie on the scanned device: a frame with a title line, a block that
// names the device with its size and picture, and a scrolling view in which each partition is a
// block whose horizontal extent follows its first and last sector over the device's size. Blocks
// that would overlap go to further rows of 80 pixels; a row exists only while it holds a block.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/Types.h"
#include "ui/controls/BitmapDrawing.h"

// What the chooser hands over for one checked partition. Sectors are kept whole: devices past
// 2 TiB have sectors beyond 32 bits.
struct LayoutBlockInfo {
    QString name;
    u32 fileSystemType = 7;
    u64 firstSector = 0;
    u64 lastSector = 0;  // inclusive
    double rank = 0.0;
};

struct LayoutBlock {
    LayoutBlockInfo info;
    QRect rect;
};

struct LayoutRow {
    QRect rect;
    std::vector<std::unique_ptr<LayoutBlock>> blocks;
    u64 deviceSize = 0;  // the view's, when the row was made
};

class CPartitionLayoutView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;

    explicit CPartitionLayoutView(QWidget* parent = nullptr);
    ~CPartitionLayoutView() override;

    void SetDeviceSize(u64 sectors) { m_deviceSize = sectors; }
    u64 DeviceSize() const { return m_deviceSize; }

    // Into the first row where it overlaps no block (a shared sector counts as an overlap), or
    // into a new row at the bottom.
    void AddBlock(const LayoutBlockInfo& info);
    // Removes the first block with the same sectors, type and rank (the rank compared exactly),
    // and only that one; a row left empty goes. A block found nowhere changes nothing.
    void RemoveBlock(const LayoutBlockInfo& info);
    void RemoveAllBlocks();
    // Stacks the rows from the top and places their blocks again.
    void RecalcLayout();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const LayoutRow& Row(int index) const { return *m_rows.at(index); }
    int ContentHeight() const { return m_contentHeight; }

    // The block's rectangle in a row (0, top)-(width, bottom) for a device of deviceSize sectors:
    // proportional, truncated, clamped into the row; shrunk by 3 at top and bottom, and at the
    // sides unless it is narrower than 5 pixels.
    static QRect PlaceBlock(const LayoutBlockInfo& info, u64 deviceSize, int width, int top, int bottom);
    // "%s, %s,\n Rank: %.2f%%": the size, the file-system name and the rank in percent.
    static QString BlockCaption(const LayoutBlockInfo& info);

signals:
    // The rows were stacked again: the frame places the view for its new height.
    void ContentHeightChanged(int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool RowAccepts(LayoutRow& row, const LayoutBlockInfo& info);
    void DrawBlock(QPainter& p, const LayoutBlock& block) const;

    std::vector<std::unique_ptr<LayoutRow>> m_rows;
    u64 m_deviceSize = 0;
    int m_contentHeight = 0;
    QFont m_font;
    QFont m_boldFont;
    QPixmap m_icon;
};

class CPartitionLayoutFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr u32 kBackground = 0xF7EFEF;
    // Kinds of source: 0 disk, 1 removable disk, 2 disk image, 3 partition.
    explicit CPartitionLayoutFrame(QWidget* parent = nullptr);

    void SetSource(const QString& name, u32 kind, u64 sectors);
    // Places the view for its content height, and repaints.
    void RecalcLayout();

    CPartitionLayoutView* View() const { return m_view; }
    const QString& Title() const { return m_title; }
    const LayoutTitleBlock& TitleBlock() const { return m_titleBlock; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceView(int width, int height);

    QString m_title;
    QFont m_font;
    CPartitionLayoutView* m_view;
    LayoutTitleBlock m_titleBlock;
};
