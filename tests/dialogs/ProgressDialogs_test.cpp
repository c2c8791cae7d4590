// The progress dialogs as real widgets over the real engine, offscreen: the build dialog over a
// FAT32 quick build, the scan and partition-search dialogs fed from a worker thread, the message
// boxes answered by clicking their buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "app/controllers/QuickTreeEntries.h"
#include "app/dialogs/ProgressDialogs.h"
#include "app/dialogs/QtProgressFactory.h"
#include "app/dialogs/WizardPrompter.h"
#include "filesystems/FileNode.h"
#include "storage/FileSystemType.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

// RunFatQuickBuild blocks the test's thread; running this from inside it is what lets queued
// timers, clicks and message boxes be handled during the build.
const std::function<void()> kPump = [] { QCoreApplication::processEvents(); };

// A disabled main window, as the controllers leave it while a long operation runs.
struct DisabledMainWindow {
    QWidget window;
    DisabledMainWindow() {
        window.setObjectName(QStringLiteral("MainFrame"));
        window.resize(800, 600);
        window.show();
        window.setEnabled(false);
    }
};

struct FatVolume {
    FatTempDir dir;
    std::string image;
    std::map<std::string, std::vector<u8>> files;
    bool made = false;
    // made is false when the volume could not be built, and the tests then skip instead of
    // failing. image and files are complete only when it is true.
    FatVolume() { made = MakeFat32Volume(dir, &image, &files); }
};

}  // namespace

// The answers are queued before the blocking MessageBox calls, so BoxAnswerer closes the boxes in
// turn. The style flags are checked by what the real box showed, the way back by the returned
// PROMPT_ANSWER value. A null caption ends up as "SV".
TEST(WizardPrompter, BoxesTakeCaptionIconAndDefaultFromTheStyle) {
    QtWizardPrompter prompter;
    BoxAnswerer answers({QMessageBox::No, QMessageBox::Yes, QMessageBox::Ok});
    EXPECT_EQ(prompter.MessageBox(nullptr, "Stop?", nullptr, PROMPT_YESNO | PROMPT_ICON_QUESTION | PROMPT_DEFAULT_BUTTON2),
              PROMPT_ANSWER_NO);
    EXPECT_EQ(prompter.MessageBox(nullptr, "Go?", kPromptCaption, PROMPT_YESNO | PROMPT_ICON_EXCLAMATION),
              PROMPT_ANSWER_YES);
    EXPECT_EQ(prompter.MessageBox(nullptr, "Done.", "Searching", PROMPT_OK | PROMPT_ICON_INFORMATION), PROMPT_ANSWER_OK);
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].caption, "SV");
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(answers.seen[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(answers.seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.seen[1].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(answers.seen[2].caption, "Searching");
    EXPECT_EQ(answers.seen[2].icon, QMessageBox::Information);
}

// Ticked counts only when the prompt is closed with OK.
TEST(WizardPrompter, CheckboxPromptCountsTheTickOnlyWithOk) {
    const struct {
        bool tick;
        bool byOk;
        bool expected;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        CHasCheckboxPromptDlg dialog(QStringLiteral("The tree is built."));
        // exec() blocks, so the tick and the closing step are queued first and run inside its
        // event loop. Without them the dialog would stay open and the test would hang.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.CheckBox()->setChecked(c.tick);
            if (c.byOk) {
                auto* ok = dialog.findChild<QPushButton*>();
                ASSERT_NE(ok, nullptr);
                ok->click();
            } else {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        dialog.exec();
        EXPECT_EQ(dialog.Ticked(), c.expected) << c.tick << c.byOk;
        EXPECT_EQ(dialog.windowTitle(), "SV");
        EXPECT_EQ(dialog.CheckBox()->text(), "Don't show this message again.");
    }
}

TEST(BuildDirectoryDialog, StaysUsableOverTheDisabledMainWindow) {
    DisabledMainWindow main;
    QtProgressDialogFactory factory;
    std::unique_ptr<IBuildDirectoryDialog> dialog = factory.CreateBuildDirectoryDialog();
    dialog->Show();
    // The factory hands out an interface, so the widget behind it is looked up among the visible
    // top-level windows. The widget has to stay alive past EndDialog, since its visibility is read
    // afterwards.
    CBuildDirectoryDlg* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CBuildDirectoryDlg*>(w); d != nullptr && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->parentWidget(), nullptr);
    EXPECT_TRUE(shown->isEnabled());
    EXPECT_TRUE(shown->CancelButton()->isEnabled());
    dialog->EndDialog();
    EXPECT_FALSE(shown->isVisible());
}

TEST(BuildDirectoryDialog, AbortAnsweredYesCancelsTheQuickBuild) {
    FatVolume volume;
    if (!volume.made) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    DisabledMainWindow main;
    // Made on the test's thread, so that thread reads freely while a worker's read is held. The
    // build thus can't run to its end before Cancel is clicked.
    HeldFatDevice device(ReadWholeFile(volume.image));
    CBuildDirectoryDlg dialog;
    dialog.ShowOverMainWindow();
    BoxAnswerer answers({QMessageBox::Yes});
    QTimer::singleShot(0, &dialog, [&] {
        dialog.CancelButton()->click();  // returns once the question is answered
        // Released only after the answer, so the worker finds the build already cancelled when it
        // goes on. A worker left waiting could not end.
        device.Release();
    });
    CFileSystemNode* root = RunFatQuickBuild(dialog.Callback(), &device, FS_FAT32, 1, kPump);
    EXPECT_EQ(root, nullptr);
    if (root != nullptr) FreeFileTree(root);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Abort Building?");
    EXPECT_EQ(answers.seen[0].caption, "SV");
    EXPECT_TRUE(dialog.Cancelled());
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), "Cancelling...");
    EXPECT_EQ(dialog.Callback()->Poll(), -1);
}

