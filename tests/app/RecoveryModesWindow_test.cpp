// Every recovery mode from the mode page to the result page through the program's real window,
// offscreen: the main frame with its sheet and pages, image files in place of the machine's disks,
// the window's own progress dialogs, a scripted prompter answering every box and no update check.
// Each run types a fresh folder into the destination edit, and every file the mode should find
// comes back byte for byte under its name and folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <filesystem>

#include "app/AppPrompter.h"
#include "app/ChildView.h"
#include "app/DeviceSelectPage.h"
#include "app/MainFrame.h"
#include "app/RecoveryModeSelectPage.h"
#include "app/SaveFilePages.h"
#include "app/FileSelectPage.h"
#include "ui/controls/FileTreeCtrl.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardContext.h"
#include "app/dialogs/SummaryDialogs.h"
#include "filesystems/FileNode.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "ui/controls/DeviceSelectCtrl.h"
#include "ui/controls/EditPlus.h"

// The incomplete type is enough here, because the fixture calls TestApp() and drops the reference.
// Using a member of the application would need the full class.
class CQMTApp;
CQMTApp& TestApp();

namespace {

// Answers the frame's own questions with Yes and swallows its warnings, so no box can hold up a
// run. The wizard's boxes go to a separate ScriptedPrompter.
class YesAppPrompts : public IAppPrompter {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    void Warn(QWidget*, const QString&, const QString&) override {}
};

// Disk images shared by the whole suite, with the files each one should give back. A "Made" flag
// stays false when its image could not be built, and the tests that need that image then skip
// instead of failing.
struct Fixtures {
    FatTempDir dir;
    DeletedFileFixture fat;
    DeletedFileFixture ntfs;
    bool fatMade = false;
    bool ntfsMade = false;
    std::string card;
    FileSet cardPhotos;
    bool cardMade = false;
    LostDiskFixture lost;
    bool lostMade = false;
};

// The files below each saved folder, by their path below it.
std::map<std::string, std::vector<u8>> SavedFiles(const std::vector<std::string>& savedPaths) {
    // Keys are paths relative to the saved folder, so the same relative path in two folders ends
    // up as one entry and the later folder wins.
    std::map<std::string, std::vector<u8>> files;
    for (const std::string& saved : savedPaths)
        for (auto& [path, bytes] : ReadFolderFiles(saved)) files[path] = std::move(bytes);
    return files;
}

// Checks one direction: each expected file must be there with the same bytes, while extra saved
// files are accepted. Where the exact number matters, the caller checks it through ExpectReport.
void ExpectSaved(const std::map<std::string, std::vector<u8>>& saved, const std::map<std::string, std::vector<u8>>& expected,
                 const char* what) {
    // With nothing expected the loop below would pass without comparing a thing.
    EXPECT_FALSE(expected.empty()) << what;
    for (const auto& [path, bytes] : expected) {
        const auto found = saved.find(path);
        // ASSERT leaves this helper but not the calling test, which goes on with its next step.
        ASSERT_NE(found, saved.end()) << what << " " << path << " is missing";
        EXPECT_TRUE(found->second == bytes) << what << " " << path << " differs";
    }
}

// Gives each test a fresh window over the shared images, plus helpers that act through mouse and
// keyboard. The helpers follow the wizard's page order: pick a row, tick the root, type a
// destination, check the report. Each one expects the window to be on its page already.
class RecoveryModesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_fixtures = std::make_unique<Fixtures>();
        Fixtures& f = *s_fixtures;
        f.fatMade = MakeFat32DeletedFiles(f.dir, &f.fat);
        f.ntfsMade = MakeNtfsDeletedFiles(f.dir, &f.ntfs);
        f.cardMade = MakeReformattedCard(f.dir, &f.card, &f.cardPhotos);
        // The lost disk is built without an NTFS volume, so the partition test takes its expected
        // files from kLostFatStart alone.
        f.lostMade = MakeLostDisk(f.dir, LostTable::kWiped, &f.lost, /*withNtfs=*/false);
    }
    static void TearDownTestSuite() { s_fixtures.reset(); }

    void SetUp() override {
        TestApp();
        std::vector<std::string> images;
        const Fixtures& f = *s_fixtures;
        // Images that could not be made are left out of the catalogue, so the other tests still
        // run with the remaining ones.
        if (f.fatMade) images.push_back(f.fat.image);
        if (f.ntfsMade) images.push_back(f.ntfs.image);
        if (f.cardMade) images.push_back(f.card);
        if (f.lostMade) images.push_back(f.lost.image);
        // The view is handed a plain pointer to this catalogue, so it must exist before the frame
        // and stay alive as long as the frame does.
        m_catalog = std::make_unique<ImageDiskCatalog>(images);
        m_frame = std::make_unique<CMainFrame>(m_appPrompts);
        // The window's own progress dialogs: no factory given.
        m_frame->View()->UseServices({&m_prompter, nullptr, &m_tools, m_catalog.get()});
        m_frame->resize(760, 496);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    // The frame goes first, while the prompter, tools and catalogue it was given still exist.
    void TearDown() override { m_frame.reset(); }

    CWizardSheet* Sheet() const { return m_frame->View()->Sheet(); }
    WizardContext& Context() const { return m_frame->View()->Context(); }
    // Makes no check of its own. Qt drops mouse clicks on a disabled widget, so a refused click
    // shows up as a page that did not change, and callers test the page index after it.
    void Click(QAbstractButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
    void Next() const { Click(Sheet()->Button(CWizardSheet::kNextButton)); }

    // Clicks the row of the device page whose cells name the text.
    bool ClickRow(CDeviceSelectPage* page, const std::string& text) const {
        CDeviceSelectView* rows = page->View();
        // Takes the first row with a matching cell. The match is by substring, so the text must be
        // distinctive: the tests pass an image path or the volume label.
        for (int i = 0; i < rows->RowCount(); ++i)
            for (const DeviceViewCell& cell : rows->Row(i).cells)
                if (cell.text.contains(QString::fromStdString(text))) {
                    // Item views receive mouse events on their viewport, so the click is sent
                    // there rather than to the view.
                    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->RowRect(i).center());
                    // The result tells whether the click really selected the row, not merely that
                    // a row matched.
                    return rows->GetSelectedIndex() == i;
                }
        return false;
    }

    // Page 9: the root's box ticked, then Next to the destination page.
    void TickRootAndNext() {
        CFileSystemNode* tree = Context().FileSelect().GetTree();
        ASSERT_NE(tree, nullptr);
        auto* page = static_cast<CFileSelectPage*>(Sheet()->Page(PAGE_FILE_SELECT));
        CTreeCtrlPlus* folders = page->Browser()->TreePane()->Tree();
        // QTreeView may put off its layout until it paints. Forcing it here makes the root's
        // rectangle valid before CheckRect is asked for it.
        folders->doItemsLayout();
        const QModelIndex root = folders->model()->index(0, 0);
        ASSERT_TRUE(root.isValid());
        QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->CheckRect(root).center());
        // The count is read from the node tree and not from the widget, which proves that the tick
        // reached the data the save step works on.
        NodeStatistics checked;
        tree->GetStatistics(&checked);
        ASSERT_GT(checked.dwCheckedFiles, 0u) << "the root's box did not check the files";
        Next();
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_SAVE_FILE);
    }

    // Page 6: a fresh folder typed into edit 1019, then Next to the result page.
    std::string TypeDestinationAndNext(const std::string& name) {
        // The folder is shared by the suite, so each run needs its own name or it would meet the
        // files of an earlier run.
        const std::string out = s_fixtures->dir.File(name);
        CSaveFilePage* page = Sheet()->SaveFilePage();
        // The selection reached the page and it forgot any earlier destination.
        EXPECT_GT(page->SelectedFiles(), 0);
        EXPECT_TRUE(page->PathEdit()->text().isEmpty());
        page->PathEdit()->setFocus();
        // The two trailing blanks are typed on purpose. ExpectReport later compares the
        // destination with the path without them, so the page has to drop them.
        QTest::keyClicks(page->PathEdit(), QString::fromStdString(out) + QStringLiteral("  "));
        Next();
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value.
        EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_SAVE_RESULT);
        return out;
    }

    // Page 5 reports the run the destination step made.
    void ExpectReport(const std::string& out, int files) {
        CSaveResultPage* result = Sheet()->ResultPage();
        const CSaveFileController& save = Context().SaveFile();
        EXPECT_EQ(result->Destination(), out);
        EXPECT_EQ(result->FileCount(), files);
        EXPECT_EQ(result->RecoveredCount(), files);
        EXPECT_EQ(result->SavedPaths().size(), static_cast<size_t>(const_cast<CSaveFileController&>(save).GetSavedPathCount()));
        // An empty list would let the prefix check below pass without looking at any path.
        EXPECT_FALSE(result->SavedPaths().empty());
        // rfind with position 0 is a prefix test. The added slash keeps a sibling apart:
        // "deleted-fat-again/x" does not count as lying below "deleted-fat".
        for (const std::string& saved : result->SavedPaths()) EXPECT_EQ(saved.rfind(out + "/", 0), 0u) << saved;
        EXPECT_EQ(result->Summary()->Headline()->text(), QStringLiteral("All files are recovered successfully."));
        // A frame left disabled after the save would take no further clicks, and the later steps
        // of the test would fail for the wrong reason.
        EXPECT_TRUE(m_frame->isEnabled());
    }

    static std::unique_ptr<Fixtures> s_fixtures;
    // Members are destroyed in reverse order, so the frame, declared last, goes before the
    // services it points to.
    YesAppPrompts m_appPrompts;
    ScriptedPrompter m_prompter;
    HeadlessToolDialogs m_tools;
    std::unique_ptr<ImageDiskCatalog> m_catalog;
    std::unique_ptr<CMainFrame> m_frame;
};

