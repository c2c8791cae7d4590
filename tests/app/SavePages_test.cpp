// The destination page and the result page on their own: the path the page hands to its
// controller, the sizes it asks and the free-space check, and the result page's report.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/SaveFilePages.h"
#include "app/controllers/Headless.h"
#include "app/dialogs/SummaryDialogs.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TmpfsMount.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/EditPlus.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/PieCtrl.h"
#include "ui/controls/ShellTreeCtrl.h"

class CQMTApp;
CQMTApp& TestApp();

namespace {

// Holds a destination page that is never shown, with a scripted prompter catching its boxes. Tests
// replace the space query to choose the disk figures, or leave it alone to read a real file
// system.
class DestinationPage : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        m_page.SetPrompter(&m_prompter);
        m_page.resize(760, 371);
    }
    // Counts the refusals since the start of the test, so a later check that still gives 1 means
    // no new box appeared. Text and style must both match, and other boxes are not counted.
    int Refusals() const {
        int n = 0;
        for (const auto& shown : m_prompter.ShownBoxes())
            if (shown.text == "The free space is not enough, please select other drive." &&
                shown.style == (PROMPT_OK | PROMPT_ICON_EXCLAMATION))
                ++n;
        return n;
    }
    // Declared before the page, which is given its address, so it is destroyed after the page.
    ScriptedPrompter m_prompter;
    CSaveFilePage m_page;
};

TEST_F(DestinationPage, ATypedPathIsUsedWithoutItsTrailingBlanks) {
    ScratchFolder scratch;
    m_page.PathEdit()->setFocus();
    QTest::keyClicks(m_page.PathEdit(), QString::fromStdString(scratch.File("out")) + QStringLiteral("  \t "));
    EXPECT_EQ(m_page.GetDestinationPath(), scratch.File("out"));
    // Blanks inside or in front are the user's.
    m_page.PathEdit()->setText(QStringLiteral(" /a b/c "));
    // Trimming works at the end alone: " /a b/c " becomes " /a b/c", with the leading and the
    // inner blank kept.
    EXPECT_EQ(m_page.GetDestinationPath(), " /a b/c");
    // The selection line tells the checked bytes and files.
    m_page.SetSelection(2048, 3);
    // 2048 bytes divided by 1024 give the 2.00 KB.
    EXPECT_EQ(m_page.SelectionText(), QStringLiteral("You have 2.00 KB selected in 3 files"));
}

TEST_F(DestinationPage, AFailedQueryShowsZerosAndRefusesAllButAnEmptySelection) {
    // A value-initialised result has zero in all three figures, which is how a failed query looks
    // to the page.
    m_page.SetSpaceQuery([](const std::string&) { return DestinationSpace{}; });
    m_page.SetDestinationFromTree(QStringLiteral("/media/gone"));
    EXPECT_EQ(m_page.PathEdit()->text(), QStringLiteral("/media/gone"));
    m_page.SetSelection(0, 0);
    // Nothing selected needs 0 bytes, and 0 fits into 0 free, so the check passes without a box.
    // One byte, as below, already does not fit.
    EXPECT_EQ(m_page.CheckFreeSpace(), 1);
    EXPECT_EQ(Refusals(), 0);
    m_page.SetSelection(1, 1);
    EXPECT_EQ(m_page.CheckFreeSpace(), 0);
    EXPECT_EQ(Refusals(), 1);
    EXPECT_EQ(m_page.Pie()->Value(PIE_FREE), 0u);
    EXPECT_EQ(m_page.Pie()->Value(PIE_REQUIRED), 1u);
    EXPECT_EQ(m_page.Pie()->Value(PIE_USED), 0u);
    // Without a destination nothing is asked at all.
    bool asked = false;
    // This query would report one byte for each figure, so the zero total at the end also shows
    // that it was not used.
    m_page.SetSpaceQuery([&](const std::string&) {
        asked = true;
        return DestinationSpace{1, 1, 1};
    });
    m_page.ResetDestination();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(m_page.PathEdit()->text().isEmpty());
    EXPECT_EQ(m_page.TotalBytes(), 0u);
}