// No goes on; Enter and Escape do nothing unless Cancel has the focus, where they press it; the
// close box asks as Cancel does. The dialog stays open throughout and the build ends with a tree.
TEST(BuildDirectoryDialog, NoEnterEscapeAndTheCloseBoxNeverEndTheBuild) {
    FatVolume volume;
    if (!volume.made) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    DisabledMainWindow main;
    HeldFatDevice device(ReadWholeFile(volume.image));
    CBuildDirectoryDlg dialog;
    dialog.ShowOverMainWindow();
    BoxAnswerer answers({QMessageBox::No});
    // 99 is no count the test expects, so a lambda that never ran can't pass for 0, 1 or 2 boxes.
    size_t boxesAfterKeys = 99, boxesAfterClose = 99, boxesAfterFocusedEnter = 99;
    bool visibleThroughout = true;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        // seen.size() is a running total, so each stage is judged by its growth: the three keys
        // add nothing, the close box adds one and Enter on the focused Cancel adds one more,
        // giving 0, 1 and 2.
        boxesAfterKeys = answers.seen.size();
        visibleThroughout = visibleThroughout && dialog.isVisible();
        dialog.close();
        boxesAfterClose = answers.seen.size();
        visibleThroughout = visibleThroughout && dialog.isVisible();
        QTest::keyClick(dialog.CancelButton(), Qt::Key_Escape);  // reaches the dialog; Cancel has no focus yet
        dialog.activateWindow();
        dialog.CancelButton()->setFocus();
        // Activation and focus may arrive as events; they are handled here so that the key press
        // below meets a focused button.
        QApplication::processEvents();
        EXPECT_TRUE(dialog.CancelButton()->hasFocus());
        QTest::keyClick(dialog.CancelButton(), Qt::Key_Return);
        boxesAfterFocusedEnter = answers.seen.size();
        visibleThroughout = visibleThroughout && dialog.isVisible();
        device.Release();
    });
    CFileSystemNode* root = RunFatQuickBuild(dialog.Callback(), &device, FS_FAT32, 1, kPump);
    ASSERT_NE(root, nullptr);
    // The counts are recomputed over the finished tree before they are read. The tree belongs to
    // the test once the build returns it, so it is freed below.
    root->RecomputeStatistics();
    NodeStatistics statistics;
    root->GetStatistics(&statistics);
    EXPECT_GT(statistics.dwFiles, 0u);
    FreeFileTree(root);
    EXPECT_EQ(boxesAfterKeys, 0u);
    EXPECT_EQ(boxesAfterClose, 1u);
    EXPECT_EQ(boxesAfterFocusedEnter, 2u);  // Enter on the focused Cancel asks
    EXPECT_TRUE(visibleThroughout);
    EXPECT_FALSE(dialog.Cancelled());
    EXPECT_EQ(dialog.Callback()->Poll(), 0);
    EXPECT_FALSE(dialog.CaptionLabel()->text().isEmpty());
    for (const auto& seen : answers.seen) EXPECT_EQ(seen.text, "Abort Building?");
}

