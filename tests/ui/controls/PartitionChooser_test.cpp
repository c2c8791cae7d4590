// The extended list, the partition chooser and the layout view, driven offscreen: mouse sequences
// go through the window so that Qt makes its own double clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "filesystems/SearchedPartitionInfo.h"
#include "ui/controls/ExSplitterWnd.h"
#include "ui/controls/ExtendHeaderCtrl.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/ExtendListCtrl.h"
#include "ui/controls/PartitionChooser.h"
#include "ui/controls/PartitionLayoutView.h"

namespace {

// Keeps each notification in order of arrival, so a test can check how often a box was toggled as
// well as its final state.
struct Ticks : ICheckBoxNotify {
    struct Tick {
        bool checked;
        int row, column, subItem;
    };
    std::vector<Tick> ticks;
    void OnCheckChanged(bool checked, int row, int column, int subItem) override {
        ticks.push_back({checked, row, column, subItem});
    }
};

// Gives every box the same text and receiver, so a notification is told apart only by its row,
// column and sub-item. The sub-items are indexed without being resized here, so the number of
// boxes must fit the storage the cell already has.
ExtendListCell BoxCell(ICheckBoxNotify* receiver, int boxes, const QString& text = QStringLiteral("option")) {
    ExtendListCell cell;
    cell.subItemCount = static_cast<u32>(boxes);
    for (int i = 0; i < boxes; ++i) {
        cell.subItems[i].hasCheckBox = true;
        cell.subItems[i].text = text;
        cell.subItems[i].receiver = receiver;
    }
    return cell;
}

// A list of two columns (60 and 40 pixels) and three rows, each with one box in the first column
// and two in the second, shown and painted.
struct ListFixture {
    CExtendListCtrl list;
    Ticks ticks;
    ListFixture() {
        list.resize(300, 200);
        // The columns come before the cells because a row accepts only as many cells as the list
        // has columns.
        list.AddColumn(QStringLiteral("Name"), 60, CExtendListCtrl::kLeft);
        list.AddColumn(QStringLiteral("Options"), 40, CExtendListCtrl::kLeft);
        for (int r = 0; r < 3; ++r) {
            const int row = list.AddRow();
            list.AddCell(row, BoxCell(&ticks, 1, QStringLiteral("row")));
            list.AddCell(row, BoxCell(&ticks, 2, QStringLiteral("ab")));
        }
        list.show();
        // A fatal assertion returns from the enclosing function in a form that a constructor does
        // not allow, so the check here is a non-fatal one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
        // Painting once more makes sure the boxes have been drawn before a test reads their
        // rectangles.
        Paint();
    }
    void Paint() { list.viewport()->repaint(); }
    // The native window exists only once the list has been shown, which the constructor has done
    // by the time a test asks for it.
    QWindow* Window() { return list.window()->windowHandle(); }
    // A point of the viewport in the window's coordinates.
    QPoint InWindow(const QRect& contentRect) {
        const QPoint content = contentRect.center();
        // Cell rectangles are in content coordinates and do not move when the list scrolls, so the
        // scroll position is taken off before mapping. With the bar at 20, a centre at y 50 is
        // clicked at viewport y 30.
        const QPoint viewportPoint = content - QPoint(list.horizontalScrollBar()->value(), list.verticalScrollBar()->value());
        return list.viewport()->mapTo(list.window(), viewportPoint);
    }
    // Returns the live sub-item, not a copy, so a test sees the state left by a click. The row
    // must exist, since the list returns null for a missing one.
    ExtendListSubItem& Sub(int row, int cell, int sub) { return list.GetRow(row)->cells[cell].subItems[sub]; }
};

TEST(ExtendList, CellsRefusedOnAFullRowOrAMissingRow) {
    ListFixture f;
    // The fixture has filled both columns of row 0, so a third cell is refused with 0 and the row
    // keeps its two cells.
    EXPECT_EQ(f.list.AddCell(0, BoxCell(&f.ticks, 1)), 0);
    EXPECT_EQ(f.list.GetRow(0)->cells.size(), 2u);
    // The rows are 0 to 2, so 3 is the first index past the end; it and -1 are refused without a
    // row being created.
    EXPECT_EQ(f.list.AddCell(3, BoxCell(&f.ticks, 1)), 0);
    EXPECT_EQ(f.list.AddCell(-1, BoxCell(&f.ticks, 1)), 0);
    EXPECT_EQ(f.list.GetRow(3), nullptr);
    EXPECT_EQ(f.list.GetRow(-1), nullptr);
    // The rows follow each other under the header, each as wide as its header columns.
    EXPECT_EQ(f.list.GetRow(0)->top, f.list.HeaderHeight());
    // Two rows of 20 pixels lie above row 2.
    EXPECT_EQ(f.list.GetRow(2)->top, f.list.HeaderHeight() + 40);
    EXPECT_EQ(f.list.GetRow(1)->cells[1].width, 40);
}

TEST(ExtendList, ClicksToggleOnlyDrawnBoxes) {
    ListFixture f;
    // The second column is 40 pixels: its first box (x + 2 .. x + 16) and text fit, the second
    // sub-item is never reached, so its box has no rectangle.
    ASSERT_FALSE(f.Sub(1, 1, 0).checkRect.isEmpty());
    ASSERT_TRUE(f.Sub(1, 1, 1).checkRect.isEmpty());
    // Where the second box would lie if the cell were wide enough.
    const QRect hidden(60 + 18 + 2 + 20 + 6, f.list.GetRow(1)->top + 3, 14, 14);
    // The point lies within x 106 to 119, while the second column ends at 100. A hit test that
    // worked from computed positions instead of drawn boxes could toggle the sub-item here.
    QTest::mouseClick(f.Window(), Qt::LeftButton, {}, f.InWindow(hidden));
    EXPECT_TRUE(f.ticks.ticks.empty());
    EXPECT_FALSE(f.Sub(1, 1, 1).checked);
    // A click on the drawn box toggles it and reports row, column and position.
    QTest::mouseClick(f.Window(), Qt::LeftButton, {}, f.InWindow(f.Sub(1, 1, 0).checkRect));
    ASSERT_EQ(f.ticks.ticks.size(), 1u);
    EXPECT_TRUE(f.ticks.ticks[0].checked);
    EXPECT_EQ(f.ticks.ticks[0].row, 1);
    EXPECT_EQ(f.ticks.ticks[0].column, 1);
    EXPECT_EQ(f.ticks.ticks[0].subItem, 0);
    // Toggling a box also selects its row.
    EXPECT_EQ(f.list.GetSelectedRow(), 1);
}

// The right button acts on release: the box is toggled and reported to its receiver, and the
// signal then carries the row as its argument.
TEST(ExtendList, RightReleaseTogglesReportsAndSignals) {
    ListFixture f;
    QSignalSpy released(&f.list, &CExtendListCtrl::RightButtonReleased);
    const QPoint at = f.InWindow(f.Sub(2, 0, 0).checkRect);
    QTest::mousePress(f.Window(), Qt::RightButton, {}, at);
    EXPECT_TRUE(f.ticks.ticks.empty()) << "the press alone toggles nothing";
    QTest::mouseRelease(f.Window(), Qt::RightButton, {}, at);
    ASSERT_EQ(f.ticks.ticks.size(), 1u);
    EXPECT_EQ(f.ticks.ticks[0].row, 2);
    EXPECT_TRUE(f.Sub(2, 0, 0).checked);
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released[0][0].toInt(), 2);
    // Below the rows: no row, no signal.
    QTest::mouseClick(f.Window(), Qt::RightButton, {}, f.list.viewport()->mapTo(f.list.window(), QPoint(10, 150)));
    EXPECT_EQ(released.count(), 1);
}

