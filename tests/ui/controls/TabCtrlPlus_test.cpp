// The tab strip of the found-files page, driven offscreen with real mouse presses.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include "ui/controls/TabCtrlPlus.h"

namespace {

struct Strip {
    Strip() {
        strip.resize(400, 200);
        first = new QWidget;
        second = new QWidget;
        strip.AddPage(first);
        strip.AddPage(second);
        strip.show();
    }
    CTabCtrlPlus strip;
    QWidget* first;
    QWidget* second;
};

QPoint Centre(const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); }

TEST(TabStrip, TabsTakeTheirWidthsCloseBoxesAndPlaces) {
    Strip s;
    EXPECT_FALSE(s.strip.InsertTab("Files", 2));  // no such page
    ASSERT_TRUE(s.strip.InsertTab("Files", 0));
    ASSERT_TRUE(s.strip.InsertTab("Search Files (jpg) ", 1));
    const QFontMetrics metrics(s.strip.TabFont());
    const TabPlusItem& a = s.strip.Tab(0);
    const TabPlusItem& b = s.strip.Tab(1);
    EXPECT_FALSE(a.hasCloseBox);
    EXPECT_TRUE(b.hasCloseBox);
    EXPECT_EQ(a.tab, QRect(0, 0, metrics.horizontalAdvance("Files") + 40, 21));
    // The second tab is ten pixels wider than a first one would be, and shares a border column.
    EXPECT_EQ(b.tab.width(), metrics.horizontalAdvance("Search Files (jpg) ") + 50);
    EXPECT_EQ(b.tab.x(), a.tab.x() + a.tab.width() - 1);
    const int right = b.tab.x() + b.tab.width();
    EXPECT_EQ(b.closeBox, QRect(right - 20, 6, 8, 9));

    // Nothing is selected until the owner chooses; choosing from code says nothing.
    QSignalSpy changed(&s.strip, &CTabCtrlPlus::tabChanged);
    EXPECT_EQ(s.strip.GetCurSel(), -1);
    EXPECT_EQ(s.strip.GetSelectedPage(), nullptr);
    s.strip.SetCurSel(1);
    s.strip.SetCurSel(7);  // ignored
    EXPECT_EQ(s.strip.GetCurSel(), 1);
    EXPECT_EQ(s.strip.GetSelectedPage(), s.second);
    EXPECT_TRUE(s.second->isVisible());
    EXPECT_FALSE(s.first->isVisible());
    EXPECT_EQ(s.second->geometry(), QRect(4, 24, 392, 172));
    EXPECT_EQ(changed.count(), 0);
    s.strip.resize(500, 300);
    EXPECT_EQ(s.second->geometry(), QRect(4, 24, 492, 272));
    EXPECT_EQ(s.first->geometry().size(), QSize(0, 0));
}

TEST(TabStrip, ATabThatDoesNotFitIsRefused) {
    Strip s;
    s.strip.resize(100, 30);  // what a child has before its first layout
    ASSERT_TRUE(s.strip.InsertTab("Files", 0));  // the first tab always goes in
    EXPECT_FALSE(s.strip.InsertTab("Search Files (*) ", 1));
    EXPECT_EQ(s.strip.TabCount(), 1);
    s.strip.resize(400, 200);
    EXPECT_TRUE(s.strip.InsertTab("Search Files (*) ", 1));
    EXPECT_EQ(s.strip.TabCount(), 2);
}

TEST(TabStrip, PressesSelectAndCloseBoxesCloseOnRelease) {
    Strip s;
    ASSERT_TRUE(s.strip.InsertTab("Files", 0));
    ASSERT_TRUE(s.strip.InsertTab("Search Files (jpg) ", 1));
    s.strip.SetCurSel(0);
    QSignalSpy changed(&s.strip, &CTabCtrlPlus::tabChanged);

    // A press on the selected tab sends nothing; one on the other tab selects it and says so.
    QTest::mouseClick(&s.strip, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(changed.count(), 0);
    QTest::mouseClick(&s.strip, Qt::LeftButton, {}, QPoint(s.strip.Tab(1).tab.x() + 5, 10));
    EXPECT_EQ(s.strip.GetCurSel(), 1);
    EXPECT_EQ(changed.count(), 1);

    // Pressing the close box only marks it; releasing outside it leaves the tab and says nothing.
    const QPoint box = Centre(s.strip.Tab(1).closeBox);
    QTest::mousePress(&s.strip, Qt::LeftButton, {}, box);
    EXPECT_TRUE(s.strip.Tab(1).closePressed);
    EXPECT_EQ(s.strip.TabCount(), 2);
    QTest::mouseRelease(&s.strip, Qt::LeftButton, {}, QPoint(5, 100));
    EXPECT_FALSE(s.strip.Tab(1).closePressed);
    EXPECT_EQ(s.strip.TabCount(), 2);
    EXPECT_EQ(changed.count(), 1);

    // Pressing and releasing on it closes the tab: the first is selected, one message.
    QTest::mousePress(&s.strip, Qt::LeftButton, {}, box);
    QTest::mouseRelease(&s.strip, Qt::LeftButton, {}, box);
    EXPECT_EQ(s.strip.TabCount(), 1);
    EXPECT_EQ(s.strip.GetCurSel(), 0);
    EXPECT_EQ(s.strip.GetSelectedPage(), s.first);
    EXPECT_EQ(changed.count(), 2);
    // The page of the closed tab stays, hidden, for the next tab bound to it.
    EXPECT_EQ(s.strip.PageCount(), 2);
    EXPECT_FALSE(s.second->isVisible());
}

TEST(TabStrip, PaintsWithoutFailing) {
    Strip s;
    ASSERT_TRUE(s.strip.InsertTab("Files", 0));
    ASSERT_TRUE(s.strip.InsertTab("A caption much too long to be shown whole in its tab", 1));
    s.strip.SetCurSel(1);
    const QImage image = s.strip.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The selected tab's top line is the orange 0xFF8600 (blue ff, green 86, red 00).
    const QRect tab = s.strip.Tab(1).tab;
    EXPECT_EQ(image.pixelColor(tab.x() + 5, 1), QColor(0x00, 0x86, 0xFF));
    EXPECT_EQ(image.pixelColor(tab.x() + 5, 20), QColor(0xCE, 0xDB, 0xEF));  // open towards the page
}

}  // namespace