// Restoring a state runs the callback on this thread: it refreshes at once, and Cancel is hidden
// and ignored.
TEST(BuildDirectoryDialog, OnTheInterfaceThreadCancelIsHiddenAndIgnored) {
    // Declared before the dialog, the clock is in place for each time the dialog reads and is
    // removed only after the dialog is gone.
    FakeClock clock;
    CBuildDirectoryDlg dialog;
    dialog.ShowOverMainWindow();
    IDIRBuildCallback* callback = dialog.Callback();
    callback->Begin("Loading the recovery state...", 200);
    EXPECT_EQ(dialog.CaptionLabel()->text(), "Loading the recovery state...");
    EXPECT_FALSE(dialog.CancelButton()->isVisible());
    EXPECT_EQ(callback->StepBy(20), 0);
    EXPECT_EQ(dialog.Bar()->value(), 0);  // refreshed at most every 500 ms
    clock.Advance(501);
    // 501 ms have passed, so this step refreshes the bar, and the earlier step that was held back
    // shows too: 20 + 30 = 50. The elapsed label still reads zero, since 501 ms is not a whole
    // second.
    EXPECT_EQ(callback->StepBy(30), 0);
    EXPECT_EQ(dialog.Bar()->maximum(), 200);
    EXPECT_EQ(dialog.Bar()->value(), 50);
    EXPECT_EQ(dialog.ElapsedLabel()->text(), "00:00:00");
    // Yes is armed so that a question opened by closing would be recorded and answered; the empty
    // list shows that none came up.
    BoxAnswerer answers({QMessageBox::Yes});
    dialog.close();
    QApplication::processEvents();
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_EQ(callback->End(), 0);
    EXPECT_EQ(dialog.Bar()->value(), 200);
}

// From a worker the callback only counts; the dialog's timer moves the bar and the clock.
TEST(BuildDirectoryDialog, AWorkersStepsReachTheBarThroughTheTimer) {
    FakeClock clock;
    CBuildDirectoryDlg dialog;
    dialog.ShowOverMainWindow();
    std::thread worker([&] {
        dialog.Callback()->Begin("Building directory tree...", 100);
        dialog.Callback()->StepBy(30);
        // SetPos replaces the position, so the bar is due to show 45, not 30 + 45 = 75.
        dialog.Callback()->SetPos(45);
        clock.Advance(61000);
    });
    // The test handles no events until the worker has ended; the values reach the widgets once
    // WaitFor runs the event loop.
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return dialog.Bar()->value() == 45; }));
    EXPECT_EQ(dialog.CaptionLabel()->text(), "Building directory tree...");
    EXPECT_TRUE(dialog.CancelButton()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return dialog.ElapsedLabel()->text() == "00:01:01"; }));
}

