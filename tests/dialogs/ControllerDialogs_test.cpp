// The window dialogs behind the real controllers: the deleted-file controller's FAT32 build runs
// under the window build dialog over a main window the sheet disables, and a confirmed Cancel
// leaves no tree and the main window enabled again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/WizardContext.h"
#include "app/dialogs/ProgressDialogs.h"
#include "app/dialogs/QtProgressFactory.h"
#include "app/dialogs/WizardPrompter.h"
#include "filesystems/FileNode.h"
#include "tests/dialogs/DialogTestSupport.h"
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

}  // namespace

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
