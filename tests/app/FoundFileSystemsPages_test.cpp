// The found-file-systems pages through the real window, offscreen: a disk image with two FAT
// volumes (FIRST, FAT16 at sector 2048; SECOND, FAT32 at 34816), scanned whole in complete
// recovery and as a disk in partition recovery. The progress dialogs are the headless ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "app/AppPrompter.h"
#include "app/ChildView.h"
#include "app/DeviceSelectPage.h"
#include "app/MainFrame.h"
#include "app/RecoveryModeSelectPage.h"
#include "app/ScanPartitionDeviceSelectPage.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/WizardContext.h"
#include "filesystems/FileNode.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/support/TreeFiles.h"
#include "ui/controls/PartitionLayoutView.h"
#include "ui/controls/PropertiesDlg.h"

// Drives the recovery wizard's scan result pages with synthetic mouse clicks and checks what the
// window then shows. One partitioned disk image is built for the whole suite, while each test
// opens its own main window over it, wired to scripted prompts, headless progress and recorded
// tool dialogs. A test picks a mode, picks the image row, presses Next and then inspects the
// candidate list, its layout view and the settings button. Complete recovery goes on to the file
// tree, while partition recovery goes on to the properties menu and an option box. Open must run
// before any page helper, because they all reach through the frame it creates.
class CQMTApp;
CQMTApp& TestApp();

namespace {

// Answers yes to every question and drops warnings, so no message box can hold up a run with
// nobody at the screen.
class NoAppPrompts : public IAppPrompter {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    void Warn(QWidget*, const QString&, const QString&) override {}
};

// Static members hold the costly image shared by the tests; the others are fresh per test, so
// checks and choices made in one window can't leak into the next.
class FoundFileSystemsPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<FatTempDir>();
        s_disk = std::make_unique<DeletedFileFixture>();
        // The directory exists first because the image is made in it. A false result makes SetUp
        // skip each test instead of failing it.
        s_made = MakePartitionedFatDisk(*s_dir, s_disk.get());
    }
    static void TearDownTestSuite() {
        // Released in the reverse order of creation, so the fixture describing the image goes
        // before the directory that holds it.
        s_disk.reset();
        s_dir.reset();
    }
    void Open(bool wholeImages) {
        // Called for its effect, since Qt needs an application object before the first widget is
        // constructed.
        TestApp();
        m_catalog = std::make_unique<ImageDiskCatalog>(std::vector<std::string>{s_disk->image}, wholeImages);
        m_frame = std::make_unique<CMainFrame>(m_appPrompts);
        // The view gets plain pointers and the fixture keeps ownership, so these services have to
        // live as long as the frame does.
        m_frame->View()->UseServices({&m_prompter, &m_progress, &m_tools, m_catalog.get()});
        m_frame->resize(900, 700);
        m_frame->show();
        // Some clicks below are sent to the native window handle, so the window has to be on the
        // platform's screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void SetUp() override {
        if (!s_made) GTEST_SKIP() << "sfdisk, dosfstools or mtools are missing";
    }
    // The frame goes first, while the catalog, prompter and progress factory it was given still
    // exist.
    void TearDown() override { m_frame.reset(); }

    CWizardSheet* Sheet() const { return m_frame->View()->Sheet(); }
    // The cast is unchecked, so the index must name a scan page. Both tests confirm the current
    // page index before calling this.
    CScanPartitionDeviceSelectPage* Page(int index) const {
        return static_cast<CScanPartitionDeviceSelectPage*>(Sheet()->Page(index));
    }
    // Matches a substring in any cell of a row, and the first matching row wins. Returns -1 when
    // nothing matches, which callers rule out before clicking.
    static int RowOf(CDeviceSelectView* rows, const std::string& text) {
        for (int i = 0; i < rows->RowCount(); ++i)
            for (const DeviceViewCell& cell : rows->Row(i).cells)
                if (cell.text.contains(QString::fromStdString(text))) return i;
        return -1;
    }
    static void ChooseRow(CDeviceSelectView* rows, int row) {
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->RowRect(row).center());
    }
    // The tests look at the page index straight after this without waiting, so they rely on the
    // scan finishing inside the click.
    void Next() { QTest::mouseClick(Sheet()->Button(CWizardSheet::kNextButton), Qt::LeftButton); }
    // A click on a row's own check box, through the window.
    static void ClickRowBox(CMultipleChoosePartitionListCtrl* list, int row) {
        CExtendListCtrl* grid = list->List();
        // repaint() paints at once, where update() would only queue it, so the check box rectangle
        // is read after a paint.
        grid->viewport()->repaint();
        const QRect box = grid->GetRow(row)->cells[0].subItems[0].checkRect;
        ASSERT_FALSE(box.isEmpty()) << row;
        // The rectangle is in content coordinates, so the scroll offset comes off: a centre at y
        // 250 with the list scrolled by 100 is clicked at viewport y 150.
        const QPoint at = box.center() - QPoint(grid->horizontalScrollBar()->value(), grid->verticalScrollBar()->value());
        QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {}, grid->viewport()->mapTo(grid->window(), at));
    }
    // The row whose candidate starts at the sector.
    static int RowStartingAt(CMultipleChoosePartitionListCtrl* list, u64 sector) {
        for (int i = 0; i < list->GetRowCount(); ++i)
            if (list->Record(i).firstSector == sector) return i;
        return -1;
    }

    static std::unique_ptr<FatTempDir> s_dir;
    static std::unique_ptr<DeletedFileFixture> s_disk;
    static bool s_made;
    NoAppPrompts m_appPrompts;
    ScriptedPrompter m_prompter;
    HeadlessProgressFactory m_progress;
    HeadlessToolDialogs m_tools;
    std::unique_ptr<ImageDiskCatalog> m_catalog;
    std::unique_ptr<CMainFrame> m_frame;
};

