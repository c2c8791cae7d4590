// The screens of the settings dialog and both image wizards, every page, rendered offscreen into
// build/screens/NAME.png (or the folder SV_SCREENS_DIR names) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

#include "ui/tools/SectorSelectCtrl.h"
#include <cstdlib>
#include <random>

#include "storage/ImageFileDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/tools/ScriptedPrompter.h"
#include "ui/tools/AdvanceSettingMasterDlg.h"
#include "ui/tools/ImageDiskMasterDlg.h"
#include "ui/tools/ImageDiskRunDlg.h"
#include "ui/tools/OpenDiskImageMasterDlg.h"

namespace {

QString ScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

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
    CAdvanceSettingMasterDlg scan(0);
    scan.ShowTab(CAdvanceSettingMasterDlg::kTabRaw);
    Save(scan, QStringLiteral("settings-raw-scan-form"));
}

TEST(ToolScreens, DiskImageWizardPages) {
    ScratchFolder folder;
    std::vector<u8> bytes(4096 * 512, 0);
    WriteWholeFile(folder.File("src.img"), bytes);
    CImageFileDevice device(folder.File("src.img").c_str());
    ScriptedPrompter prompter;
    CImageDiskMasterDlg wizard(&device, "/media/card (FAT32, CAMERA)", 255, &prompter);
    Save(wizard, QStringLiteral("image-wizard-0-mode"));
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
    wizard.OnBack();
    wizard.OnBack();
    wizard.OnBack();
    wizard.ModePage()->AdvancedBox()->setChecked(false);
    wizard.OnNext();
    wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("card.vmk")));
    Save(wizard, QStringLiteral("image-wizard-2-standard"));

    CImageDiskRunDlg run(&prompter);
    run.resize(600, 170);
    run.SetRange(0, 4000);
    for (int i = 0; i < 1000; ++i) run.OnChunkDone(static_cast<u64>(i));
    for (int t = 0; t < 34; ++t) run.OnTimer(CImageDiskRunDlg::kClockTimer);
    run.SetCurrentFile("/home/user/Images/the camera card of the holiday.vmk");
    run.SetFreeSpace(12345);
    Save(run, QStringLiteral("image-wizard-5-copy"));
    CImageDiskSuccessDlg success(nullptr);
    success.setWindowFlags(Qt::Window);
    success.SetImagePath("/home/user/Images/card.vmk");
    Save(success, QStringLiteral("image-wizard-6-success"));
}

TEST(ToolScreens, OpenImageWizardPages) {
    ScriptedPrompter prompter;
    COpenDiskImageMasterDlg wizard(&prompter);
    Save(wizard, QStringLiteral("open-image-0-welcome"));
    wizard.OnNext();
    wizard.PathEdit()->setText(QStringLiteral("/home/user/Images/card.vmk"));
    Save(wizard, QStringLiteral("open-image-1-path"));
    COpenDiskImageErrorManageDlg error(nullptr, &prompter);
    error.setWindowFlags(Qt::Window);
    ScratchFolder folder;
    const std::string list = folder.File("card.vmh");
    const std::string text = "/home/user/Images/card.part0.vmg\r\n/media/gone/card.part1.vmg\r\n";
    WriteWholeFile(list, std::vector<u8>(text.begin(), text.end()));
    error.LoadSliceList(list, folder.File("card.vmk"), 3);
    Save(error, QStringLiteral("open-image-2-errors"));
    wizard.PathEdit()->setText(QString());
    wizard.OnBack();
    Save(wizard, QStringLiteral("open-image-0-back"));
}
