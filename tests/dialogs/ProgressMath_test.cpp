// The progress dialogs' arithmetic: bar scaling, size texts, estimates, remaining times.
#include <gtest/gtest.h>

#include "app/controllers/ResultSummary.h"
#include "app/dialogs/ProgressMath.h"

using namespace progress;

TEST(ProgressMath, ScaleProgressRangeKeepsTheBarWithinAThousandSteps) {
    const struct {
        std::uint64_t first, last, divisor;
    } cases[] = {
        {0, 1000, 1},          {5, 1005, 1},           {0, 1001, 10},      {0, 1000999, 1000},
        {0, 1001000, 10000},   {100, 50, 1},           {7, 7, 1},          {0, UINT64_MAX, 100000000000000000ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleProgressRange(c.first, c.last), c.divisor) << c.first << ".." << c.last;
        if (c.last > c.first) {
            EXPECT_LE((c.last - c.first) / c.divisor, 1000u);
        }
    }
    // Every bar range fits a QProgressBar's int.
    EXPECT_EQ(UINT64_MAX / ScaleProgressRange(0, UINT64_MAX), 184u);
}

TEST(ProgressMath, RecoverySizeTexts) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Byte"},
        {1023, "1023 Byte"},
        {1024, "1.00 KB"},
        {1ull << 20, "1.00 MB"},
        {1ull << 30, "1.00 GB"},
        {1500ull << 20, "1.46 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRecoverySize(c.bytes), c.text) << c.bytes;
}

TEST(ProgressMath, ClockTexts) {
    EXPECT_EQ(FormatClock(0), "00:00:00");
    EXPECT_EQ(FormatClock(3723999), "01:02:03");
    EXPECT_EQ(FormatClock(100ull * 3600000), "100:00:00");
    EXPECT_EQ(FormatClockShort(3723000), "1:2:3");
}

TEST(ProgressMath, EstimateFollowsThePositionAndIgnoresPositionsBelowOne) {
    ProgressTimeEstimate estimate;
    estimate.range = 1000;
    estimate.startMs = 10000;
    estimate.Update(0, 20000);
    estimate.Update(-3, 20000);
    EXPECT_EQ(estimate.elapsedMs, 0u);
    EXPECT_EQ(estimate.remainingMs, 0u);
    estimate.Update(250, 20000);  // a quarter in 10 s: 30 s to go
    EXPECT_EQ(estimate.elapsedMs, 10000u);
    EXPECT_EQ(estimate.remainingMs, 30000u);
    estimate.Update(0, 90000);  // changes nothing
    EXPECT_EQ(estimate.elapsedMs, 10000u);
    EXPECT_EQ(estimate.remainingMs, 30000u);
    estimate.Update(1000, 50000);
    EXPECT_EQ(estimate.remainingMs, 0u);
}

// (total - written) x elapsed ms passes 2^64 on a 4 TB recovery after a few hours: the answer
// must still be the true one.
TEST(ProgressMath, RemainingTimeOfHugeRecoveriesDoesNotOverflow) {
    const std::uint64_t total = 4000000000000ull;  // 4 TB
    const std::uint64_t fiveHours = 5ull * 3600 * 1000;
    const std::uint64_t written = total / 4;
    // Three quarters to go at a quarter per five hours: fifteen hours.
    EXPECT_EQ(RemainingSeconds(total, written, fiveHours), 15ull * 3600 + 1);
    // Nearly nothing written after five hours: a huge but exact answer, not a wrapped one.
    EXPECT_EQ(RemainingSeconds(total, 1000, fiveHours), (total - 1000) / 1000 * fiveHours / 1000 + 1);
    EXPECT_EQ(RemainingSeconds(total, 0, fiveHours), 0u);
    EXPECT_EQ(RemainingSeconds(10, 20, fiveHours), 0u);  // more written than planned: never negative
    EXPECT_EQ(RemainingSeconds(total, total, fiveHours), 1u);
}

TEST(ProgressMath, RecoveringBarRange) {
    const BarRange empty = RecoveringBarRange(0);
    EXPECT_EQ(empty.maximum, 1);
    EXPECT_EQ(RecoveringBarPosition(empty, 0), 1);
    const BarRange small = RecoveringBarRange(5000);
    EXPECT_EQ(small.maximum, 5000);
    EXPECT_EQ(RecoveringBarPosition(small, 2500), 2500);
    const BarRange gib = RecoveringBarRange(1ull << 30);
    EXPECT_EQ(gib.maximum, 1024);
    EXPECT_EQ(RecoveringBarPosition(gib, 512ull << 20), 512);
    const BarRange huge = RecoveringBarRange(4000000000000ull);
    EXPECT_EQ(huge.maximum, static_cast<int>(4000000000000ull >> 20));
    EXPECT_EQ(RecoveringBarPosition(huge, 8000000000000ull), huge.maximum);  // never past the end
    EXPECT_EQ(PercentWritten(0, 0), 100);
    EXPECT_EQ(PercentWritten(50, 200), 25);
    EXPECT_EQ(PercentWritten(4000000000000ull, 8000000000000ull), 50);
}

TEST(ResultSummaryTexts, HeadlinesCountsAndTheCutDestination) {
    const struct {
        int recovered, toRecover;
        const char* headline;
    } cases[] = {
        {0, 0, "Files are recovered unsuccessfully."},
        {0, 5, "Files are recovered unsuccessfully."},
        {5, 5, "All files are recovered successfully."},
        {3, 5, "Some files are recovered successfully."},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeResultSummary(c.recovered, c.toRecover).headline, c.headline);
    EXPECT_EQ(MakeResultSummary(3, 5).counts, "Files need to recover: 5, total recovered files: 3.");

    const std::string forty(40, 'a');
    EXPECT_EQ(ShownDestination(forty), forty);
    EXPECT_EQ(ShownDestination(forty + "b"), forty + ". . .");
    // "é" is two bytes but one character: 39 letters and é make 40, shown whole.
    const std::string accented = std::string(39, 'a') + "\xC3\xA9";
    EXPECT_EQ(ShownDestination(accented), accented);
    EXPECT_EQ(ShownDestination(accented + "x"), accented + ". . .");
    // é at the cut is never split.
    EXPECT_EQ(ShownDestination(forty + "\xC3\xA9"), forty + ". . .");
}