std::unique_ptr<FatTempDir> FoundFileSystemsPages::s_dir;
std::unique_ptr<DeletedFileFixture> FoundFileSystemsPages::s_disk;
bool FoundFileSystemsPages::s_made = false;

TEST_F(FoundFileSystemsPages, CompleteRecoveryBuildsTheRowTheUserChecked) {
    Open(/*wholeImages=*/true);
    QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_COMPLETE), Qt::LeftButton);
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_PARTITION);
    CDeviceSelectView* devices = Sheet()->CompletePartitionPage()->View();
    const int image = RowOf(devices, s_disk->image);
    ASSERT_GE(image, 0);
    ChooseRow(devices, image);
    Next();
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    // The scan is over once Next returns, so the main window must accept input again.
    EXPECT_TRUE(m_frame->isEnabled());

    CScanPartitionDeviceSelectPage* page = Page(PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(page->WindowId(), 1307);
    EXPECT_EQ(page->GetHelpContextId(), 50u);
    CMultipleChoosePartitionListCtrl* list = page->PartitionList();
    const int first = RowStartingAt(list, 2048);
    const int second = RowStartingAt(list, 34816);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(list->Limit(), 1);
    ASSERT_EQ(list->GetCheckedCount(), 1) << "only the best candidate is checked";
    // The strict comparison keeps the earliest row on a tie: ranks 5, 9, 9 give row 1.
    int best = 0;
    for (int i = 1; i < list->GetRowCount(); ++i)
        if (list->Record(i).rank > list->Record(best).rank) best = i;
    EXPECT_EQ(list->IsRowChecked(best), 1);
    // Later steps switch to the opposite volume, which only has a meaning if the best row is one
    // of the two real ones.
    ASSERT_TRUE(best == first || best == second);
    // The source above the layout is the image, as big as the file; its checked row has a block.
    CPartitionLayoutFrame* layout = page->Chooser()->LayoutFrame();
    EXPECT_TRUE(layout->Title().contains(QString::fromStdString(s_disk->image))) << layout->Title().toStdString();
    // Sizes here are counted in 512-byte sectors, so SECOND at sector 34816 begins at byte
    // 17,825,792 of the file.
    EXPECT_EQ(layout->View()->DeviceSize(), std::filesystem::file_size(s_disk->image) / 512);
    ASSERT_EQ(layout->View()->RowCount(), 1);
    ASSERT_EQ(layout->View()->Row(0).blocks.size(), 1u);
    EXPECT_EQ(layout->View()->Row(0).blocks[0]->info.firstSector, list->Record(best).firstSector);

    // Settings: the scan page's form.
    const size_t settingsBefore = m_tools.m_settingsForms.size();
    QTest::mouseClick(page->SettingsButton(), Qt::LeftButton);
    // Exactly one form was opened by this click. The check also guarantees that back() has an
    // element to read.
    ASSERT_EQ(m_tools.m_settingsForms.size(), settingsBefore + 1);
    EXPECT_EQ(m_tools.m_settingsForms.back(), 0);

    // The other volume instead.
    const int other = best == first ? second : first;
    // The checked row is cleared first, so the second click never asks for more than the limit of
    // one.
    ClickRowBox(list, best);
    ClickRowBox(list, other);
    ASSERT_EQ(list->GetCheckedCount(), 1);
    ASSERT_EQ(list->IsRowChecked(other), 1);
    ASSERT_EQ(layout->View()->Row(0).blocks.size(), 1u);
    EXPECT_EQ(layout->View()->Row(0).blocks[0]->info.firstSector, list->Record(other).firstSector);
    Next();
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    CFileSystemNode* root = m_frame->View()->Context().FileSelect().GetTree();
    ASSERT_NE(root, nullptr);
    std::vector<std::string> names;
    for (const auto& [path, node] : FilesOf(root)) names.push_back(BaseName(path));
    auto has = [&names](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // FIRST holds the letter, SECOND the wedding photo: only the checked volume's tree is built.
    const bool otherIsFirst = other == first;
    EXPECT_EQ(has("Old scan of a letter.jpg"), otherIsFirst);
    EXPECT_EQ(has("Wedding photo number one.jpg"), !otherIsFirst);
}

TEST_F(FoundFileSystemsPages, PartitionRecoveryWithoutLostPartitionsReachesPageEight) {
    Open(/*wholeImages=*/false);
    QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_PARTITION), Qt::LeftButton);
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_LOST_RECOVERY_DISK);
    CDeviceSelectView* disks = Sheet()->LostDiskPage()->View();
    const int disk = RowOf(disks, s_disk->image);
    ASSERT_GE(disk, 0);
    ChooseRow(disks, disk);
    Next();
    // Both partitions are in the table, so none is lost and the disk is scanned at once.
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_LOST_RECOVERY_SCAN_PARTITION);
    CScanPartitionDeviceSelectPage* page = Page(PAGE_LOST_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(page->WindowId(), 1308);
    EXPECT_EQ(page->GetHelpContextId(), 51u);
    CMultipleChoosePartitionListCtrl* list = page->PartitionList();
    EXPECT_EQ(list->Limit(), 4);
    ASSERT_GE(RowStartingAt(list, 2048), 0);
    ASSERT_GE(RowStartingAt(list, 34816), 0);
    // The rows the scan chose are checked, up to four, each with its block.
    int chosen = 0;
    // Walks in row order with the limit in mind: with six rows at level 1, the first four must be
    // checked and the last two must not.
    for (int i = 0; i < list->GetRowCount(); ++i) {
        const bool preferred = list->Record(i).level == 1;
        if (preferred && chosen < 4) {
            EXPECT_EQ(list->IsRowChecked(i), 1) << i;
            ++chosen;
        } else {
            EXPECT_EQ(list->IsRowChecked(i), 0) << i;
        }
    }
    // Without this, a scan that preferred nothing would pass the loop above with no row checked.
    EXPECT_GE(chosen, 1);
    int blocks = 0;
    CPartitionLayoutView* view = page->Chooser()->LayoutView();
    // Blocks are summed over all layout rows, so the total doesn't depend on how they are spread
    // among them.
    for (int r = 0; r < view->RowCount(); ++r) blocks += static_cast<int>(view->Row(r).blocks.size());
    EXPECT_EQ(blocks, chosen);
    EXPECT_TRUE(page->Chooser()->LayoutFrame()->Title().startsWith(QStringLiteral("Partitions layout on the disk \"")));

    // Settings: the scan page's form here too.
    QTest::mouseClick(page->SettingsButton(), Qt::LeftButton);
    ASSERT_FALSE(m_tools.m_settingsForms.empty());
    EXPECT_EQ(m_tools.m_settingsForms.back(), 0);

    // A right click on a row names it, for a properties menu of its candidate; the menu offers
    // Properties, which shows the candidate's rows. The watcher runs first: the menu may open
    // while the click is still being delivered.
    QStringList menuItems;
    PropertyRows shown;
    // Set while a menu click is pending, so the 10 ms ticks in between don't queue a second one.
    bool clicking = false;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Used when Qt reports no active popup; the first visible top-level menu is taken.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (menu == nullptr && w->isVisible()) menu = qobject_cast<QMenu*>(w);
        if (menu != nullptr) {
            if (clicking) return;
            clicking = true;
            menuItems.clear();
            for (QAction* a : menu->actions()) menuItems << a->text();
            // Clicked from a timer of its own: the dialog it opens waits in a nested loop.
            QTimer::singleShot(0, menu, [&, menu] {
                clicking = false;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
            });
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CScanPartitionPropertiesDlg*>(w);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            // The rows are copied before OK is pressed, since the dialog may be gone afterwards.
            shown = dialog->ShownRows();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }
    });
    watcher.start();
    // Attached before the click so that the signal can't be missed.
    QSignalSpy asked(page, &CScanPartitionDeviceSelectPage::PartitionPropertiesRequested);
    CExtendListCtrl* names = list->List();
    // Only y is corrected for scrolling; x is 120 pixels from the viewport's left edge.
    const QPoint onName(120, names->RowRect(*names->GetRow(0)).center().y() - names->verticalScrollBar()->value());
    QTest::mouseClick(names->window()->windowHandle(), Qt::RightButton, {}, names->viewport()->mapTo(names->window(), onName));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toInt(), 0);
    // Waiting here runs the event loop, which lets the watcher tick. Filled rows show that both
    // the menu and the dialog were handled.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 10000);
    watcher.stop();
    EXPECT_EQ(menuItems, QStringList{QStringLiteral("Properties")});
    EXPECT_EQ(shown, BuildCandidatePropertyRows(list->GetPartitionInfo(0)));

    // An option box writes its choice into the candidate.
    for (int i = 0; i < list->GetRowCount(); ++i) {
        auto* c = list->GetPartitionInfo(i);
        // The kind is tested before the cast below, and rows without options have no box to click.
        if (c == nullptr || c->GetKind() != SPI_KIND_FAT || list->Record(i).options.empty()) continue;
        auto* fat = static_cast<CFATSearchedPartitionInfo*>(c);
        CExtendListCtrl* grid = list->List();
        grid->viewport()->repaint();
        // A reference to the live item, so its state can be read again after the click; the old
        // state is copied for comparison.
        ExtendListSubItem& box = grid->GetRow(i)->cells[3].subItems[0];
        const bool was = box.checked;
        const u32 before = fat->m_dwEvidenceFlags;
        const QPoint at = box.checkRect.center() - QPoint(grid->horizontalScrollBar()->value(), grid->verticalScrollBar()->value());
        QTest::mouseClick(grid->window()->windowHandle(), Qt::LeftButton, {}, grid->viewport()->mapTo(grid->window(), at));
        EXPECT_NE(box.checked, was);
        // Any change in the flags counts, as the test doesn't tie the box to a particular bit.
        EXPECT_NE(fat->m_dwEvidenceFlags, before) << i;
        break;
    }
}

}  // namespace
