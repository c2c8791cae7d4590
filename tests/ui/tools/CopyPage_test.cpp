/*
 * Drives the page that runs a disk copy without a disk, a real clock or a user: the fixture
 * supplies the time, the free space and the scripted answers. Tests set the range first, report
 * finished blocks through OnChunkDone and call OnTimer by hand, then read the texts and state of
 * the page. They cover the remaining-time estimate and the change of folder when space runs low.
 */
#include <gtest/gtest.h>

#include "tests/ui/tools/ScriptedToolPrompter.h"
#include "ui/tools/ImageDiskRunDlg.h"

namespace {

// The callbacks read now and free at each call, so a test moves time or space by assigning the
// field. The prompter is declared before the page that points to it and so outlives it.
struct Page {
    Page() : page(&prompter) {
        page.SetClock([this] { return now; });
        page.SetFreeSpaceMeter([this](const std::string& folder) {
            folders.push_back(folder);
            return free;
        });
        page.SetTimerPeriods(1000000, 1000000);  // the test ticks
    }
    ScriptedToolPrompter prompter;
    CImageDiskRunDlg page;
    u64 now = 1000;
    u32 free = 500;
    std::vector<std::string> folders;
};

}  // namespace

TEST(CopyPage, TheClockCalculatesForSixteenTicksThenEstimates) {
    Page p;
    p.page.SetRange(0, 4000);
    p.page.OnChunkDone(0);
    for (int tick = 1; tick <= 16; ++tick) {
        p.page.OnTimer(CImageDiskRunDlg::kClockTimer);
        EXPECT_EQ(p.page.RemainingText().toStdString(), "Calculating...") << tick;
    }
    p.page.OnTimer(CImageDiskRunDlg::kClockTimer);
    EXPECT_NE(p.page.RemainingText().toStdString(), "Calculating...");

    // 1,000 of 4,000 blocks after 34 ticks (10,200 ms): 30 s left, shown one second up.
    Page q;
    q.page.SetRange(0, 4000);
    for (int i = 0; i < 1000; ++i) q.page.OnChunkDone(static_cast<u64>(i));
    // Each tick counts 300 ms. At 10,200 ms for 1,000 blocks the other 3,000 need 30,600 ms, cut
    // to 30 s.
    for (int tick = 0; tick < 34; ++tick) q.page.OnTimer(CImageDiskRunDlg::kClockTimer);
    EXPECT_EQ(q.page.RemainingText().toStdString(), "00:00:31");
}

TEST(CopyPage, TheFirstEstimateDoesNotWrapOnALargeSource) {
    Page p;
    p.page.SetRange(0, 8000000);  // a 1 TB source in 128 KiB blocks
    p.now += 1000;                // one second for the first block
    p.page.OnChunkDone(0);
    // 2222 h 13 min 20 s is 8,000,000 s; in milliseconds that is 8,000,000,000, beyond the
    // 4,294,967,295 of a 32-bit number.
    EXPECT_EQ(p.page.RemainingText().toStdString(), "2222:13:20");
}

TEST(CopyPage, LowSpaceAsksOnceWithTheClockStoppedAndKeepsTheSecondLocation) {
    Page p;
    p.page.SetRange(0, 4000);
    p.page.OnChunkDone(0);
    p.page.GetFolderFreeMB("/first/img.vmk");
    p.page.SetWatch(100);
    // Twenty ticks get past the sixteen that only calculate, so the text kept here is a real
    // estimate.
    for (int tick = 0; tick < 20; ++tick) p.page.OnTimer(CImageDiskRunDlg::kClockTimer);
    const QString before = p.page.RemainingText();

    // 19 MB left: Yes; a folder with 10 MB: asked again, Yes; then a folder with room.
    p.free = 19;
    p.prompter.saveNames = {QStringLiteral("/second/next"), QStringLiteral("/third/slices.vmg")};
    int questions = 0;
    QString whileAsked;
    // Runs while the question is open, so the space set here is what the next chosen folder is
    // measured with.
    p.prompter.onMessage = [&](const QString&) {
        ++questions;
        p.page.OnTimer(CImageDiskRunDlg::kClockTimer);
        whileAsked = p.page.RemainingText();
        if (questions == 1) p.free = 10;
        if (questions == 2) p.free = 900;
    };
    p.page.OnTimer(CImageDiskRunDlg::kWatchTimer);
    EXPECT_EQ(questions, 2) << "once for the first folder, once for the second";
    EXPECT_EQ(whileAsked, before) << "the clock stands still while a question is open";
    EXPECT_STREQ(p.page.Controller()->GetImagePath(), "/third/slices.vmg");
    EXPECT_EQ(p.page.WatchedFolder(), "/third/");
    EXPECT_EQ(p.page.IsLocationChanged(), 1);
    EXPECT_FALSE(p.page.IsCancelled());
    EXPECT_TRUE(p.page.CurrentFileText().startsWith(QStringLiteral("/third/")));

    // Watching again at the third folder: room enough, nothing asked.
    p.page.OnTimer(CImageDiskRunDlg::kWatchTimer);
    EXPECT_EQ(questions, 2);
}

TEST(CopyPage, ANameWithoutExtensionGetsVmgAndACancelledChoiceEndsTheCopy) {
    Page p;
    // The dot belongs to the folder and must not pass for an extension.
    p.prompter.saveNames = {QStringLiteral("/d.1/part")};
    p.page.ChooseSliceLocation();
    EXPECT_STREQ(p.page.Controller()->GetImagePath(), "/d.1/part.vmg");

    // The only scripted name is used up, so this choice comes back empty.
    p.page.ChooseSliceLocation();  // cancelled
    EXPECT_TRUE(p.page.IsCancelled());
    EXPECT_TRUE(p.page.PageEndedCopy());
}
