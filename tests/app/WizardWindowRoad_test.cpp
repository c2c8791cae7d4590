// Deleted-file recovery through the real window, offscreen: the mode button, the device page
// listing two image files, Next, and the found-files page holding the deleted files. The wizard
// runs on the program's own dialogs: the build dialog, its "Abort Building?" question, the
// check-box prompt and the Home question are real widgets, answered by clicking their buttons.
// Every Qt warning fails the test (a widget touched from the build's worker makes Qt warn).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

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
#include "app/dialogs/ProgressDialogs.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "platform/Log.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/DriverRun.h"
#include "tests/support/TreeFiles.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DisplayFormat.h"

class CQMTApp;
CQMTApp& TestApp();

namespace {

class NoAppPrompts : public IAppPrompter {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    void Warn(QWidget*, const QString&, const QString&) override {}
};

void FailOnWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    ADD_FAILURE() << "Qt warned: " << message.toStdString();
}

// Holds the reads of every thread but the one that made it until the test opens it.
class ReadGate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A volume device whose worker reads wait at the gate; it owns the device it wraps.
class GatedDevice : public IStorageDevice {
public:
    GatedDevice(IStorageDevice* inner, ReadGate* gate) : m_inner(inner), m_gate(gate), m_owner(std::this_thread::get_id()) {}
    ~GatedDevice() override { delete m_inner; }
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        if (std::this_thread::get_id() != m_owner) m_gate->Wait();
        return m_inner->ReadSectors(buffer, first, count);
    }
    u64 GetSectorCount() override { return m_inner->GetSectorCount(); }
    BOOL Open() override { return m_inner->Open(); }
    BOOL Close() override { return m_inner->Close(); }

private:
    IStorageDevice* m_inner;
    ReadGate* m_gate;
    std::thread::id m_owner;
};

// The image catalog with every volume behind the gate, so a build is still running when the
// test presses Cancel.
class GatedImageCatalog : public IDeviceCatalog {
public:
    GatedImageCatalog(std::vector<std::string> images, ReadGate* gate) : m_inner(std::move(images)), m_gate(gate) {}
    void CollectDiskDevices(DiskDeviceList& disks) override { m_inner.CollectDiskDevices(disks); }
    void CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) override {
        const size_t before = volumes.size();
        m_inner.CollectVolumes(disks, volumes);
        for (size_t i = before; i < volumes.size(); ++i)
            if (volumes[i].device != nullptr) volumes[i].device = new GatedDevice(volumes[i].device, m_gate);
    }
    bool IsVolumeAccessible(const PartitionDeviceRecord& record) override { return m_inner.IsVolumeAccessible(record); }
    std::string DiskRowName(IStorageDevice* disk) override { return m_inner.DiskRowName(disk); }
    u32 DiskHeadCount(IStorageDevice* disk) override { return m_inner.DiskHeadCount(disk); }
    bool IsUsbDisk(IStorageDevice* disk) override { return m_inner.IsUsbDisk(disk); }

private:
    ImageDiskCatalog m_inner;
    ReadGate* m_gate;
};

// The build dialog that is showing, if any.
CBuildDirectoryDlg* ShownBuildDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CBuildDirectoryDlg*>(w); d != nullptr && d->isVisible()) return d;
    return nullptr;
}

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
        m_previousHandler = qInstallMessageHandler(FailOnWarnings);
        m_catalog = std::make_unique<GatedImageCatalog>(std::vector<std::string>{s_fat->image, s_ntfs->image}, &m_gate);
        m_frame = std::make_unique<CMainFrame>(m_appPrompts);
        // No prompter and no progress factory: the window's own, the real dialogs.
        m_frame->View()->UseServices({nullptr, nullptr, &m_tools, m_catalog.get()});
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void TearDown() override {
        m_gate.Open();
        m_frame.reset();
        if (s_made) qInstallMessageHandler(m_previousHandler);
    }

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
    QtMessageHandler m_previousHandler = nullptr;
    ReadGate m_gate;
    NoAppPrompts m_appPrompts;
    HeadlessToolDialogs m_tools;
    std::unique_ptr<GatedImageCatalog> m_catalog;
    std::unique_ptr<CMainFrame> m_frame;
};

std::unique_ptr<FatTempDir> WizardWindowRoad::s_dir;
std::unique_ptr<DeletedFileFixture> WizardWindowRoad::s_fat;
std::unique_ptr<DeletedFileFixture> WizardWindowRoad::s_ntfs;
bool WizardWindowRoad::s_made = false;

