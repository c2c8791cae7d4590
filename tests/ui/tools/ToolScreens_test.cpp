// The screens of the settings dialog and both image wizards, every page, rendered offscreen into
// build/screens/NAME.png (or the folder SV_SCREENS_DIR names) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include "ui/tools/SectorSelectCtrl.h"
#include <cstdlib>
#include <random>

#include "storage/CompressController.h"
#include "storage/ImageFileDevice.h"
#include "storage/MemoryDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/tools/ScriptedToolPrompter.h"
#include "ui/tools/AdvanceSettingMasterDlg.h"
#include "ui/tools/ImageDiskMasterDlg.h"
#include "ui/tools/ImageDiskRunDlg.h"
#include "ui/tools/OpenDiskImageMasterDlg.h"

namespace {

// A variable that is set but empty counts as unset. The default is a folder beside the one that
// holds the test program. mkpath also makes missing parents and succeeds on a folder that exists,
// so each Save can ask for it again.
QString ScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// Events are processed between show and grab so that layout and pending updates are done before
// the picture is taken. The ASSERT ends this function but not the test that called it, so later
// pages are still saved after a null picture.
void Save(QWidget& widget, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    widget.show();
    QApplication::processEvents();
    const QPixmap screen = widget.grab();
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(screen.width(), 100);
    EXPECT_TRUE(screen.save(ScreensFolder() + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG"));
}

}  // namespace

TEST(ToolScreens, SettingsPages) {
    CAdvanceSettingMasterDlg dialog(1);
    const char* const names[] = {"settings-fat", "settings-ntfs", "settings-common", "settings-raw"};
    for (int tab = 0; tab < 4; ++tab) {
        dialog.ShowTab(tab);
        Save(dialog, QString::fromLatin1(names[tab]));
    }
    // The dialog built with 0 gets a picture name of its own, so its raw page can be compared with
    // the one from the dialog built with 1.
    CAdvanceSettingMasterDlg scan(0);
    scan.ShowTab(CAdvanceSettingMasterDlg::kTabRaw);
    Save(scan, QStringLiteral("settings-raw-scan-form"));
}

TEST(ToolScreens, DiskImageWizardPages) {
    ScratchFolder folder;
    // Slow enough to be seen mid-copy: random bytes, compressed at "Normal".
    std::vector<u8> bytes(20000 * 512, 0);
    std::mt19937 rng(5);
    for (u8& b : bytes) b = static_cast<u8>(rng());
    WriteWholeFile(folder.File("src.img"), bytes);
    CImageFileDevice device(folder.File("src.img").c_str());
    ScriptedToolPrompter prompter;
    CImageDiskMasterDlg wizard(&device, "/media/card (FAT32, CAMERA)", 255, &prompter);
    Save(wizard, QStringLiteral("image-wizard-0-mode"));
    // With the box checked, OnNext goes from the mode page through the advanced and region pages
    // to the summary; unchecked, it goes through the standard page instead.
    wizard.ModePage()->AdvancedBox()->setChecked(true);
    wizard.OnNext();
    wizard.AdvancedPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("card.vmk")));
    Save(wizard, QStringLiteral("image-wizard-3-advanced"));
    wizard.OnNext();
    wizard.RegionPage()->Bar()->SetRange(500, 3000);
    wizard.RegionPage()->StartEdit()->SetValue(500);
    wizard.RegionPage()->EndEdit()->SetValue(3000);
    Save(wizard, QStringLiteral("image-wizard-4-region"));
    wizard.OnNext();
    Save(wizard, QStringLiteral("image-wizard-1-summary"));
    // Three steps back undo the three forward: summary, region, advanced, mode. The box can then
    // be cleared to take the other route.
    wizard.OnBack();
    wizard.OnBack();
    wizard.OnBack();
    wizard.ModePage()->AdvancedBox()->setChecked(false);
    wizard.OnNext();
    wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("card.vmk")));
    Save(wizard, QStringLiteral("image-wizard-2-standard"));

    wizard.OnNext();
    ASSERT_EQ(wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
    // The copy page is taken while the copy runs, with a clock that has seen some blocks.
    bool taken = false;
    // The last OnNext returns when the copy is over, so the running page has to be caught from a
    // callback. An interval of 0 makes the timer due on every pass of the event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (taken || wizard.RunPage()->BlocksDone() < 4) return;
        // Set before Save, because Save processes events and the timer can fire again inside it;
        // the early return then stops a nested second shot.
        taken = true;
        for (int t = 0; t < 20; ++t) wizard.RunPage()->OnTimer(CImageDiskRunDlg::kClockTimer);
        Save(wizard, QStringLiteral("image-wizard-5-copy"));
    });
    poll.start(0);
    wizard.OnNext();
    poll.stop();
    // Fails when the copy ended before a timer call saw four blocks done, in which case no copy
    // picture was written.
    EXPECT_TRUE(taken);
    ASSERT_EQ(wizard.CurrentPage(), CImageDiskMasterDlg::kSuccess);
    Save(wizard, QStringLiteral("image-wizard-6-success"));
}

TEST(ToolScreens, OpenImageWizardPages) {
    ScriptedToolPrompter prompter;
    COpenDiskImageMasterDlg wizard(&prompter);
    Save(wizard, QStringLiteral("open-image-0-welcome"));
    wizard.OnNext();
    // This path is just for the picture; it is replaced below before OnNext acts on the page.
    wizard.PathEdit()->setText(QStringLiteral("/home/user/Images/card.vmk"));
    Save(wizard, QStringLiteral("open-image-1-path"));
    COpenDiskImageErrorManageDlg error(nullptr, &prompter);
    // Changing the window flags hides a widget, so this has to come before Save shows it.
    error.setWindowFlags(Qt::Window);
    ScratchFolder folder;
    const std::string list = folder.File("card.vmh");
    const std::string text = "/home/user/Images/card.part0.vmg\r\n/media/gone/card.part1.vmg\r\n";
    WriteWholeFile(list, std::vector<u8>(text.begin(), text.end()));
    error.LoadSliceList(list, folder.File("card.vmk"), 3);
    Save(error, QStringLiteral("open-image-2-errors"));

    // A complete image opens straight to the last page.
    std::vector<u8> bytes(600 * 512, 1);
    MemoryDevice source(bytes);
    CCompressController writer;
    writer.SetSource(&source, "mem", 0, 600, 255);
    writer.SetImagePath(folder.File("ok.vmk").c_str());
    ASSERT_EQ(writer.WriteImage(nullptr), 1);
    wizard.PathEdit()->setText(QString::fromStdString(folder.File("ok.vmk")));
    wizard.OnNext();
    ASSERT_EQ(wizard.CurrentPage(), COpenDiskImageMasterDlg::kSuccess);
    Save(wizard, QStringLiteral("open-image-3-success"));
}