TEST_F(DestinationPage, TheCheckCountsOnlyWhatThisProcessMayWrite) {
    // 500 bytes are free in all, 300 of them kept for root or a quota.
    m_page.SetSpaceQuery([](const std::string&) { return DestinationSpace{200, 10000, 500}; });
    m_page.SetDestinationFromTree(QStringLiteral("/srv/out"));
    m_page.SetSelection(300, 2);
    // 300 bytes would fit into the 500 free in all but not into the 200 this process may write, so
    // the check must go by the smaller figure.
    EXPECT_EQ(m_page.CheckFreeSpace(), 0);
    EXPECT_EQ(Refusals(), 1);
    m_page.SetSelection(200, 2);
    // The limit is inclusive: 200 needed and 200 writable passes.
    EXPECT_EQ(m_page.CheckFreeSpace(), 1);
    EXPECT_EQ(Refusals(), 1);
    // The pie's free sector is that same figure; the kept blocks count as used.
    EXPECT_EQ(m_page.Pie()->Value(PIE_FREE), 200u);
    EXPECT_EQ(m_page.Pie()->Value(PIE_REQUIRED), 200u);
    // Used is the total less what may be written, 10000 - 200 = 9800, so it contains the 300 kept
    // bytes.
    EXPECT_EQ(m_page.Pie()->Value(PIE_USED), 9800u);
}

