// The wizard's screens: the sheet at its smallest size on the mode page and the four device pages,
// with rows like those the controllers list, rendered into build/screens/wizard_page_N.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>

#include "app/ChildView.h"
#include "app/DeviceSelectPage.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"

namespace {

// Fills the four device pages of a wizard sheet with fixed rows and then saves a picture of the
// view on pages 0 to 4. AddRows picks the rows by page number and passes them to the page's device
// view, so no device is listed or opened. The rows go in before the first ShowPage, and one row of
// page 1 is clicked beforehand so that its picture shows the result.
QString WizardScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

void AddRows(IDeviceView* view, int page) {
    // Each row carries the address of one of these elements, so they must outlive the call. The
    // pages share the array: row 0 has the same address on each of them.
    static int data[8];
    struct Row {
        u32 kind;
        const char* name;
        u64 sectors;
        const char* info;
    };
    const Row volumes[] = {
        {2, "/", 41940992, "ext4   /dev/nvme0n1p2"},
        {2, "/home", 409600000, "NTFS   /dev/nvme0n1p3"},
        {6, "/media/camera", 15523840, "FAT32   /dev/sdb1  (USB)"},
        {4, "/srv/images/card.img", 2097152, "FAT32\nimage from sector 2048"},
    };
    const Row disks[] = {
        {1, "Samsung SSD 980  NVMe", 1000215216, "/dev/nvme0n1"},
        {3, "SanDisk  Cruzer  USB", 15523840, "/dev/sdb"},
        {5, "Previous Recovery...", 0, "Saved 2026-12-18 17:40"},
    };
    const Row found[] = {
        {2, "Lost partition 1", 20971520, "NTFS   start 2048"},
        {2, "Lost partition 2", 8388608, "FAT32   start 20973568"},
    };
    // Page 3 gets the disks, page 4 the found partitions, and the others the volumes. The counts
    // below must follow the array lengths of 3, 2 and 4.
    const Row* rows = page == 3 ? disks : page == 4 ? found : volumes;
    const int count = page == 3 ? 3 : page == 4 ? 2 : 4;
    for (int i = 0; i < count; ++i)
        view->AddItem({rows[i].kind, rows[i].name, rows[i].sectors, rows[i].info, &data[i]});
}

TEST(WizardScreens, SheetOnTheModeAndDevicePages) {
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    ImageDiskCatalog catalog({});
    CChildView view;
    view.UseServices({&prompter, &progress, &tools, &catalog});
    view.resize(760, 496);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CWizardSheet* sheet = view.Sheet();
    for (int page = 1; page <= 4; ++page) AddRows(sheet->Page(page)->GetDeviceView(), page);
    auto* pageView = static_cast<CDeviceSelectPage*>(sheet->Page(1))->View();
    // The row's rectangle is in viewport coordinates, so the click goes to the viewport rather
    // than to the view itself.
    QTest::mouseClick(pageView->viewport(), Qt::LeftButton, {}, pageView->RowRect(2).center());
    for (int page = 0; page <= 4; ++page) {
        SCOPED_TRACE(page);
        sheet->ShowPage(page);
        QCoreApplication::processEvents();
        const QPixmap screen = view.grab();
        EXPECT_EQ(screen.size(), QSize(760, 496));
        EXPECT_TRUE(screen.save(WizardScreensFolder() + QStringLiteral("/wizard_page_%1.png").arg(page), "PNG"));
    }
}

}  // namespace