std::unique_ptr<Fixtures> RecoveryModesWindow::s_fixtures;

// Runs the mode twice in the same window, so anything the first run leaves behind in the pages or
// controllers would show in the second.
TEST_F(RecoveryModesWindow, DeletedFilesOfFatThenNtfsInOneWindow) {
    if (!s_fixtures->fatMade || !s_fixtures->ntfsMade) GTEST_SKIP() << "the FAT32 or NTFS volume could not be made here";
    struct Run {
        const DeletedFileFixture* volume;
        const char* out;
    };
    const Run runs[] = {{&s_fixtures->fat, "deleted-fat"}, {&s_fixtures->ntfs, "deleted-ntfs"}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.out);
        Click(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_DELETED));
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_DELETE_RECOVERY_PARTITION);
        ASSERT_TRUE(ClickRow(Sheet()->DeletePartitionPage(), run.volume->image));
        Next();
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
        TickRootAndNext();
        const std::string out = TypeDestinationAndNext(run.out);
        // The report must count exactly the deleted files. A live file offered by the page and
        // saved with the rest would make the number too high.
        ExpectReport(out, static_cast<int>(run.volume->deleted.size()));
        ExpectSaved(SavedFiles(Sheet()->ResultPage()->SavedPaths()), run.volume->deleted, "deleted");

        // The result page's button shows the found files again, their checks kept.
        Click(Sheet()->ResultPage()->BackToFilesButton());
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
        CFileSystemNode* tree = Context().FileSelect().GetTree();
        ASSERT_NE(tree, nullptr);
        NodeStatistics statistics;
        tree->GetStatistics(&statistics);
        // The checks must survive the save and the way back: the count is still that of the files
        // ticked before.
        EXPECT_EQ(statistics.dwCheckedFiles, run.volume->deleted.size());
        // Next from there is a new selection: the destination page starts empty again.
        Next();
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_SAVE_FILE);
        EXPECT_TRUE(Sheet()->SaveFilePage()->PathEdit()->text().isEmpty());
        Next();
        EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_SAVE_FILE) << "an empty destination is refused";
        // Back to the result page, then Home: the second run starts on the mode page.
        ASSERT_EQ(Sheet()->SaveFilePage()->PathEdit()->text().isEmpty(), true);
        // A second folder name keeps this save apart from the first, whose files were compared
        // above.
        QTest::keyClicks(Sheet()->SaveFilePage()->PathEdit(), QString::fromStdString(out + "-again"));
        Next();
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_SAVE_RESULT);
        // The click is handled before mouseClick returns, so the answer has to be in the queue
        // beforehand.
        m_prompter.QueueAnswer(PROMPT_ANSWER_YES);
        Click(Sheet()->Button(CWizardSheet::kHomeButton));
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_RECOVERY_MODE_SELECT);
    }
}

