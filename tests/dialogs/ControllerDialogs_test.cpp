// The window dialogs behind the real controllers: the deleted-file controller's FAT32 build runs
// under the window build dialog over a main window the sheet disables, and a confirmed Cancel
// leaves no tree and the main window enabled again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/RecoveryStates.h"
#include "app/controllers/WizardContext.h"
#include "app/dialogs/ProgressDialogs.h"
#include "app/dialogs/QtProgressFactory.h"
#include "app/dialogs/WizardPrompter.h"
#include "filesystems/FileNode.h"
#include "state/RSDataFile.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/controllers/WizardFixture.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The headless sheet, with a real main window that it disables and enables.
class WindowedSheet : public HeadlessSheet {
public:
    QWidget window;
    WindowedSheet() {
        window.setObjectName(QStringLiteral("MainFrame"));
        window.resize(800, 600);
        window.show();
    }
    void EnableMainWindow(bool enable) override {
        HeadlessSheet::EnableMainWindow(enable);
        window.setEnabled(DisabledDepth() == 0);
    }
};

CBuildDirectoryDlg* ShownBuildDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CBuildDirectoryDlg*>(w); d != nullptr && d->isVisible()) return d;
    return nullptr;
}

const GUID kStepSection{0x5A1E57A7, 0x1234, 0x4321, {9, 8, 7, 6, 5, 4, 3, 2}};

// A step of a hand-made complete-recovery chain; its SaveState (on the saving worker) can wait
// for the test to look at the dialog first.
class ChainStep : public IWizardPageController {
public:
    ChainStep(int stateId, IWizardPageController* previous) : m_stateId(stateId), m_previous(previous) {}
    void Activate() override {}
    void OnHome() override {}
    void OnBack() override {}
    void OnNext() override {}
    void SetPrevController(IWizardPageController* previous) override { m_previous = previous; }
    IWizardPageController* GetPrevController() override { return m_previous; }
    int GetStateId() override { return m_stateId; }
    int GetRecoveryMode() override { return RECOVERY_MODE_COMPLETE; }
    int SaveState(IRSData* writer, IDIRBuildCallback* callback) override {
        if (waitFor != nullptr) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!waitFor->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (callback != nullptr) callbackAnswer = callback->Poll();
        writer->BeginSection(kStepSection);
        RSWrite<u32>(writer, static_cast<u32>(m_stateId));
        writer->EndSection();
        return 1;
    }

    std::atomic<bool>* waitFor = nullptr;
    std::atomic<int> callbackAnswer{99};

private:
    int m_stateId;
    IWizardPageController* m_previous;
};

// What the test saw of the state dialog while it was showing.
struct StateDialogLook {
    bool seen = false;
    std::string title;
    std::string caption;
    bool cancelVisible = true;
    bool mainDisabled = false;
    bool cancelledAfterKeys = true;
};

// Looks at the shown build dialog, then tries every way of cancelling it: the close box, Escape
// and Enter (Cancel itself is hidden).
void LookAndTryToCancel(CBuildDirectoryDlg* dialog, const QWidget& mainWindow, StateDialogLook* look) {
    look->seen = true;
    look->title = dialog->windowTitle().toStdString();
    look->caption = dialog->CaptionLabel()->text().toStdString();
    look->cancelVisible = dialog->CancelButton()->isVisible();
    look->mainDisabled = !mainWindow.isEnabled();
    dialog->close();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    look->cancelledAfterKeys = dialog->Cancelled();
}

}  // namespace