// A double click arrives as a press, a release, a double-click event and another release. The list
// must treat the double-click event as a second click, otherwise fast clicking would lose a
// toggle; the box goes on, then off again.
TEST(ExtendList, DoubleClickOnABoxTogglesTwice) {
    ListFixture f;
    const QPoint at = f.InWindow(f.Sub(0, 0, 0).checkRect);
    QTest::mouseDClick(f.Window(), Qt::LeftButton, {}, at);
    ASSERT_EQ(f.ticks.ticks.size(), 2u);
    EXPECT_TRUE(f.ticks.ticks[0].checked);
    EXPECT_FALSE(f.ticks.ticks[1].checked);
    EXPECT_FALSE(f.Sub(0, 0, 0).checked);
}

TEST(ExtendList, ArrowKeysStopAtTheEnds) {
    ListFixture f;
    f.list.SelectRow(f.list.GetRow(0));
    QTest::keyClick(&f.list, Qt::Key_Up);
    EXPECT_EQ(f.list.GetSelectedRow(), 0);
    // Two steps lead from row 0 to row 2, the last one; the third press below must neither wrap
    // round nor clear the selection.
    QTest::keyClick(&f.list, Qt::Key_Down);
    QTest::keyClick(&f.list, Qt::Key_Down);
    EXPECT_EQ(f.list.GetSelectedRow(), 2);
    QTest::keyClick(&f.list, Qt::Key_Down);
    EXPECT_EQ(f.list.GetSelectedRow(), 2);
    // Counting the flags on the rows shows that each move cleared the old row, which the selected
    // index alone would not reveal.
    int selected = 0;
    for (int r = 0; r < f.list.GetRowCount(); ++r) selected += f.list.GetRow(r)->selected ? 1 : 0;
    EXPECT_EQ(selected, 1);
}