TEST_F(WizardWindowRoad, DeletedFilesOfTheChosenVolumeReachTheFoundFilesPage) {
    m_gate.Open();
    QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_DELETED), Qt::LeftButton);
    ASSERT_EQ(Sheet()->GetCurrentPageIndex(), 1);
    // Each image is listed by its path, with its size.
    for (const DeletedFileFixture* image : {s_fat.get(), s_ntfs.get()}) {
        const int row = RowOf(image->image);
        ASSERT_GE(row, 0) << image->image;
        const u64 sectors = static_cast<u64>(std::filesystem::file_size(image->image)) / 512;
        EXPECT_EQ(DeviceRows()->Row(row).cells[1].text, FormatSectorSize(sectors)) << image->image;
    }
    // The build dialog shows over the disabled main window while the tree is built.
    bool buildDialogSeen = false, mainDisabledMeanwhile = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (ShownBuildDialog() != nullptr) {
            buildDialogSeen = true;
            mainDisabledMeanwhile = mainDisabledMeanwhile || !m_frame->isEnabled();
        }
    });
    watch.start(1);
    {
        BoxAnswerer answers({});
        SelectFatRowAndClickNext();
        ASSERT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
        // The check-box prompt was shown once, as the real dialog, and closed with OK.
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_TRUE(answers.seen[0].checkboxPrompt);
        EXPECT_EQ(answers.seen[0].caption, "SV");
        EXPECT_EQ(answers.Boxes(), 0u);
    }
    watch.stop();
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_EQ(ShownBuildDialog(), nullptr);
    // A build this small may end before the watch first looks; when it was seen, the main window
    // was disabled under it.
    if (buildDialogSeen) {
        EXPECT_TRUE(mainDisabledMeanwhile);
    }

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
    {
        BoxAnswerer answers({QMessageBox::No});
        QTest::mouseClick(Sheet()->Button(CWizardSheet::kHomeButton), Qt::LeftButton);
        EXPECT_EQ(answers.Boxes(), 1u);
        EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    }
    {
        BoxAnswerer answers({QMessageBox::Yes});
        QTest::mouseClick(Sheet()->Button(CWizardSheet::kHomeButton), Qt::LeftButton);
        EXPECT_EQ(answers.Boxes(), 1u);
        EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_RECOVERY_MODE_SELECT);
    }
}

TEST_F(WizardWindowRoad, ADoubleClickActsAsNext) {
    m_gate.Open();
    QTest::mouseClick(Sheet()->ModePage()->ModeButton(RECOVERY_MODE_DELETED), Qt::LeftButton);
    const int fat = RowOf(s_fat->image);
    ASSERT_GE(fat, 0);
    const QPoint at = DeviceRows()->RowRect(fat).center();
    QTest::mouseClick(DeviceRows()->viewport(), Qt::LeftButton, {}, at);
    BoxAnswerer answers({});
    QTest::mouseDClick(DeviceRows()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_NE(m_frame->View()->Context().FileSelect().GetTree(), nullptr);
}

// Cancel on the real build dialog while its worker waits for its first read: "Abort Building?"
// answered No changes nothing, Yes cancels. The wizard stays on the device page with the main
// window enabled again and "User abort." in the log.
TEST_F(WizardWindowRoad, CancelledBuildStaysOnTheDevicePage) {
    BoxAnswerer answers({QMessageBox::No, QMessageBox::Yes});
    bool clicked = false, dialogUsable = false, mainDisabled = false, stillRunningAfterNo = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CBuildDirectoryDlg* dialog = ShownBuildDialog();
        if (clicked || dialog == nullptr) return;
        clicked = true;
        dialogUsable = dialog->isEnabled() && dialog->CancelButton()->isEnabled();
        mainDisabled = !m_frame->isEnabled();
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);  // No: returns once answered
        stillRunningAfterNo = !dialog->Cancelled() && dialog->CancelButton()->isEnabled();
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);  // Yes
        m_gate.Open();
    });
    watch.start(1);
    StartLogCapture();
    SelectFatRowAndClickNext();
    const std::vector<std::string> log = StopLogCapture();
    watch.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(dialogUsable);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(stillRunningAfterNo);
    ASSERT_EQ(answers.Boxes(), 2u);
    EXPECT_EQ(answers.seen[0].text, "Abort Building?");
    EXPECT_EQ(answers.seen[1].text, "Abort Building?");
    // No check-box prompt after a cancelled build.
    EXPECT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(Sheet()->GetCurrentPageIndex(), PAGE_DELETE_RECOVERY_PARTITION);
    EXPECT_EQ(m_frame->View()->Context().FileSelect().GetTree(), nullptr);
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_EQ(ShownBuildDialog(), nullptr);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("User abort.") != std::string::npos; }),
              log.end());
}

}  // namespace