// Saving a state runs on a worker behind the window's own dialog, and a restore on this thread:
// each under its own title, with Cancel hidden and every way of cancelling ignored (no question
// is asked), over the disabled main window that is enabled again afterwards.
TEST(ControllerDialogs, SavingAndRestoringAStateShowTheStateDialogThatCannotBeCancelled) {
    PrivateStateHome states;
    WindowedSheet sheet;
    QtWizardPrompter prompter;
    QtProgressDialogFactory progress;
    HeadlessToolDialogs tools;
    WizardServices services;
    services.sheet = &sheet;
    services.prompter = &prompter;
    services.progress = &progress;
    services.tools = &tools;
    services.pumpEvents = [] {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    WizardContext context(services);
    sheet.Attach(context);

    // The save: the worker waits inside the chain until the dialog was looked at.
    ChainStep device(STATE_ID_COMPLETE_PARTITION, nullptr);
    ChainStep scan(STATE_ID_COMPLETE_SCAN, &device);
    std::atomic<bool> looked{false};
    scan.waitFor = &looked;
    StateDialogLook save;
    BoxAnswerer answers({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes});
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CBuildDirectoryDlg* dialog = ShownBuildDialog();
        if (looked.load() || dialog == nullptr) return;
        LookAndTryToCancel(dialog, sheet.window, &save);
        looked.store(true);
    });
    watch.start(1);
    EXPECT_EQ(RunSaveStatesWithDialog(&scan), 1);
    watch.stop();
    ASSERT_TRUE(save.seen);
    EXPECT_EQ(save.title, "Save recovery states");
    EXPECT_FALSE(save.cancelVisible);
    EXPECT_TRUE(save.mainDisabled);
    EXPECT_FALSE(save.cancelledAfterKeys);
    EXPECT_EQ(scan.callbackAnswer.load(), 0) << "the worker was told to stop";
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_TRUE(sheet.window.isEnabled());
    EXPECT_EQ(ShownBuildDialog(), nullptr);
    {
        CRSDataEx reader(RS_MODE_READ);
        const std::string temp = StateFilePathOf(RECOVERY_MODE_COMPLETE, false);
        ASSERT_TRUE(reader.Open(temp.c_str(), false));
        EXPECT_TRUE(reader.IsValidFile());
        EXPECT_EQ(reader.GetVersion(), 1u);
    }

    // The restore of that file: the real device controller finds none of its sections there, so
    // the restore fails, but only after the dialog had shown under its own title.
    ASSERT_EQ(ReplaceLastStateFile(&device), 1);
    StateDialogLook restore;
    bool restoreLooked = false;
    QTimer restoreWatch;
    QObject::connect(&restoreWatch, &QTimer::timeout, [&] {
        CBuildDirectoryDlg* dialog = ShownBuildDialog();
        if (restoreLooked || dialog == nullptr) return;
        restoreLooked = true;
        LookAndTryToCancel(dialog, sheet.window, &restore);
    });
    restoreWatch.start(0);
    EXPECT_EQ(RestorePreviousRecovery(&context.CompleteRecoveryPartition()), 0);
    restoreWatch.stop();
    ASSERT_TRUE(restore.seen);
    EXPECT_EQ(restore.title, "Restore previous recovery");
    EXPECT_EQ(restore.caption, "Loading recovery states...");
    EXPECT_FALSE(restore.cancelVisible);
    EXPECT_TRUE(restore.mainDisabled);
    EXPECT_FALSE(restore.cancelledAfterKeys);
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_TRUE(sheet.window.isEnabled());
    EXPECT_EQ(ShownBuildDialog(), nullptr);
}

TEST(ControllerDialogs, ConfirmedCancelOfTheDeletedFileBuildLeavesNoTreeAndTheWindowEnabled) {
    FatTempDir dir;
    std::string image;
    std::map<std::string, std::vector<u8>> files;
    if (!MakeFat32Volume(dir, &image, &files)) GTEST_SKIP() << "mkfs.vfat or mtools missing";

    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        WindowedSheet sheet;
        QtWizardPrompter prompter;
        QtProgressDialogFactory progress;
        HeadlessToolDialogs tools;
        WizardServices services;
        services.sheet = &sheet;
        services.prompter = &prompter;
        services.progress = &progress;
        services.tools = &tools;
        services.pumpEvents = [] { QCoreApplication::processEvents(); };
        WizardContext context(services);
        sheet.Attach(context);

        HeldFatDevice device(ReadWholeFile(image));
        BoxAnswerer answers({yes ? QMessageBox::Yes : QMessageBox::No});
        bool windowDisabled = false, dialogEnabled = false;
        QTimer::singleShot(0, &sheet.window, [&] {
            CBuildDirectoryDlg* dialog = ShownBuildDialog();
            ASSERT_NE(dialog, nullptr);
            windowDisabled = !sheet.window.isEnabled();
            dialogEnabled = dialog->isEnabled() && dialog->CancelButton()->isEnabled();
            dialog->CancelButton()->click();  // returns once the question is answered
            device.Release();
        });
        int cancelled = 0;
        CFileSystemNode* root = context.DeleteRecoveryPartition().BuildFatTreeWithProgress(1, &cancelled, &device, 1);
        EXPECT_TRUE(windowDisabled);
        EXPECT_TRUE(dialogEnabled);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "Abort Building?");
        EXPECT_TRUE(sheet.window.isEnabled());
        EXPECT_EQ(sheet.DisabledDepth(), 0);
        EXPECT_EQ(ShownBuildDialog(), nullptr);
        if (yes) {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(cancelled, 1);
        } else {
            EXPECT_NE(root, nullptr);
            EXPECT_EQ(cancelled, 0);
        }
        if (root != nullptr) FreeFileTree(root);
    }
}