// Twenty rows of 20 pixels are taller than the 120-pixel list, so walking the selection to either
// end has to move the bar.
TEST(ExtendList, SelectionScrollsIntoViewAndTheWheelMovesByLines) {
    CExtendListCtrl list;
    Ticks ticks;
    list.resize(200, 120);
    list.AddColumn(QStringLiteral("Name"), 100, CExtendListCtrl::kLeft);
    for (int r = 0; r < 20; ++r) list.AddCell(list.AddRow(), BoxCell(&ticks, 1));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QScrollBar* bar = list.verticalScrollBar();
    const int client = list.viewport()->height();
    // The content is the header plus 400 pixels of rows, and the bar's range is whatever the
    // viewport cannot show at once.
    ASSERT_EQ(bar->maximum(), list.HeaderHeight() + 20 * 20 - client);
    list.SelectRow(list.GetRow(0));
    for (int i = 0; i < 19; ++i) QTest::keyClick(&list, Qt::Key_Down);
    // The last row's bottom meets the client's bottom.
    EXPECT_EQ(list.GetSelectedRow(), 19);
    EXPECT_EQ(bar->value(), bar->maximum());
    for (int i = 0; i < 19; ++i) QTest::keyClick(&list, Qt::Key_Up);
    // The first row's top meets the header's bottom.
    EXPECT_EQ(bar->value(), 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton);  // focus for the wheel
    // An angle delta of 120 is one notch of an ordinary wheel, and a negative value scrolls down.
    // One notch is expected to move the bar by exactly one line step.
    QWheelEvent down(QPointF(50, 60), list.viewport()->mapToGlobal(QPointF(50, 60)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &down);
    EXPECT_EQ(bar->value(), CExtendListCtrl::kLineStep);
    QWheelEvent up(QPointF(50, 60), list.viewport()->mapToGlobal(QPointF(50, 60)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The first notch up returns to 0 and the second has nowhere to go, so the position must stay
    // at 0 and not turn negative.
    QApplication::sendEvent(list.viewport(), &up);
    QApplication::sendEvent(list.viewport(), &up);
    EXPECT_EQ(bar->value(), 0);
}

TEST(ExtendList, ColumnDragKeepsThePositionInRange) {
    ListFixture f;
    // At 80 pixels the list is far narrower than its 500 pixels of columns, which forces
    // horizontal scrolling.
    f.list.resize(80, 200);
    f.list.AddColumn(QStringLiteral("Wide"), 400, CExtendListCtrl::kLeft);
    // The new column leaves each existing row one cell short, so a further cell is accepted here,
    // unlike on a full row.
    for (int r = 0; r < f.list.GetRowCount(); ++r) ASSERT_EQ(f.list.AddCell(r, BoxCell(&f.ticks, 1)), 1);
    // Pending layout events are handled first, so that the viewport width read below is the final
    // one.
    QApplication::processEvents();
    QScrollBar* bar = f.list.horizontalScrollBar();
    const int client = f.list.viewport()->width();
    // The bar's maximum is the content less the client.
    ASSERT_EQ(bar->maximum(), 60 + 40 + 400 - client);
    bar->setValue(bar->maximum());
    // The header is moved left by the scroll position, which keeps its columns above the cells
    // they belong to.
    EXPECT_EQ(f.list.Header()->x(), -bar->value());
    // The last column is dragged narrower: every row's cell follows, the position stays in range.
    f.list.Header()->resizeSection(2, 100);
    for (int r = 0; r < f.list.GetRowCount(); ++r) EXPECT_EQ(f.list.GetRow(r)->cells[2].width, 100) << r;
    EXPECT_EQ(bar->maximum(), std::max(0, 60 + 40 + 100 - client));
    // The old position was 500 less the client width, beyond the new maximum of 200 less the
    // client width, so it has to be pulled back to the new end.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(f.list.Header()->x(), -bar->value());
    // Narrower than the client: no scrolling at all.
    f.list.Header()->resizeSection(2, 1);
    f.list.Header()->resizeSection(0, 10);
    f.list.Header()->resizeSection(1, 10);
    // The sections are now 10, 10 and 1 pixels wide, 21 together. The range is held at 0 because
    // the difference from the client width may be negative.
    EXPECT_EQ(bar->maximum(), std::max(0, 21 - client));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(f.list.Header()->x(), 0);
}

TEST(ExtendList, EmptyListPaintsTheWindowColour) {
    CExtendListCtrl list;
    list.resize(200, 120);
    list.AddColumn(QStringLiteral("Name"), 100, CExtendListCtrl::kLeft);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // A list without rows reports no selection as -1, which is not a valid row index.
    EXPECT_EQ(list.GetSelectedRow(), -1);
    const QImage shot = list.viewport()->grab().toImage();
    const QColor window = list.palette().color(QPalette::Base);
    // Below the header every pixel is the window colour.
    for (int y = 30; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 11) ASSERT_EQ(shot.pixelColor(x, y), window) << x << "," << y;
}

// The chooser with its layout, over candidates made by hand.
struct ChooserFixture {
    CLostPartitionCtrlContainer chooser;
    // A row record carries only a raw pointer to its candidate, so the fixture owns the candidates
    // and keeps them until the test ends.
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    ChooserFixture() {
        chooser.resize(760, 420);
        // The device has 1,000,000 sectors, the scale against which the view places the blocks.
        chooser.LayoutFrame()->SetSource(QStringLiteral("/dev/sdz"), 0, 1000000);
        chooser.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    }
    CMultipleChoosePartitionListCtrl* List() { return chooser.List(); }
    CPartitionLayoutView* View() { return chooser.LayoutView(); }
    // Builds a row record with a new candidate behind it. The candidate is of the FAT class
    // whatever type is passed; the tests vary the fields of the record. Numbering starts at 1
    // because the candidate is stored before the name is made. Both sector bounds belong to the
    // partition.
    FoundPartitionRow Row(u64 first, u64 last, u32 level = 1, u32 type = FS_FAT32, double rank = 0.8) {
        owned.push_back(std::make_unique<CFATSearchedPartitionInfo>());
        FoundPartitionRow r;
        r.name = "Partition " + std::to_string(owned.size()) + " FAT32";
        r.fileSystemType = type;
        r.firstSector = first;
        r.lastSector = last;
        r.rank = rank;
        r.level = level;
        r.item = owned.back().get();
        return r;
    }
    // Adds up the blocks of all layout rows, so the count does not depend on how overlapping
    // blocks were spread over them.
    int Blocks() {
        int n = 0;
        for (int i = 0; i < View()->RowCount(); ++i) n += static_cast<int>(View()->Row(i).blocks.size());
        return n;
    }
    void ClickRowBox(int row) {
        CExtendListCtrl* list = List()->List();
        // Rows may have been added since the last paint, so the list is repainted before the
        // rectangle of the box is read.
        list->viewport()->repaint();
        const QRect box = list->GetRow(row)->cells[0].subItems[0].checkRect;
        QTest::mouseClick(list->window()->windowHandle(), Qt::LeftButton, {},
                          list->viewport()->mapTo(list->window(), box.center() - QPoint(0, list->verticalScrollBar()->value())));
    }
};

// With a limit of 4, the first four of six level 1 candidates are checked as they are added, and
// each checked row has one block in the view.
TEST(PartitionChooser, LimitChecksInAdvanceAndShowsTheirBlocks) {
    ChooserFixture f;
    f.List()->SetLimit(4);
    for (int i = 0; i < 6; ++i) f.List()->AddPartition(f.Row(i * 1000, i * 1000 + 500));
    EXPECT_EQ(f.List()->GetCheckedCount(), 4);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.List()->IsRowChecked(i), i < 4 ? 1 : 0) << i;
        // The colour is the same for all six rows, so it does not depend on whether the row was
        // checked in advance.
        EXPECT_EQ(f.List()->List()->GetRow(i)->cells[0].textColor, 0x00A000u) << i;
    }
    EXPECT_EQ(f.Blocks(), 4);
    EXPECT_EQ(f.View()->RowCount(), 1) << "partitions sharing no sector lie in one row";
    // An index outside 0 to 5 counts as unchecked and has no candidate; callers get 0 or null.
    EXPECT_EQ(f.List()->IsRowChecked(6), 0);
    EXPECT_EQ(f.List()->IsRowChecked(-1), 0);
    EXPECT_EQ(f.List()->GetPartitionInfo(6), nullptr);
    // Unchecking removes the block; checking again puts it back.
    f.ClickRowBox(1);
    EXPECT_EQ(f.Blocks(), 3);
    // Row 5 was left unchecked by the limit, so the checked rows are now 0, 2, 3 and 5, again
    // four.
    f.ClickRowBox(5);
    EXPECT_EQ(f.Blocks(), 4);
    EXPECT_EQ(f.List()->GetCheckedCount(), 4);
    // Rows removed, blocks gone with them.
    f.List()->DeleteAllPartitions();
    EXPECT_EQ(f.List()->GetRowCount(), 0);
    EXPECT_EQ(f.Blocks(), 0);
}

// The two bounds behave differently: a rank must exceed 0.99 to be High, while a rank equal to the
// medium threshold is already Medium. The cases lie on and just beside each bound.
TEST(PartitionChooser, SuggestionTexts) {
    ChooserFixture f;
    f.List()->SetMediumThreshold(0.5);
    const struct {
        double rank;
        const char* text;
    } cases[] = {{0.99, "Medium"}, {0.991, "High"}, {0.5, "Medium"}, {0.4999, "Low"}, {0.0, "Low"}};
    for (const auto& c : cases) EXPECT_EQ(f.List()->FormatSuggestion(c.rank), QString::fromLatin1(c.text)) << c.rank;
}

TEST(PartitionChooser, OptionToggleSignalsOnceRowToggleNever) {
    ChooserFixture f;
    // Level 0 keeps the rows from being checked in advance, so the click on row 1 further down
    // switches it on.
    FoundPartitionRow row = f.Row(0, 999, 0);
    // Each option is a checked flag with its text. FAT2 starts unchecked, so one click must report
    // it as checked.
    row.options = {{1, "FAT1"}, {0, "FAT2"}};
    f.List()->AddPartition(row);
    f.List()->AddPartition(f.Row(2000, 2999, 0));
    QSignalSpy options(f.List(), &CMultipleChoosePartitionListCtrl::OptionChanged);
    CExtendListCtrl* list = f.List()->List();
    list->viewport()->repaint();
    // Options sit in cell 3 of the row, one sub-item each, so the second option is sub-item 1.
    const QRect second = list->GetRow(0)->cells[3].subItems[1].checkRect;
    ASSERT_FALSE(second.isEmpty());
    QTest::mouseClick(list->window()->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(list->window(), second.center()));
    ASSERT_EQ(options.count(), 1);
    const auto change = options[0][0].value<FoundPartitionOptionChange>();
    EXPECT_EQ(change.row, 0);
    EXPECT_EQ(change.column, 3);
    EXPECT_EQ(change.subItem, 1);
    EXPECT_TRUE(change.checked);
    // The box in the first column marks the row itself. It goes through the same list but must not
    // be reported as an option change, so the count stays at 1.
    f.ClickRowBox(1);
    EXPECT_EQ(options.count(), 1);
    EXPECT_EQ(f.List()->IsRowChecked(1), 1);
    // A row without options has an empty option cell.
    EXPECT_EQ(list->GetRow(1)->cells[3].subItemCount, 0u);
}

// A right click away from the box selects the row and asks for its properties by index, while the
// checked state stays as it was.
TEST(PartitionChooser, RightReleaseOnARowAsksForItsProperties) {
    ChooserFixture f;
    f.List()->AddPartition(f.Row(0, 999, 0));
    f.List()->AddPartition(f.Row(2000, 2999, 0));
    QSignalSpy asked(f.List(), &CMultipleChoosePartitionListCtrl::PropertiesRequested);
    CExtendListCtrl* list = f.List()->List();
    // On the row's name, away from its box: nothing is toggled, the row is named.
    const QRect row = list->RowRect(*list->GetRow(1));
    const QPoint at = list->viewport()->mapTo(list->window(), QPoint(120, row.center().y()));
    QTest::mouseClick(list->window()->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toInt(), 1);
    EXPECT_EQ(f.List()->GetCheckedCount(), 0);
    EXPECT_EQ(list->GetSelectedRow(), 1);
}

TEST(PartitionChooser, SplitterKeepsTheLayoutPaneInItsRange) {
    ChooserFixture f;
    CExSplitterWnd* splitter = f.chooser.Splitter();
    EXPECT_EQ(splitter->FixedPaneSize(), 100);
    // When the window grows, the extra height must go to the list, so the layout pane is still 100
    // pixels high after the resize.
    f.chooser.resize(760, 600);
    QApplication::processEvents();
    EXPECT_EQ(splitter->FixedPaneSize(), 100);
    EXPECT_FALSE(splitter->childrenCollapsible());
    // The end of a drag snaps the layout pane back into 100 to 340 pixels.
    const int panes = splitter->sizes()[0] + splitter->sizes()[1];
    // The second size is that of the layout pane. Setting sizes from code is not a drag, so the
    // clamp is called by hand: 500 comes back to 340, and 60 below goes up to 100.
    splitter->setSizes({panes - 500, 500});
    splitter->ClampAfterDrag();
    EXPECT_EQ(splitter->FixedPaneSize(), 340);
    splitter->setSizes({panes - 60, 60});
    splitter->ClampAfterDrag();
    EXPECT_EQ(splitter->FixedPaneSize(), 100);
}

// A block goes into the first row where it shares no sector with the blocks already there. Since
// the last sector belongs to a block, a and b collide on sector 1000 and b opens a second row,
// while c goes back to the first.
TEST(PartitionLayout, RowsFirstFitAndRemoval) {
    ChooserFixture f;
    CPartitionLayoutView* view = f.View();
    LayoutBlockInfo a{QStringLiteral("a"), FS_FAT32, 0, 1000, 0.5};
    LayoutBlockInfo b{QStringLiteral("b"), FS_FAT32, 1000, 2000, 0.5};  // shares sector 1000
    LayoutBlockInfo c{QStringLiteral("c"), FS_FAT32, 5000, 6000, 0.5};
    view->AddBlock(a);
    view->AddBlock(b);
    view->AddBlock(c);
    ASSERT_EQ(view->RowCount(), 2);
    EXPECT_EQ(view->Row(0).blocks.size(), 2u) << "c fits beside a";
    EXPECT_EQ(view->Row(1).blocks.size(), 1u);
    // Each row is 80 pixels high, so two rows make 160.
    EXPECT_EQ(view->ContentHeight(), 160);
    // Block b was alone in its row, so the row goes with it and the content shrinks to 80.
    view->RemoveBlock(b);
    EXPECT_EQ(view->RowCount(), 1);
    EXPECT_EQ(view->ContentHeight(), 80);
    // The frame followed: the view is one row high, and so is the title block.
    EXPECT_EQ(view->height(), std::min(f.chooser.LayoutFrame()->height(), 100) - 20);
    EXPECT_EQ(f.chooser.LayoutFrame()->TitleBlock().height, 80);
    view->RemoveBlock(b);
    EXPECT_EQ(view->RowCount(), 1) << "a block found nowhere changes nothing";
}

TEST(PartitionLayout, RemovingOneOfTwoEqualBlocksKeepsTheOther) {
    ChooserFixture f;
    f.List()->SetLimit(4);
    // Two candidates with the same sectors, type and rank, both checked: two rows of blocks.
    f.List()->AddPartition(f.Row(100, 900));
    f.List()->AddPartition(f.Row(100, 900));
    ASSERT_EQ(f.Blocks(), 2);
    // Both blocks cover the same sectors, so removal has to stop after one match; removing every
    // match would leave row 1 checked but without a block.
    f.ClickRowBox(0);
    EXPECT_EQ(f.List()->IsRowChecked(1), 1);
    EXPECT_EQ(f.Blocks(), 1) << "the block of the row still checked stays";
}

TEST(PartitionLayout, BlockGeometry) {
    // Sectors are scaled to the width and rounded down. For 0 to 500 of 1000 on 800 pixels the
    // block covers pixels 0 to 399, and 3 off each side leaves 3 to 396. Sectors 0 to 4 give only
    // pixels 0 to 2, which stay as they are, since shrinking would leave nothing. The height of 80
    // becomes 3 to 76.
    const struct {
        const char* name;
        u64 first, last, device;
        int width;
        QRect rect;
    } cases[] = {
        {"half way, shrunk by 3", 0, 500, 1000, 800, QRect(QPoint(3, 3), QPoint(396, 76))},
        {"1% block narrower than 9 pixels", 0, 10, 1000, 800, QRect(QPoint(3, 3), QPoint(4, 76))},
        {"under 5 pixels: not shrunk sideways", 0, 4, 1000, 800, QRect(QPoint(0, 3), QPoint(2, 76))},
        {"past the device end: clamped into the row", 900, 5000, 1000, 800, QRect(QPoint(723, 3), QPoint(796, 76))},
        {"no device size: the whole row", 10, 20, 0, 800, QRect(QPoint(3, 3), QPoint(796, 76))},
        {"sector 5,000,000,000 of a 3 TiB disk", 5000000000ull, 6000000000ull - 1, 3ull << 31, 644,
         QRect(QPoint(502, 3), QPoint(595, 76))},
    };
    for (const auto& c : cases) {
        LayoutBlockInfo info{QStringLiteral("x"), FS_NTFS, c.first, c.last, 0.5};
        EXPECT_EQ(CPartitionLayoutView::PlaceBlock(info, c.device, c.width, 0, 80), c.rect) << c.name;
    }
}

TEST(PartitionLayout, NarrowBlockHasNoStripe) {
    ChooserFixture f;
    CPartitionLayoutView* view = f.View();
    // Of 100000 sectors the small block covers 1% and the big one half. They share no sector, so
    // both lie in row 0 in the order they were added.
    view->SetDeviceSize(100000);
    const int w = view->viewport()->width();
    // 1% of the device.
    view->AddBlock({QStringLiteral("small"), FS_FAT32, 0, 999, 0.5});
    view->AddBlock({QStringLiteral("big"), FS_FAT32, 50000, 99999, 0.5});
    view->viewport()->repaint();
    const QImage shot = view->viewport()->grab().toImage();
    const QRect small = view->Row(0).blocks[0]->rect;
    const QRect big = view->Row(0).blocks[1]->rect;
    // The comparison means something only if the block really is under 9 pixels wide, so this is
    // checked before any pixel is read.
    ASSERT_LT(small.width(), 9) << w;
    const QColor stripe(0x54, 0x97, 0x54);
    EXPECT_EQ(shot.pixelColor(big.left() + 10, big.top() + 6), stripe);
    // The small block is sampled at the depth where the big one shows its stripe, across its full
    // width, so a stripe of even one pixel would be found.
    for (int x = small.left(); x <= small.right(); ++x) EXPECT_NE(shot.pixelColor(x, small.top() + 6), stripe) << x;
}

TEST(PartitionLayout, CandidatePastTwoTebibytesKeepsItsPlace) {
    ChooserFixture f;
    // In sectors of 512 bytes, 3 TiB is 3 x 2^31, more than 32 bits can hold.
    constexpr u64 k3TiB = 3ull << 31;
    f.chooser.LayoutFrame()->SetSource(QStringLiteral("big"), 0, k3TiB);
    f.List()->AddPartition(f.Row(5000000000ull, 5999999999ull, 1, FS_NTFS));
    EXPECT_EQ(f.List()->Record(0).firstSector, 5000000000ull);
    // The last sector counts too, so 5,999,999,999 - 5,000,000,000 + 1 gives a size of exactly
    // 1,000,000,000 sectors.
    EXPECT_EQ(f.List()->List()->GetRow(0)->cells[1].subItems[0].text, FormatSectorSize(1000000000ull));
    ASSERT_EQ(f.View()->RowCount(), 1);
    const int w = f.View()->viewport()->width();
    const QRect placed = f.View()->Row(0).blocks[0]->rect;
    // The start lies at about 0.776 of the width, and the 3 pixels are the block's inset. Cut to
    // 32 bits, the sector would be 705,032,704, at about 0.11 of the width.
    EXPECT_EQ(placed.left(), static_cast<int>(5e9 / static_cast<double>(k3TiB) * w) + 3);
    EXPECT_GT(placed.left(), w * 3 / 4) << "a 32-bit sector would have drawn it near the start";
}

TEST(PartitionLayout, CaptionAndTitles) {
    const LayoutBlockInfo info{QStringLiteral("Partition 1 NTFS"), FS_NTFS, 0, 4095, 0.5};
    // Sectors 0 to 4095 are 4096 sectors of 512 bytes, or 2,097,152 bytes, shown as 2.00 MB; the
    // rank of 0.5 is shown as a percentage.
    EXPECT_EQ(CPartitionLayoutView::BlockCaption(info), QStringLiteral("2.00 MB, NTFS,\nRank: 50.00%"));
    CPartitionLayoutFrame frame;
    const struct {
        u32 kind;
        const char* title;
    } kinds[] = {
        {0, "Partitions layout on the disk \"sda\":"},
        {1, "Partitions layout on the disk \"sda\":"},
        {2, "Partitions layout on the disk image \"sda\":"},
        {3, "Partitions layout on the partition \"sda\":"},
    };
    // Kinds 0 and 1 share one title, 2 and 3 have their own, and each kind must come with a
    // picture.
    for (const auto& k : kinds) {
        frame.SetSource(QStringLiteral("sda"), k.kind, 4096);
        EXPECT_EQ(frame.Title(), QString::fromLatin1(k.title)) << k.kind;
        EXPECT_FALSE(frame.TitleBlock().picture.isNull()) << k.kind;
    }
    EXPECT_EQ(frame.TitleBlock().caption, QStringLiteral("Size: 2.00 MB"));
    // Past 2 TiB the size is the whole count.
    frame.SetSource(QStringLiteral("big"), 0, 3ull << 31);
    // Cut to 32 bits, the count would be 2^31 sectors and the caption would read 1024.00 GB, so
    // the expected text shows that the full count is used. The frame must hand the same count on
    // to its view.
    EXPECT_EQ(frame.TitleBlock().caption, QStringLiteral("Size: 3072.00 GB"));
    EXPECT_EQ(frame.View()->DeviceSize(), 3ull << 31);
}

}  // namespace

