// The free-space pie: its whole-degree geometry on its own, then what it paints.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>

#include "resources/Colors.h"
#include "ui/controls/PieCtrl.h"

namespace {

constexpr u32 kGround = 0xFFE5BC;

struct SweepCase {
    u64 values[3];
    int sweeps[3];
};

TEST(PieGeometry, SweepsRoundEachShareAndGiveTheRestToTheUsedSpace) {
    const SweepCase cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {120, 120, 120}},
        {{1, 0, 0}, {360, 0, 0}},
        {{0, 0, 7}, {0, 0, 360}},
        // 1/720 of the circle is half a degree: both small shares round up, 361 in all, and the
        // used space gives the degree back.
        {{1, 1, 718}, {1, 1, 358}},
        // Shares that round down leave degrees over, which the used space takes.
        {{1, 1, 1198}, {0, 0, 360}},
        {{1000, 3, 0}, {359, 1, 0}},
        // Counts beyond 2^63 are summed without overflow.
        {{~0ULL, ~0ULL, 0}, {180, 180, 0}},
    };
    for (const SweepCase& c : cases) {
        int sweeps[3];
        ComputePieSweeps(c.values, sweeps);
        EXPECT_EQ(sweeps[0], c.sweeps[0]) << c.values[0] << "," << c.values[1] << "," << c.values[2];
        EXPECT_EQ(sweeps[1], c.sweeps[1]) << c.values[0] << "," << c.values[1] << "," << c.values[2];
        EXPECT_EQ(sweeps[2], c.sweeps[2]) << c.values[0] << "," << c.values[1] << "," << c.values[2];
    }
}

TEST(PieGeometry, RadiiAndBoundaryPointsAreWholePixels) {
    const u64 values[3] = {1, 1, 2};  // 90, 90, 180 degrees
    const PieGeometry g = ComputePieGeometry(250, 180, values);
    EXPECT_EQ(g.rx, 70);   // 250 / 100 * 35
    EXPECT_EQ(g.ry, 30);   // 180 / 35 * 6
    EXPECT_EQ(g.centre, QPoint(125, 120));
    EXPECT_EQ(g.sectors[0].start, QPoint(70, 0));
    // Each sector starts where the one before it ended; the last one closes the circle.
    EXPECT_EQ(g.sectors[1].start, g.sectors[0].end);
    EXPECT_EQ(g.sectors[2].start, g.sectors[1].end);
    EXPECT_EQ(g.sectors[2].end, QPoint(70, 0));
    // 90 degrees is straight down (y grows downward), 180 the left end.
    EXPECT_EQ(g.sectors[0].end, QPoint(0, 30));
    EXPECT_EQ(g.sectors[1].end, QPoint(-70, 0));

    // An x between the axes is truncated and then moved a pixel outward, never past the radius.
    const u64 third[3] = {1, 1, 1};  // 120, 240
    const PieGeometry t = ComputePieGeometry(250, 180, third);
    EXPECT_EQ(t.sectors[0].end, QPoint(static_cast<int>(std::cos(120 * M_PI / 180) * 70) - 1,
                                       static_cast<int>(std::sin(120 * M_PI / 180) * 30)));
    EXPECT_EQ(t.sectors[1].end, QPoint(static_cast<int>(std::cos(240 * M_PI / 180) * 70) - 1,
                                       static_cast<int>(std::sin(240 * M_PI / 180) * 30)));
    const u64 tiny[3] = {1, 1000, 0};  // the first sector ends at 0 degrees: x is rx, not rx + 1
    EXPECT_EQ(ComputePieGeometry(250, 180, tiny).sectors[0].end.x(), 70);
}