// Repeats the previous rule on a real volume. It needs mke2fs and the right to mount a loop
// device, and skips where either is lacking.
TEST_F(DestinationPage, ReservedBlocksOfARealExt4VolumeDoNotCount) {
    ScratchFolder scratch;
    const std::string image = scratch.File("reserved.img");
    const std::string mountPoint = scratch.File("mnt");
    std::filesystem::create_directories(mountPoint);
    // Half the volume kept for root.
    if (std::system(("mke2fs -q -F -t ext4 -m 50 '" + image + "' 8M >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mke2fs is not here";
    if (std::system(("mount -o loop '" + image + "' '" + mountPoint + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no loop mount here";
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(mountPoint.c_str(), &vfs), 0);
    // f_bavail counts the blocks an unprivileged process may use and f_bfree includes the reserved
    // ones. Both are in units of f_frsize.
    const u64 mayUse = static_cast<u64>(vfs.f_bavail) * vfs.f_frsize;
    const u64 allFree = static_cast<u64>(vfs.f_bfree) * vfs.f_frsize;
    // Demands a gap of more than 1 MiB between the two figures, so the size halfway between them
    // is clearly above one and below the other.
    ASSERT_LT(mayUse + (1u << 20), allFree);
    m_page.PathEdit()->setText(QString::fromStdString(mountPoint + "/recovered"));
    m_page.GetDestinationPath();
    // More than may be written but less than all that is free: refused.
    m_page.SetSelection(mayUse + (allFree - mayUse) / 2, 1);
    // With 2 MiB writable and 6 MiB free in all, for example, the selection would be 4 MiB: too
    // much for the first figure, though the second would allow it.
    EXPECT_EQ(m_page.CheckFreeSpace(), 0);
    EXPECT_EQ(m_page.FreeToCaller(), mayUse);
    EXPECT_EQ(m_page.TotalFreeBytes(), allFree);
    m_page.SetSelection(mayUse, 1);
    EXPECT_EQ(m_page.CheckFreeSpace(), 1);
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

TEST_F(DestinationPage, AFolderStillToBeMadeGetsItsParentsFreeSpace) {
    ScratchFolder scratch;
    TmpfsMount tmpfs(scratch.File("small"), "1m");
    if (!tmpfs.Mounted()) GTEST_SKIP() << "no tmpfs mount here";
    // Occupies 64 KiB so that free and total differ. On an empty volume, a page that mixed them up
    // could go unnoticed.
    WriteWholeFile(tmpfs.Path() + "/taken", std::vector<u8>(64 * 1024, 7));
    // Neither of the two last folders exists, so the figures must come from the nearest existing
    // parent, here the root of the mount. The trailing blanks must not get in the way.
    m_page.PathEdit()->setText(QString::fromStdString(tmpfs.Path() + "/missing/deeper  "));
    m_page.GetDestinationPath();
    m_page.SetSelection(4096, 1);
    EXPECT_EQ(m_page.CheckFreeSpace(), 1);
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(tmpfs.Path().c_str(), &vfs), 0);
    // The mount was made with size "1m", which is 1048576 bytes. That also tells this volume from
    // the larger one usually around it.
    EXPECT_EQ(m_page.TotalBytes(), 1u << 20);
    EXPECT_EQ(m_page.FreeToCaller(), static_cast<u64>(vfs.f_bavail) * vfs.f_frsize);
    EXPECT_EQ(m_page.TotalFreeBytes(), static_cast<u64>(vfs.f_bfree) * vfs.f_frsize);
    EXPECT_EQ(m_page.Pie()->Value(PIE_USED), m_page.TotalBytes() - m_page.FreeToCaller());
    // More than the small volume holds is refused.
    m_page.SetSelection(2u << 20, 1);
    // 2 MiB cannot fit on a 1 MiB volume, whatever is free on it.
    EXPECT_EQ(m_page.CheckFreeSpace(), 0);
    EXPECT_EQ(Refusals(), 1);
}

TEST_F(DestinationPage, ResettingForgetsTheDestinationAndShowsTheDrives) {
    m_page.SetSpaceQuery([](const std::string&) { return DestinationSpace{5, 10, 5}; });
    m_page.SetDestinationFromTree(QStringLiteral("/srv/out"));
    // Choosing a folder from the tree queries the space at once, without a call to CheckFreeSpace.
    // That gives the reset below something to clear.
    EXPECT_EQ(m_page.TotalBytes(), 10u);
    m_page.ResetDestination();
    EXPECT_TRUE(m_page.PathEdit()->text().isEmpty());
    EXPECT_EQ(m_page.GetDestinationPath(), "");
    EXPECT_EQ(m_page.TotalBytes(), 0u);
    CShellTreeCtrl* tree = m_page.FolderTree();
    EXPECT_TRUE(tree->isExpanded(tree->Model()->RootIndex()));
    EXPECT_TRUE(tree->isExpanded(tree->Model()->DrivesIndex()));
    // Choosing a folder in the tree fills the edit.
    const QModelIndex root = tree->Model()->RootIndex();
    const QModelIndex first = tree->Model()->index(0, 0, root);
    ASSERT_TRUE(first.isValid());
    // Setting the current index from code must have the same effect as a click: the edit takes the
    // path stored in the model, not the label shown in the tree.
    tree->setCurrentIndex(first);
    EXPECT_EQ(m_page.PathEdit()->text(), first.data(ShellFolderModel::PathRole).toString());
}

TEST(ResultPage, TheReportReachesTheSummaryPanel) {
    TestApp();
    CSaveResultPage page;
    page.resize(760, 371);
    page.show();
    // Earlier paths are cleared before the new count is set, and the two paths added next match
    // that count.
    page.ClearSavedPaths();
    page.SetPathCount(2);
    page.AddSavedPath("/srv/out/DCIM");
    page.AddSavedPath("/srv/out/Music");
    page.SetDestination("/srv/out");
    // Three of five recovered selects the "Some files" headline. When the numbers are equal, the
    // panel says that all files were recovered.
    page.SetRecoveredCount(3);
    page.SetFileCount(5);
    // Called after the setters, so the panel is filled from the complete report.
    page.Refresh();
    EXPECT_EQ(page.Summary()->Headline()->text(), QStringLiteral("Some files are recovered successfully."));
    EXPECT_EQ(page.Summary()->Counts()->text(), QStringLiteral("Files need to recover: 5, total recovered files: 3."));
    EXPECT_EQ(page.Summary()->Link()->text(), QStringLiteral("/srv/out"));
    EXPECT_EQ(page.BackToFilesButton()->size(), QSize(148, 35));
    EXPECT_EQ(page.GetHelpContextId(), 27u);
    EXPECT_EQ(CSaveFilePage().GetHelpContextId(), 25u);
}

}  // namespace
