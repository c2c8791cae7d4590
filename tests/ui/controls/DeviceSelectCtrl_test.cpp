/*
 * Drives the device list, a header above a scrolling view of rows, through real mouse and key
 * events. Each test builds a fresh Fixture with four rows and then works on the view inside the
 * control. The first test follows selection and signals through one long sequence, the second
 * checks how pictures, text and column widths shape the rows, and the third checks how header and
 * view stay aligned when resized and scrolled. Mouse events have to go to the view's viewport,
 * while keys go to the view itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ui/controls/DeviceSelectCtrl.h"
#include "ui/controls/ExtendHeaderCtrl.h"

namespace {

// The position in this array is the kind given to AddItem, so kind 2 gets picture 212 and kind 7
// is one past the end.
constexpr int kPictures[CDeviceSelectView::kKindCount] = {213, 211, 212, 354, 353, 352, 358};

struct Fixture {
    CDeviceSelectCtrl ctrl;
    // The rows keep pointers into this array. The tests compare addresses, so the numbers
    // themselves do not matter.
    int data[4] = {0, 1, 2, 3};
    Fixture() {
        ctrl.resize(640, 400);
        ctrl.View()->LoadItemBitmaps(kPictures);
        ctrl.View()->AddItem({2, QStringLiteral("/dev/sda1"), 2048, QStringLiteral("FAT32"), &data[0]});
        ctrl.View()->AddItem({0, QStringLiteral("/dev/sdb"), 4096, QStringLiteral("Disk"), &data[1]});
        // Outside the seven pictures, no size, two lines of information.
        ctrl.View()->AddItem({7, QStringLiteral("odd kind"), 0, QStringLiteral("first line\nsecond line"), &data[2]});
        ctrl.View()->AddItem({7, QStringLiteral("one line"), 0, QStringLiteral("single"), &data[3]});
        ctrl.show();
        // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
    }
    // A scroll area receives its mouse events on the viewport, so clicks are sent there.
    QWidget* Port() const { return ctrl.View()->viewport(); }
    QPoint Centre(int row) const { return ctrl.View()->RowRect(row).center(); }
};

TEST(DeviceSelectView, SelectionRulesAndSignals) {
    Fixture f;
    CDeviceSelectView* view = f.ctrl.View();
    QSignalSpy moved(view, &CDeviceSelectView::SelectionMoved);
    QSignalSpy doubled(view, &CDeviceSelectView::RowDoubleClicked);
    QSignalSpy released(view, &CDeviceSelectView::RightButtonReleased);

    enum Act { LeftClick, RightPress, RightRelease, KeyDown, KeyUp, DoubleClick };
    struct Step {
        const char* name;
        Act act;
        int row;  // -1: empty space below the rows
        int selectedAfter;
        // Running totals since the start of the test, not counts for one step.
        int movedAfter, doubledAfter, releasedAfter;
    } steps[] = {
        {"right release without a selection sends nothing", RightRelease, 0, -1, 0, 0, 0},
        {"double click without a selection sends nothing", DoubleClick, -1, -1, 0, 0, 0},
        {"a click on a row selects it", LeftClick, 1, 1, 1, 0, 0},
        {"a click on the selected row sends nothing", LeftClick, 1, 1, 1, 0, 0},
        {"empty space keeps the selection", LeftClick, -1, 1, 1, 0, 0},
        {"Down moves without a signal", KeyDown, 0, 2, 1, 0, 0},
        {"Down again", KeyDown, 0, 3, 1, 0, 0},
        {"Down at the last row stays", KeyDown, 0, 3, 1, 0, 0},
        {"Up moves without a signal", KeyUp, 0, 2, 1, 0, 0},
        {"a double click reports the row chosen with the keys", DoubleClick, 2, 2, 1, 1, 0},
        {"a right press selects", RightPress, 0, 0, 2, 1, 0},
        {"the right release reports", RightRelease, 0, 0, 2, 1, 1},
    };
    // Each step depends on the selection left by the one before, so a step added or moved changes
    // the expectations of those after it.
    for (const Step& s : steps) {
        // For row -1 the point lies 5 pixels above the viewport's lower edge, which must stay
        // below the last row.
        const QPoint at = s.row >= 0 ? f.Centre(s.row) : QPoint(10, f.Port()->height() - 5);
        switch (s.act) {
            case LeftClick:
                QTest::mouseClick(f.Port(), Qt::LeftButton, {}, at);
                break;
            case RightPress:
                QTest::mousePress(f.Port(), Qt::RightButton, {}, at);
                break;
            case RightRelease:
                QTest::mouseRelease(f.Port(), Qt::RightButton, {}, at);
                break;
            case KeyDown:
                QTest::keyClick(view, Qt::Key_Down);
                break;
            case KeyUp:
                QTest::keyClick(view, Qt::Key_Up);
                break;
            case DoubleClick:
                // Row 2 is already selected by the keys, so the presses within the double click
                // change nothing and the count of moves stays at 1.
                QTest::mouseDClick(f.Port(), Qt::LeftButton, {}, at);
                break;
        }
        EXPECT_EQ(view->GetSelectedIndex(), s.selectedAfter) << s.name;
        EXPECT_EQ(moved.count(), s.movedAfter) << s.name;
        EXPECT_EQ(doubled.count(), s.doubledAfter) << s.name;
        EXPECT_EQ(released.count(), s.releasedAfter) << s.name;
    }
    EXPECT_EQ(view->GetItemData(view->GetSelectedIndex()), &f.data[0]);
    view->ClearSelection();
    EXPECT_EQ(view->GetSelectedIndex(), -1);
    // Still the 2 from the steps: clearing the selection, like moving it with the keys, sends no
    // signal.
    EXPECT_EQ(moved.count(), 2);
}

TEST(DeviceSelectView, RowsPicturesSizesAndLines) {
    Fixture f;
    CDeviceSelectView* view = f.ctrl.View();
    ASSERT_EQ(view->RowCount(), 4);
    // A picture is 48 pixels: its rows are 58 high.
    EXPECT_NE(view->Row(0).cells[0].picture, nullptr);
    // 48 pixels of picture and 10 more make 58.
    EXPECT_EQ(view->Row(0).height, 58);
    // Kind 7 is past the seven pictures: no picture, and no read past them.
    EXPECT_EQ(view->Row(2).cells[0].picture, nullptr);
    EXPECT_EQ(view->Row(3).cells[0].picture, nullptr);
    // 0 sectors shows no size; a size is written out.
    EXPECT_TRUE(view->Row(2).cells[1].text.isEmpty());
    EXPECT_FALSE(view->Row(0).cells[1].text.isEmpty());
    // Two lines make the row taller than one line.
    EXPECT_GT(view->Row(2).height, view->Row(3).height);
    // Tops are running sums; deleting a row moves the rows below it up.
    EXPECT_EQ(view->Row(1).top, 58);
    // Rows 0 and 1 both have pictures: 58 + 58 = 116.
    EXPECT_EQ(view->Row(2).top, 116);
    view->DeleteItem(0);
    // There is no row 10, so this is ignored and three of the four rows remain.
    view->DeleteItem(10);
    ASSERT_EQ(view->RowCount(), 3);
    EXPECT_EQ(view->Row(0).top, 0);
    EXPECT_EQ(view->Row(1).top, 58);
    EXPECT_EQ(view->GetItemData(-1), nullptr);
    // With three rows left, 3 is the first index past the end.
    EXPECT_EQ(view->GetItemData(3), nullptr);
    // The cells take their columns' widths.
    EXPECT_EQ(view->Row(0).cells[0].width, 250);
    EXPECT_EQ(view->Row(0).cells[1].width, 150);
    EXPECT_EQ(view->Row(0).cells[2].width, 240);
    view->DeleteAllItems();
    EXPECT_EQ(view->RowCount(), 0);
}

TEST(DeviceSelectView, HeaderIsNeverNarrowedAndFollowsTheHorizontalScroll) {
    Fixture f;
    CExtendHeaderCtrl* header = f.ctrl.Header();
    EXPECT_EQ(f.ctrl.ColumnCaption(0), QStringLiteral(" Device"));
    EXPECT_EQ(f.ctrl.ColumnCaption(1), QStringLiteral(" Capacity"));
    EXPECT_EQ(f.ctrl.ColumnCaption(2), QStringLiteral(" Information"));
    EXPECT_EQ(header->geometry(), QRect(0, 0, 640, 20));
    // The header takes 20 of the 400 pixels, and the view gets the other 380.
    EXPECT_EQ(f.ctrl.View()->geometry(), QRect(0, 20, 640, 380));
    f.ctrl.resize(900, 400);
    EXPECT_EQ(header->width(), 900);
    f.ctrl.resize(500, 400);
    EXPECT_EQ(header->width(), 900);  // never narrowed

    // A column widened far past the window: the view scrolls and the header goes with it.
    header->resizeSection(0, 2000);
    EXPECT_EQ(f.ctrl.View()->Row(0).cells[0].width, 2000);
    QScrollBar* bar = f.ctrl.View()->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 1000);
    bar->setValue(700);
    EXPECT_EQ(header->x(), -700);
    // Shifted by -700, a header still 900 wide would end at 200 and leave the right part of the
    // window bare. It must have grown to at least 1200.
    EXPECT_GE(header->x() + header->width(), 500);
    EXPECT_EQ(f.ctrl.View()->RowRect(0).left(), -700);
    bar->setValue(0);
    EXPECT_EQ(header->x(), 0);
}

}  // namespace