TEST_F(RecoveryModesWindow, CompleteRecoveryOfACardFormattedAgain) {
    if (!s_fixtures->cardMade) GTEST_SKIP() << "dosfstools or mtools are missing";
    Click(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_COMPLETE));
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_PARTITION);
    ASSERT_TRUE(ClickRow(Sheet()->CompletePartitionPage(), s_fixtures->card));
    Next();
    // The scan found the old file system: page 7 lists it, the best candidate checked.
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    IPartitionChooser* chooser = Sheet()->Page(PAGE_COMPLETE_RECOVERY_SCAN_PARTITION)->GetPartitionChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_GE(chooser->GetRowCount(), 1);
    // Nothing has been clicked on this page yet, so the one checked row is the page's own choice,
    // and Next goes on with it.
    EXPECT_EQ(chooser->GetCheckedCount(), 1);
    Next();
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    TickRootAndNext();
    const std::string out = TypeDestinationAndNext("complete");
    const std::map<std::string, std::vector<u8>> saved = SavedFiles(Sheet()->ResultPage()->SavedPaths());
    // The expected number comes from the controller and not from the photos, since a scan may find
    // more than the photos. This checks that whatever was selected was recovered; the next line
    // checks that the photos are among it.
    ExpectReport(out, Context().SaveFile().GetFileCount());
    ExpectSaved(saved, s_fixtures->cardPhotos, "photo");
    Click(Sheet()->ResultPage()->BackToFilesButton());
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
}