TEST(PieGeometry, SideRectanglesCoverTheRimUnderEachLowerSector) {
    const u64 quarters[3] = {1, 1, 2};  // free 0..90, required 90..180, used 180..360
    const PieGeometry g = ComputePieGeometry(250, 180, quarters);
    // Free lies right of the centre: from its end's x and its start's y down to its end + rim.
    const PieSector& f = g.sectors[PIE_FREE];
    ASSERT_TRUE(f.hasSide);
    EXPECT_EQ(QRect(QPoint(f.sideLeft, f.sideTop), QPoint(f.sideRight, f.sideBottom)),
              QRect(QPoint(0, 0), QPoint(70, 30 + kPieRimDepth)));
    // Required lies left of it and ends on the centre line: from the left end to its start + rim.
    const PieSector& r = g.sectors[PIE_REQUIRED];
    ASSERT_TRUE(r.hasSide);
    EXPECT_EQ(QRect(QPoint(r.sideLeft, r.sideTop), QPoint(r.sideRight, r.sideBottom)),
              QRect(QPoint(-70, 0), QPoint(0, 30 + kPieRimDepth)));
    // Used starts on the centre line at the left end and runs over the top: its side is the
    // line x = -rx, which colours nothing.
    const PieSector& u = g.sectors[PIE_USED];
    ASSERT_TRUE(u.hasSide);
    EXPECT_EQ(u.sideLeft, u.sideRight);

    // A sector that starts above the centre line has no side.
    const u64 late[3] = {2, 1, 1};  // required 180..270 starts on the line, used 270..360 above it
    EXPECT_TRUE(ComputePieGeometry(250, 180, late).sectors[PIE_REQUIRED].hasSide);
    EXPECT_FALSE(ComputePieGeometry(250, 180, late).sectors[PIE_USED].hasSide);
    // The whole lower half when a sector runs from the right past the bottom and up beyond the
    // left end, whether it ends right of the centre or on its axis.
    for (const auto& values : {std::array<u64, 3>{5, 0, 1}, std::array<u64, 3>{3, 0, 1}}) {
        const PieSector& big = ComputePieGeometry(250, 180, values.data()).sectors[PIE_FREE];
        ASSERT_TRUE(big.hasSide);
        EXPECT_EQ(QRect(QPoint(big.sideLeft, big.sideTop), QPoint(big.sideRight, big.sideBottom)),
                  QRect(QPoint(-70, 0), QPoint(70, 30 + kPieRimDepth)))
            << values[0];
    }
}

// The share of pixels in the rectangle that have the colour.
double ShareOf(const QImage& image, const QRect& rect, u32 colorref) {
    const QRgb want = ColorFromColorref(colorref).rgb() & 0xFFFFFF;
    int hits = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            ++all;
            if ((image.pixel(x, y) & 0xFFFFFF) == want) ++hits;
        }
    return all == 0 ? 0 : static_cast<double>(hits) / all;
}

bool HasColour(const QImage& image, const QRect& rect, u32 colorref) { return ShareOf(image, rect, colorref) > 0; }

TEST(PiePainting, ZeroValuesShowFrameTitleAndLegendOnly) {
    CPieCtrl pie;
    pie.SetBackground(kGround);
    pie.Create(QRect(0, 0, 250, 180));
    const QImage image = pie.Render();
    ASSERT_EQ(image.size(), QSize(250, 180));
    // The frame's left edge, interrupted by nothing below the title.
    EXPECT_GT(ShareOf(image, QRect(10, 30, 1, 120), 0xD3C5A5), 0.95);
    // Title and legend texts are dark pixels in their lines; no swatch, no sector, no rim.
    int dark[3] = {0, 0, 0};
    const int lines[3] = {3, 22, 52};
    for (int i = 0; i < 3; ++i)
        for (int y = lines[i]; y < lines[i] + 12; ++y)
            for (int x = 20; x < 200; ++x)
                if (qGray(image.pixel(x, y)) < 80) ++dark[i];
    for (int i = 0; i < 3; ++i) EXPECT_GT(dark[i], 10) << "line " << i;
    for (u32 colour : {0xFF00FFu, 0x05C9D3u, 0xFF0000u, 0x800080u, 0x03787Eu, 0x800000u, 0x808080u, 0xFFFFFFu})
        EXPECT_FALSE(HasColour(image, image.rect(), colour)) << std::hex << colour;
    // The lower part, where a pie would be, is all ground.
    EXPECT_EQ(ShareOf(image, QRect(20, 75, 210, 90), kGround), 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pie.Value(i), 0u);
    EXPECT_EQ(PieLegendText(PIE_FREE, 0), QStringLiteral("Free Space : 0.00 KB"));
    EXPECT_EQ(PieLegendText(PIE_REQUIRED, 0), QStringLiteral("Required Space : 0.00 KB"));
    EXPECT_EQ(PieLegendText(PIE_USED, 0), QStringLiteral("Used Space : 0.00 KB"));
    EXPECT_EQ(PieLegendText(PIE_USED, 3ULL << 30), QStringLiteral("Used Space : 3.00 GB"));
}