TEST(IntelligentSearchingDialog, BarScalesAndTheEstimateAppearsOnceItHasTime) {
    FakeClock clock;
    CIntelligentSearchingDialog dialog;
    dialog.ShowOverMainWindow();
    QString afterFirst;
    std::thread worker([&] {
        // A span of 1000999 is divided by 1000, giving a bar of 1000 steps; position 500500 then
        // lands on 500.
        dialog.Begin(0, 1000999);
        dialog.SetPos(0);  // the throttle's first stamp in this process
        clock.Advance(301);
        dialog.SetPos(250250);
        SearchStatistics statistics{};
        dialog.SetStatistics(&statistics);
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(dialog.Bar()->maximum(), 1000);
    EXPECT_EQ(dialog.RemainingLabel()->text(), "Calculating...");
    worker = std::thread([&] {
        // The clock now stands 301 + 100000 = 100301 ms after the start. At step 500 of 1000 the
        // same time remains, 100301 ms, which is cut to 1 minute 40 seconds.
        clock.Advance(100000);
        dialog.SetPos(500500);
        dialog.SetPos(600600);  // within 300 ms of the last: nothing
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(dialog.Bar()->value(), 500);
    EXPECT_EQ(dialog.RemainingLabel()->text(), "0:1:40");  // as long again as it took so far
    EXPECT_EQ(dialog.IsCancelled(), 0);

    BoxAnswerer answers({QMessageBox::Yes});
    dialog.CancelButton()->click();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Do you want to stop the searching?");
    EXPECT_EQ(answers.seen[0].caption, "Searching");
    EXPECT_EQ(dialog.IsCancelled(), 1);
}

TEST(LostPartitionSearchingDialog, CalculatingForFiveSecondsThenTheEstimateAndThePartitionsCopiedOut) {
    FakeClock clock;
    QtProgressDialogFactory factory;
    std::unique_ptr<ILostPartitionSearchDialog> dialog = factory.CreateLostPartitionSearchDialog();
    dialog->Show();
    CLostPartitionSearchingDialog* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CLostPartitionSearchingDialog*>(w); d != nullptr && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    IPartitionSearchCallback* callback = dialog->GetCallback();
    std::thread worker([&] {
        callback->Begin(0, 10000);
        // Each tick advances one unit: 2000 of 10000, divided by 10, puts the bar at 200 of 1000.
        for (int i = 0; i < 2000; ++i) callback->Tick();
        LostPartitionRecord record;
        record.firstSector = 63;
        record.sectorCount = 4000;
        record.fileSystemType = FS_FAT32;
        callback->AddFoundPartition(&record);
        // The record is reused for the second partition, so the callback has to copy it; found[0]
        // still holding sector 63 below proves that it did.
        record.firstSector = 8000;
        record.fileSystemType = FS_NTFS;
        callback->AddFoundPartition(&record);
        // 4999 ms is just short of five seconds: the elapsed text is cut to 4 seconds and the
        // estimate is still held back. The 2 ms added later cross the limit.
        clock.Advance(4999);
    });
    worker.join();
    QApplication::processEvents();
    shown->Refresh();
    EXPECT_EQ(shown->RemainingLabel()->text(), "Calculating...");
    EXPECT_EQ(shown->ElapsedLabel()->text(), "00:00:04");
    EXPECT_EQ(shown->Bar()->maximum(), 1000);
    EXPECT_EQ(shown->Bar()->value(), 200);
    clock.Advance(2);
    ASSERT_TRUE(WaitFor([&] { return shown->RemainingLabel()->text() != "Calculating..."; }));  // its timer
    // 2000 units took 5001 ms, so the 8000 left need 20004 ms; that is 20 whole seconds, and the
    // estimate adds one.
    EXPECT_EQ(shown->RemainingLabel()->text(), "00:00:21");
    std::vector<LostPartitionRecord> found;
    dialog->TakeFoundPartitions(found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].firstSector, 63u);
    EXPECT_EQ(found[1].fileSystemType, static_cast<u32>(FS_NTFS));
    // found already holds both records; a second take must leave two, not append to make four.
    dialog->TakeFoundPartitions(found);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_FALSE(dialog->WasCancelled());
    BoxAnswerer answers({QMessageBox::Yes});
    shown->CancelButton()->click();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Do you want to stop searching?");
    EXPECT_TRUE(dialog->WasCancelled());
    EXPECT_EQ(callback->IsCancelled(), 1);
    dialog->EndDialog();
}