TEST_F(RecoveryModesWindow, PartitionRecoveryOfALostFat32Volume) {
    if (!s_fixtures->lostMade) GTEST_SKIP() << "the lost-partition disk could not be made here";
    Click(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_PARTITION));
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_LOST_RECOVERY_DISK);
    ASSERT_TRUE(ClickRow(Sheet()->LostDiskPage(), s_fixtures->lost.image));
    Next();
    // The search found the FAT32 volume whose table entry is gone.
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_LOST_RECOVERY_PARTITION);
    // The volume is found by its label, because its row stands for a partition and not for an
    // image file.
    ASSERT_TRUE(ClickRow(Sheet()->LostPartitionPage(), "LOSTFAT"));
    Next();
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    TickRootAndNext();
    const std::string out = TypeDestinationAndNext("partition");
    // operator[] creates an empty set for an unknown start, which would not fail here. ExpectSaved
    // catches it by refusing an empty expectation.
    const FileSet& live = s_fixtures->lost.live[kLostFatStart];
    const FileSet& deleted = s_fixtures->lost.deleted[kLostFatStart];
    // Both kinds are wanted: the root's tick covers the files still live on the lost volume and
    // the ones deleted from it, and the total must match exactly.
    ExpectReport(out, static_cast<int>(live.size() + deleted.size()));
    const std::map<std::string, std::vector<u8>> saved = SavedFiles(Sheet()->ResultPage()->SavedPaths());
    ExpectSaved(saved, live, "live");
    ExpectSaved(saved, deleted, "deleted");
    Click(Sheet()->ResultPage()->BackToFilesButton());
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
}

}  // namespace