TEST(PiePainting, EachTopFaceAndItsRimShowTheirColours) {
    CPieCtrl pie;
    pie.SetBackground(kGround);
    pie.Create(QRect(0, 0, 250, 180));
    pie.SetValues(1, 1, 2);  // free 0..90, required 90..180, used 180..360
    const QImage image = pie.Render();
    const PieGeometry g = ComputePieGeometry(250, 180, std::array<u64, 3>{1, 1, 2}.data());
    // A point halfway out on each sector's middle ray.
    const int middles[3] = {45, 135, 270};
    for (int i = 0; i < 3; ++i) {
        const double a = middles[i] * M_PI / 180;
        const QPoint at = g.centre + QPoint(static_cast<int>(std::cos(a) * g.rx / 2), static_cast<int>(std::sin(a) * g.ry / 2));
        EXPECT_EQ(image.pixel(at) & 0xFFFFFF, ColorFromColorref(g.sectors[i].topColour).rgb() & 0xFFFFFF) << i;
    }
    // The rim below the free and the required sectors has their side colours, and no white is
    // left in it; the ground outside the pie is untouched (the fill did not leak).
    EXPECT_TRUE(HasColour(image, QRect(g.centre + QPoint(20, g.ry + 2), QSize(10, 6)), 0x800080));
    EXPECT_TRUE(HasColour(image, QRect(g.centre + QPoint(-30, g.ry + 2), QSize(10, 6)), 0x03787E));
    EXPECT_FALSE(HasColour(image, QRect(g.centre + QPoint(-g.rx, 0), QPoint(g.rx, g.ry + 12) - QPoint(-g.rx, 0)), 0xFFFFFF));
    EXPECT_EQ(ShareOf(image, QRect(12, g.centre.y() - 5, 20, 10), kGround), 1.0);
    EXPECT_EQ(ShareOf(image, QRect(220, 160, 15, 5), kGround), 1.0);
    // Swatches now: each legend line holds its sector's top colour.
    EXPECT_TRUE(HasColour(image, QRect(25, 25, 6, 6), 0xFF0000));
    EXPECT_TRUE(HasColour(image, QRect(25, 40, 6, 6), 0xFF00FF));
    EXPECT_TRUE(HasColour(image, QRect(25, 55, 6, 6), 0x05C9D3));
}

TEST(PiePainting, AWholeCircleAndSlimSectors) {
    // One value alone: a 360-degree sector whose start and end meet, drawn as the whole ellipse.
    const u64 all[3] = {5, 0, 0};
    QImage image = PaintPieImage(250, 180, all, kGround);
    const PieGeometry g = ComputePieGeometry(250, 180, all);
    for (int deg : {45, 135, 225, 315}) {
        const double a = deg * M_PI / 180;
        const QPoint at = g.centre + QPoint(static_cast<int>(std::cos(a) * g.rx / 2), static_cast<int>(std::sin(a) * g.ry / 2));
        EXPECT_EQ(image.pixel(at) & 0xFFFFFF, ColorFromColorref(0xFF00FF).rgb() & 0xFFFFFF) << deg;
    }
    // A sector of 2 degrees or less is not drawn on the top face.
    const u64 slim[3] = {1, 0, 179};  // free 2 degrees
    image = PaintPieImage(250, 180, slim, kGround);
    EXPECT_FALSE(HasColour(image, QRect(g.centre - QPoint(g.rx, g.ry), g.centre + QPoint(g.rx, 0)), 0xFF00FF));
}

TEST(PiePainting, ASmallWindowIsMadeTheSmallestSize) {
    CPieCtrl pie;
    pie.SetBackground(kGround);
    pie.Create(QRect(5, 6, 100, 50));
    EXPECT_EQ(pie.geometry(), QRect(5, 6, 180, 130));
    pie.SetValues(3, 1, 4);
    const QImage image = pie.Render();
    ASSERT_EQ(image.size(), QSize(180, 130));
    // Solid faces in the pie's place: the top colours take a good part of its ellipse.
    const PieGeometry g = ComputePieGeometry(180, 130, std::array<u64, 3>{3, 1, 4}.data());
    const QRect ellipse(g.centre - QPoint(g.rx, g.ry), g.centre + QPoint(g.rx, g.ry));
    EXPECT_GT(ShareOf(image, ellipse, 0xFF00FF) + ShareOf(image, ellipse, 0x05C9D3) + ShareOf(image, ellipse, 0xFF0000), 0.5);
}

}  // namespace
