// Deleted-file recovery through the real window, offscreen: the mode button, the device page
// listing two image files, Next, and the found-files page holding the deleted files. The progress
// dialog and the check-box prompt are the headless ones the driver uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <regex>

#include "app/AppPrompter.h"
#include "app/ChildView.h"
#include "app/DeviceSelectPage.h"
#include "app/MainFrame.h"
#include "app/RecoveryModeSelectPage.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/WizardContext.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "platform/Log.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/support/DriverRun.h"
#include "tests/support/TreeFiles.h"
#include "ui/controls/DisplayFormat.h"

class CQMTApp;
CQMTApp& TestApp();

namespace {

class NoAppPrompts : public IAppPrompter {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    void Warn(QWidget*, const QString&, const QString&) override {}
};

class WizardWindowRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<FatTempDir>();
        s_fat = std::make_unique<DeletedFileFixture>();
        s_ntfs = std::make_unique<DeletedFileFixture>();
        s_made = MakeFat32DeletedFiles(*s_dir, s_fat.get()) && MakeNtfsDeletedFiles(*s_dir, s_ntfs.get());
    }
    static void TearDownTestSuite() {
        s_fat.reset();
        s_ntfs.reset();
        s_dir.reset();
    }
    void SetUp() override {
        TestApp();
        if (!s_made) GTEST_SKIP() << "the FAT32 or NTFS volume could not be made here";
        m_catalog = std::make_unique<ImageDiskCatalog>(std::vector<std::string>{s_fat->image, s_ntfs->image});
        m_frame = std::make_unique<CMainFrame>(m_appPrompts);
        m_frame->View()->UseServices({&m_prompter, &m_progress, &m_tools, m_catalog.get()});
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void TearDown() override { m_frame.reset(); }

    CWizardSheet* Sheet() const { return m_frame->View()->Sheet(); }
    CDeviceSelectView* DeviceRows() const { return Sheet()->DeletePartitionPage()->View(); }
    int RowOf(const std::string& image) const {
        for (int i = 0; i < DeviceRows()->RowCount(); ++i) {
            const DeviceViewRow& row = DeviceRows()->Row(i);
            for (const DeviceViewCell& cell : row.cells)
                if (cell.text.contains(QString::fromStdString(image))) return i;
        }
        return -1;
    }
    void SelectFatRowAndClickNext() {
        QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_DELETED), Qt::LeftButton);
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), 1);
        const int fat = RowOf(s_fat->image);
        ASSERT_GE(fat, 0);
        QTest::mouseClick(DeviceRows()->viewport(), Qt::LeftButton, {}, DeviceRows()->RowRect(fat).center());
        ASSERT_EQ(DeviceRows()->GetSelectedIndex(), fat);
        QTest::mouseClick(Sheet()->Button(CWizardSheet::kNextButton), Qt::LeftButton);
    }

    static std::unique_ptr<FatTempDir> s_dir;
    static std::unique_ptr<DeletedFileFixture> s_fat;
    static std::unique_ptr<DeletedFileFixture> s_ntfs;
    static bool s_made;
    NoAppPrompts m_appPrompts;
    ScriptedPrompter m_prompter;
    HeadlessProgressFactory m_progress;
    HeadlessToolDialogs m_tools;
    std::unique_ptr<ImageDiskCatalog> m_catalog;
    std::unique_ptr<CMainFrame> m_frame;
};

std::unique_ptr<FatTempDir> WizardWindowRoad::s_dir;
std::unique_ptr<DeletedFileFixture> WizardWindowRoad::s_fat;
std::unique_ptr<DeletedFileFixture> WizardWindowRoad::s_ntfs;
bool WizardWindowRoad::s_made = false;

TEST_F(WizardWindowRoad, DeletedFilesOfTheChosenVolumeReachTheFoundFilesPage) {
    QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_DELETED), Qt::LeftButton);
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), 1);
    // Each image is listed by its path, with its size.
    for (const DeletedFileFixture* image : {s_fat.get(), s_ntfs.get()}) {
        const int row = RowOf(image->image);
        ASSERT_GE(row, 0) << image->image;
        const u64 sectors = static_cast<u64>(std::filesystem::file_size(image->image)) / 512;
        EXPECT_EQ(DeviceRows()->Row(row).cells[1].text, FormatSectorSize(sectors)) << image->image;
    }
    m_prompter.Clear();
    SelectFatRowAndClickNext();
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_TRUE(m_frame->isEnabled());
    // The check-box prompt was shown once and answered.
    EXPECT_EQ(std::count_if(m_prompter.ShownBoxes().begin(), m_prompter.ShownBoxes().end(),
                            [](const ScriptedPrompter::Shown& s) { return s.checkboxPrompt; }),
              1);

    CFileSystemNode* tree = m_frame->View()->Context().FileSelect().GetTree();
    ASSERT_NE(tree, nullptr);
    std::map<std::string, u64> found;
    for (const auto& [path, node] : FilesOf(tree)) found[BaseName(path)] = node->m_pProperties != nullptr ? node->m_pProperties->GetSize() : 0;
    std::map<std::string, u64> expected;
    u64 bytes = 0;
    for (const auto& [path, content] : s_fat->deleted) {
        expected[BaseName(path)] = content.size();
        bytes += content.size();
    }
    EXPECT_EQ(found, expected);

    // The driver's road over the same image counts the same files and bytes.
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) == 0) {
        FatTempDir out;
        int rc = -1;
        const std::string line =
            LastLineOf(RunDriver("'" + driver + "' deleted '" + s_fat->image + "' '" + out.File("out") + "'", &rc));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(files (\d+) bytes (\d+))"))) << line;
        EXPECT_EQ(m[1], std::to_string(found.size()));
        EXPECT_EQ(m[2], std::to_string(bytes));
    }

    // Home from the found-files page: No stays, Yes goes back to the mode page.
    m_prompter.QueueAnswer(PROMPT_ANSWER_NO);
    QTest::mouseClick(Sheet()->Button(CWizardSheet::kHomeButton), Qt::LeftButton);
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    m_prompter.QueueAnswer(PROMPT_ANSWER_YES);
    QTest::mouseClick(Sheet()->Button(CWizardSheet::kHomeButton), Qt::LeftButton);
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_RECOVERY_MODE_SELECT);
}

TEST_F(WizardWindowRoad, ADoubleClickActsAsNext) {
    QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_DELETED), Qt::LeftButton);
    const int fat = RowOf(s_fat->image);
    ASSERT_GE(fat, 0);
    const QPoint at = DeviceRows()->RowRect(fat).center();
    QTest::mouseClick(DeviceRows()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(DeviceRows()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_NE(m_frame->View()->Context().FileSelect().GetTree(), nullptr);
}

TEST_F(WizardWindowRoad, CancelledBuildStaysOnTheDevicePage) {
    m_progress.m_cancelNextAtCall = 1;
    StartLogCapture();
    SelectFatRowAndClickNext();
    const std::vector<std::string> log = StopLogCapture();
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_DELETE_RECOVERY_PARTITION);
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("User abort.") != std::string::npos; }),
              log.end());
}

}  // namespace
