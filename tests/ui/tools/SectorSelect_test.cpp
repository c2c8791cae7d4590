/*
 * Drives the sector range control through its setters and through simulated mouse drags, and
 * checks both the pixels it draws at and the sectors it reports. The helper struct shows the
 * control at a fixed size and then gives it a sector count; a test sets a range, may drag, and
 * reads the result back. The common thread is that exact sector numbers must survive although one
 * pixel stands for a great many sectors.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/tools/SectorSelectCtrl.h"

namespace {

// A bar of 576 pixels: the control is 600 wide (12-pixel insets) and 62 high.
struct Bar {
    explicit Bar(u64 sectors, int width = 600) {
        ctrl.resize(width, 62);
        ctrl.show();
        ctrl.SetSectorCount(sectors);
    }
    // The vertical middle of the bar, y = 31, also lies within the handles (21 to 40), so the same
    // drag can grab a handle or the selection, depending on fromX.
    void Drag(int fromX, int toX) {
        const int y = ctrl.Bar().top + ctrl.Bar().Height() / 2;
        QTest::mousePress(&ctrl, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, y));
        QTest::mouseMove(&ctrl, QPoint((fromX + toX) / 2, y));
        QTest::mouseMove(&ctrl, QPoint(toX, y));
        QTest::mouseRelease(&ctrl, Qt::LeftButton, Qt::NoModifier, QPoint(toX, y));
    }
    CSectorSelectCtrl ctrl;
};

}  // namespace

TEST(SectorSelect, GeometryAndTheRangeRules) {
    Bar b(100000);
    EXPECT_EQ(b.ctrl.Bar().left, 12);
    EXPECT_EQ(b.ctrl.Bar().right, 588);
    EXPECT_EQ(b.ctrl.Bar().top, 15);
    EXPECT_EQ(b.ctrl.Bar().bottom, 47);
    EXPECT_EQ(b.ctrl.LeftHandle().Width(), 8);
    // Integer division: 32 / 5 is 6, giving 21, and 4 * 32 / 5 is 25, giving 40.
    EXPECT_EQ(b.ctrl.LeftHandle().top, 15 + 32 / 5);
    EXPECT_EQ(b.ctrl.LeftHandle().bottom, 15 + 4 * 32 / 5);

    // A range that is reversed or reaches past sector 99999 is replaced by the whole disk and
    // announced once; a valid one is taken silently.
    const struct {
        u64 first, last;
        bool notifies;
    } cases[] = {{10, 5, true}, {0, 99999, false}, {5, 100000, true}, {100, 200, false}, {100000, 100000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        QSignalSpy spy(&b.ctrl, &CSectorSelectCtrl::rangeChanged);
        b.ctrl.SetRange(c.first, c.last);
        EXPECT_EQ(spy.count(), c.notifies ? 1 : 0);
        u64 f, l;
        b.ctrl.GetRange(&f, &l);
        if (c.notifies) {
            EXPECT_EQ(b.ctrl.Selection().left, b.ctrl.Bar().left);
            EXPECT_EQ(b.ctrl.Selection().right, b.ctrl.Bar().right);
            EXPECT_EQ(f, 0u);
            EXPECT_EQ(l, 99999u);
        }
    }
    b.ctrl.SetRange(0, 99999);
    EXPECT_EQ(b.ctrl.Selection().right, b.ctrl.Bar().right) << "the highest sector is the bar's right end";
}

TEST(SectorSelect, MoreThanTwoToThe32SectorsReachTheLastSector) {
    // Cut to 32 bits this count would be just 12345.
    const u64 sectors = (1ull << 32) + 12345;
    Bar b(sectors);
    b.ctrl.SetRange(0, sectors - 1);
    u64 f, l;
    b.ctrl.GetRange(&f, &l);
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(l, sectors - 1);
}

TEST(SectorSelect, ADragKeepsTheLengthAndStopsAtTheLastSector) {
    // A 1 TB disk on a 576-pixel bar: a typed range dragged to the right end.
    const u64 sectors = 1000204886016ull / 512;
    Bar b(sectors);
    // One pixel covers about 3.4 million of the 1953525168 sectors, so a length recomputed from
    // pixels would not come out exact.
    const u64 first = 123456789, last = first + 987654321;
    b.ctrl.SetRange(first, last);
    const int start = (b.ctrl.Selection().left + b.ctrl.Selection().right) / 2;
    b.Drag(start, start + 40);
    u64 f, l;
    b.ctrl.GetRange(&f, &l);
    EXPECT_EQ(l - f, last - first);
    EXPECT_GT(f, first);

    // The end stops at 1953525167 and the start follows at 965870846, rather than the selection
    // being squeezed.
    b.Drag(start + 40, 5000);  // far past the right end
    b.ctrl.GetRange(&f, &l);
    EXPECT_EQ(l, sectors - 1);
    EXPECT_EQ(l - f, last - first);

    // The left handle dragged past the right one stops at the right edge.
    b.ctrl.SetRange(1000, 2000000);
    const int handle = b.ctrl.LeftHandle().left + 4;
    b.Drag(handle, 590);
    EXPECT_EQ(b.ctrl.Selection().left, b.ctrl.Selection().right);
}

TEST(SectorSelect, ABarWithoutWidthKeepsOnePixel) {
    // Two insets of 12 pixels leave less than nothing of a width of 10, so the bar falls back to
    // its minimum.
    Bar b(1000, 10);
    EXPECT_GE(b.ctrl.Bar().Width(), 1);
    b.ctrl.SetRange(0, 999);
    u64 f, l;
    b.ctrl.GetRange(&f, &l);
    EXPECT_LE(l, 999u);
}
