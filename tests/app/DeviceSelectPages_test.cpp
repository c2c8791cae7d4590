/*
 * Drives the wizard's device pages offscreen through a real main frame, with the dialogs, prompts
 * and pop-up menus replaced by scripted ones. A test builds a Window, moves to a page, clicks at
 * the place where a row or button is drawn, and then reads what the menu runner, the prompter or
 * the tool dialogs recorded. The FAT32 volume is made once for the suite and shared through static
 * members, while windows and menu answers belong to a single test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/AppPrompter.h"
#include "app/ChildView.h"
#include "app/DeviceSelectPage.h"
#include "app/MainFrame.h"
#include "app/RecoveryModeSelectPage.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/WizardContext.h"
#include "storage/BlockCodec.h"
#include "storage/CompressController.h"
#include "storage/ImageFileDevice.h"
#include "scan/LostPartitionSearch.h"
#include "tests/controllers/VolumeFixtures.h"
#include "ui/controls/PropertiesDlg.h"

class CQMTApp;
CQMTApp& TestApp();

namespace {

// Answers the frame's own questions with Yes and drops its warnings, so that no real message box
// can stop a test that has nobody to close it.
class NoAppPrompts : public IAppPrompter {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    void Warn(QWidget*, const QString&, const QString&) override {}
};

// What a pop-up menu offered, and the item the user picks (by its text; none when empty).
struct MenuAnswer {
    QStringList items;  // "text" or "text (grey)"
    QString pick;
    // Takes the place of showing the menu: it records the entries and returns the chosen action at
    // once, where a real pop-up would wait for the user. The lambda keeps a pointer to this
    // object, so the MenuAnswer has to be alive whenever a page opens a menu through it.
    CDeviceSelectPage::MenuRunner Runner() {
        return [this](QMenu& menu) -> QAction* {
            // Cleared for each menu, so a test sees the entries of the last one alone.
            items.clear();
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                items << (a->isEnabled() ? a->text() : a->text() + QStringLiteral(" (grey)"));
                if (a->text() == pick) chosen = a;
            }
            // Null is what a dismissed menu gives, and it also results when the picked text is not
            // on offer.
            return chosen;
        };
    }
};

// The frame is declared last and so destroyed first: it is handed the addresses of the prompter,
// progress factory, tools and catalog, which must outlive it.
struct Window {
    NoAppPrompts appPrompts;
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    ImageDiskCatalog catalog;
    CMainFrame frame;
    explicit Window(std::vector<std::string> images = {}) : catalog(std::move(images)), frame(appPrompts) {
        frame.View()->UseServices({&prompter, &progress, &tools, &catalog});
        frame.show();
        // Clicks are aimed at row rectangles and widget positions, so the window has to be up
        // before a test sends the first one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    CWizardSheet* Sheet() const { return frame.View()->Sheet(); }
    // The cast is unchecked. Page 0 is the mode page, so the index must be that of a device page,
    // 1 to 4 in these tests.
    CDeviceSelectPage* DevicePage(int index) const { return static_cast<CDeviceSelectPage*>(Sheet()->Page(index)); }
    void Select(int page, int row) const {
        // The row must exist, because the click goes to the centre of its rectangle in viewport
        // coordinates.
        CDeviceSelectView* view = DevicePage(page)->View();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->RowRect(row).center());
    }
    void RightClick(int page, int row) const {
        CDeviceSelectView* view = DevicePage(page)->View();
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->RowRect(row).center());
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, view->RowRect(row).center());
    }
};

// Shares one FAT32 volume among the tests, as making it takes external work, and skips them when
// it could not be made.
class DeviceSelectPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<FatTempDir>();
        s_fat = std::make_unique<DeletedFileFixture>();
        s_made = MakeFat32DeletedFiles(*s_dir, s_fat.get());
    }
    static void TearDownTestSuite() {
        // Released in the reverse order of making: the fixture describes a volume that lies in the
        // folder s_dir holds.
        s_fat.reset();
        s_dir.reset();
    }
    void SetUp() override {
        // Widgets need the application object, so it is reached for before any Window is built.
        TestApp();
        if (!s_made) GTEST_SKIP() << "the FAT32 volume could not be made here";
    }
    static std::unique_ptr<FatTempDir> s_dir;
    static std::unique_ptr<DeletedFileFixture> s_fat;
    static bool s_made;
};
std::unique_ptr<FatTempDir> DeviceSelectPages::s_dir;
std::unique_ptr<DeletedFileFixture> DeviceSelectPages::s_fat;
bool DeviceSelectPages::s_made = false;

TEST_F(DeviceSelectPages, HeadersButtonsAndColumns) {
    Window w;
    struct Case {
        int page;
        const char* column;
        bool imageButtonEnabled;
    } cases[] = {{1, " Partition", false}, {2, " Partition", true}, {3, " Disk", true}, {4, " Partition", false}};
    for (const Case& c : cases) {
        // The page is shown before it is measured, so the positions are those of a page in use.
        w.Sheet()->ShowPage(c.page);
        CDeviceSelectPage* page = w.DevicePage(c.page);
        EXPECT_EQ(page->Picker()->ColumnCaption(0), QString::fromLatin1(c.column)) << c.page;
        // The picker's rectangle works out to 662 by 301 pixels at (49, 64), the same on the four
        // pages.
        EXPECT_EQ(page->Picker()->geometry(), QRect(49, 64, 760 - 98, 496 - 125 - 70)) << c.page;
        // A missing button and a disabled one both count as false, so pages 1 and 4 pass either
        // way.
        auto* image = page->findChild<CButtonPlus*>(QStringLiteral("ImageButton"));
        EXPECT_EQ(image != nullptr && image->isEnabled(), c.imageButtonEnabled) << c.page;
        EXPECT_EQ(page->findChild<CButtonPlus*>(QStringLiteral("SettingsButton"))->pos(), QPoint(40, 0)) << c.page;
    }
    EXPECT_EQ(w.Sheet()->CompletePartitionPage()->RefreshButton()->pos(), QPoint(156, 0));
    EXPECT_EQ(w.Sheet()->CompletePartitionPage()->ImageButton()->pos(), QPoint(272, 0));
    EXPECT_EQ(w.Sheet()->LostPartitionPage()->FullScanBox()->geometry(), QRect(224, 12, 12, 12));
    // The settings buttons open the device pages' form of the settings.
    QTest::mouseClick(w.Sheet()->DeletePartitionPage()->SettingsButton(), Qt::LeftButton);
    QTest::mouseClick(w.Sheet()->LostPartitionPage()->SettingsButton(), Qt::LeftButton);
    // One form for each of the two clicks, which shows that both pages reach the same tool dialog.
    EXPECT_EQ(w.tools.m_settingsForms.size(), 2u);
}

TEST_F(DeviceSelectPages, ImageMenuGreyingAndRowMenus) {
    Window w({s_fat->image});
    // Goes through the mode button rather than ShowPage, so that the page is entered and filled
    // the way a user would do it.
    QTest::mouseClick(w.Sheet()->ModePage()->ModeButton(RECOVERY_MODE_COMPLETE), Qt::LeftButton);
    ASSERT_EQ(w.Sheet()->GetCurrentPageIndex(), 2);
    CCompleteRecoveryPartitionDeviceSelectPage* page = w.Sheet()->CompletePartitionPage();
    ASSERT_GE(page->View()->RowCount(), 1);
    MenuAnswer answer;
    page->SetMenuRunner(answer.Runner());

    // No row: only OpenDiskImage.
    EXPECT_EQ(page->BuildImageMenu()->actions().size(), 3);
    QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
    EXPECT_EQ(answer.items, QStringList({"DiskImage (grey)", "OpenDiskImage", "DeleteImage (grey)"}));
    // A volume row: DiskImage and OpenDiskImage.
    w.Select(2, 0);
    QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
    EXPECT_EQ(answer.items, QStringList({"DiskImage", "OpenDiskImage", "DeleteImage (grey)"}));
    // Its row menu: Recover, which is Next.
    w.RightClick(2, 0);
    EXPECT_EQ(answer.items, QStringList({"Recover"}));
    // A row without an item (the saved recovery's row) counts as no row for the image menu, and
    // its row menu offers Continue and Remove; Remove takes the row away.
    page->GetDeviceView()->AddItem({5, "Previous Recovery...", 0, "", nullptr});
    // The added row is the last one. With one catalog row its index is 1 and the count 2, and
    // after Remove the count is 1 again, equal to the index.
    const int previous = page->View()->RowCount() - 1;
    w.Select(2, previous);
    QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
    EXPECT_EQ(answer.items, QStringList({"DiskImage (grey)", "OpenDiskImage", "DeleteImage (grey)"}));
    answer.pick = QStringLiteral("Remove");
    w.RightClick(2, previous);
    EXPECT_EQ(answer.items, QStringList({"Continue", "Remove"}));
    EXPECT_EQ(page->View()->RowCount(), previous);

    // Page 1's row menu: Recover; nothing chosen does nothing.
    answer.pick.clear();
    w.Sheet()->ShowPage(1);
    w.Sheet()->DeletePartitionPage()->SetMenuRunner(answer.Runner());
    // The item only has to be non-null here, unlike the saved recovery's row above; the menu is
    // dismissed, so nothing is started from it.
    w.Sheet()->DeletePartitionPage()->GetDeviceView()->AddItem({2, "x", 8, "", &answer});
    w.RightClick(1, 0);
    EXPECT_EQ(answer.items, QStringList({"Recover"}));
    EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), 1);
    // Page 4's row menu: string 189.
    EXPECT_EQ(w.Sheet()->LostPartitionPage()->BuildRowMenu()->actions().at(0)->text(), QStringLiteral("Recover"));
}

// An image row, opened through the image menu from a sliced image of the FAT32 volume: its image
// menu greys DiskImage and offers DeleteImage, its row menu adds Remove, and DeleteImage takes
// the row away. On both pages with an image menu.
TEST_F(DeviceSelectPages, ImageRowMenus) {
    FatTempDir dir;
    const std::string index = dir.File("card.vmk");
    {
        // The braces end the source device and the writer before the page opens the finished
        // image.
        CImageFileDevice source(s_fat->image.c_str());
        ASSERT_TRUE(source.IsOpen());
        CCompressController writer;
        writer.SetSource(&source, "Camera card", 0, source.GetSectorCount(), 255);
        ASSERT_TRUE(writer.SetImagePath(index.c_str()));
        writer.SetCompressionMethod(COMPRESSION_ZLIB);
        writer.SetCompressionLevel(5);
        writer.SetSliceSize(1310720);
        ICompressCallBack quiet;
        // A result of 1 is a completed write. The remaining steps need the image, hence an
        // assertion that ends the test.
        ASSERT_EQ(writer.WriteImage(&quiet), 1);
    }
    Window w({s_fat->image});
    for (const int mode : {RECOVERY_MODE_COMPLETE, RECOVERY_MODE_PARTITION}) {
        SCOPED_TRACE(mode);
        // The mode buttons are on page 0, and the second pass starts from the page where the first
        // one ended.
        w.Sheet()->ShowPage(0);
        QTest::mouseClick(w.Sheet()->ModePage()->ModeButton(mode), Qt::LeftButton);
        const int pageIndex = w.Sheet()->GetCurrentPageIndex();
        // The cast on the next line relies on this: pages 2 and 3 are the ones with an image menu.
        ASSERT_TRUE(pageIndex == 2 || pageIndex == 3) << pageIndex;
        auto* page = static_cast<CImageDeviceSelectPage*>(w.DevicePage(pageIndex));
        MenuAnswer answer;
        page->SetMenuRunner(answer.Runner());
        const int rows = page->View()->RowCount();

        // Supplies the path that the open-image dialog would have returned.
        w.tools.m_openImagePath = index;
        answer.pick = QStringLiteral("OpenDiskImage");
        QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
        ASSERT_EQ(page->View()->RowCount(), rows + 1);
        // A new row goes to the end, so the count from before is its index: 1 row before, index 1
        // after.
        const int imageRow = rows;
        bool named = false;
        for (const DeviceViewCell& cell : page->View()->Row(imageRow).cells)
            named = named || cell.text.contains(QStringLiteral("Camera card")) || cell.text.contains(QString::fromStdString(index));
        EXPECT_TRUE(named);

        // With nothing to pick, the next two menus are recorded and then dismissed.
        answer.pick.clear();
        w.Select(pageIndex, imageRow);
        QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
        EXPECT_EQ(answer.items, QStringList({"DiskImage (grey)", "OpenDiskImage", "DeleteImage"}));
        w.RightClick(pageIndex, imageRow);
        // Only the last entry is fixed; the ones before it may differ between the two pages.
        ASSERT_GE(answer.items.size(), 2);
        EXPECT_EQ(answer.items.back(), QStringLiteral("Remove"));

        // Opening the same image again is refused; the row stays single.
        answer.pick = QStringLiteral("OpenDiskImage");
        // Drops earlier boxes, so the single one counted below belongs to the refusal.
        w.prompter.Clear();
        QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
        EXPECT_EQ(page->View()->RowCount(), rows + 1);
        ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
        EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "This image file is open!");

        // DeleteImage acts on the selected row and is grey unless that is an image row, so the row
        // is selected again first.
        w.Select(pageIndex, imageRow);
        answer.pick = QStringLiteral("DeleteImage");
        QTest::mouseClick(page->ImageButton(), Qt::LeftButton);
        EXPECT_EQ(page->View()->RowCount(), rows);
        w.tools.m_openImagePath.clear();
    }
}

// Page 4's row menu offers Properties, which shows where the found partition lies.
TEST_F(DeviceSelectPages, AFoundPartitionsPropertiesShowWhereItLies) {
    Window w;
    w.Sheet()->ShowPage(4);
    CLostRecoveryPartitionDeviceSelectPage* page = w.Sheet()->LostPartitionPage();
    MenuAnswer answer;
    answer.pick = QStringLiteral("Properties");
    page->SetMenuRunner(answer.Runner());
    LostPartitionRecord found;
    found.firstSector = 2048;
    // The sum is 4294967303; a count cut to 32 bits would show as 7.
    found.sectorCount = (1ULL << 32) + 7;  // past what 32 bits hold
    found.fileSystemType = FS_NTFS;
    page->GetDeviceView()->AddItem({3, "DATA-NTFS", found.sectorCount, "", &found});
    PropertyRows shown;
    QString title;
    QTimer watch;
    // The properties dialog runs its own event loop and holds up the right click below. The timer
    // keeps firing inside that loop, so it can read the dialog and then accept it, which lets the
    // click return.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CScanPartitionPropertiesDlg*>(widget);
            // Other top-level widgets, the main frame among them, are passed over, and so is a
            // dialog that is not showing.
            if (dialog == nullptr || !dialog->isVisible()) continue;
            shown = dialog->ShownRows();
            title = dialog->windowTitle();
            dialog->accept();
        }
    });
    watch.start(5);
    w.Select(4, 0);
    w.RightClick(4, 0);
    EXPECT_EQ(answer.items, QStringList({"Recover", "Properties"}));
    EXPECT_EQ(title, "Scan Partition Properties");
    EXPECT_EQ(shown, (PropertyRows{{"Total Sector", "4294967303"}, {"Start Sector", "2048"}}));
    EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), 4);
    // The row points at a record on this function's stack, which is destroyed before the window,
    // so the row has to go first.
    page->GetDeviceView()->DeleteAllItems();
}

TEST_F(DeviceSelectPages, FullScanBoxIsThePagesToCheckAndClear) {
    Window w;
    w.Sheet()->ShowPage(4);
    CLostRecoveryPartitionDeviceSelectPage* page = w.Sheet()->LostPartitionPage();
    CLostRecoveryPartitionDeviceSelectController& controller = w.frame.View()->Context().LostRecoveryPartition();
    // Only the two addresses matter, as distinct non-null items; the values are not read.
    int rows[2];
    page->GetDeviceView()->AddItem({2, "Lost partition 1", 100, "", &rows[0]});
    page->GetDeviceView()->AddItem({2, "Lost partition 2", 100, "", &rows[1]});
    w.Select(4, 0);
    ASSERT_EQ(page->View()->GetSelectedIndex(), 0);

    QTest::mouseClick(page->FullScanBox(), Qt::LeftButton);
    EXPECT_TRUE(page->FullScanBox()->isChecked());
    EXPECT_TRUE(controller.IsFullScan());
    EXPECT_EQ(page->View()->GetSelectedIndex(), -1);  // the whole disk, not the partition
    QTest::mouseClick(page->FullScanBox(), Qt::LeftButton);
    EXPECT_FALSE(page->FullScanBox()->isChecked());
    EXPECT_FALSE(controller.IsFullScan());
    // Checked again, then a partition is chosen: the box clears.
    QTest::mouseClick(page->FullScanBox(), Qt::LeftButton);
    ASSERT_TRUE(controller.IsFullScan());
    // Choosing a partition contradicts scanning the whole disk, so the box and the controller's
    // flag must both follow the selection.
    w.Select(4, 1);
    EXPECT_FALSE(page->FullScanBox()->isChecked());
    EXPECT_FALSE(controller.IsFullScan());
    // The controller unticks it when the page is left.
    QTest::mouseClick(page->FullScanBox(), Qt::LeftButton);
    page->SetFullScanBox(false);
    EXPECT_FALSE(page->FullScanBox()->isChecked());
    // The click starts from the state that SetFullScanBox left, so it ticks the box rather than
    // clearing it a second time.
    QTest::mouseClick(page->FullScanBox(), Qt::LeftButton);
    EXPECT_TRUE(page->FullScanBox()->isChecked());
}

TEST_F(DeviceSelectPages, CtrlOIsAnsweredOnlyOnTheCompleteRecoveryPage) {
    Window w;
    // The shortcut is meant for the active window, so the test waits for activation before it
    // sends keys.
    w.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.frame));
    for (int page = 0; page < kWizardPageCount; ++page) {
        w.Sheet()->ShowPage(page);
        // The counter runs on over the pages, so each page is judged by the difference: 1 on page
        // 2 and 0 on the others.
        const int before = w.tools.m_rawImageChoices;
        QTest::keyClick(&w.frame, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(w.tools.m_rawImageChoices - before, page == 2 ? 1 : 0) << page;
        EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), page);
    }
}

}  // namespace
