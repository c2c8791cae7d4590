// A carving scan of a small disk image under the complete-scan dialog: the scan's worker calls the
// dialog, the dialog's widgets change only on this thread (Qt would warn otherwise).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "app/dialogs/DetailToggle.h"
#include "app/dialogs/ProgressDialogs.h"
#include "platform/WorkerEntry.h"
#include "resources/Pictures.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "ui/controls/ButtonPlus.h"

TEST(IntelligentSearchingDialog, CarvingScanOfASmallImage) {
    std::vector<u8> bytes(8u << 20, 0);
    const size_t starts[] = {64 * 512, 3000 * 512, 9000 * 512};
    u32 seed = 3;
    for (size_t at : starts) {
        const std::vector<u8> photo = PhotoBytes(40000, seed++);
        std::copy(photo.begin(), photo.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    FatMemoryDevice device(std::move(bytes));
    CIntelligentSearchingDialog dialog;
    dialog.ShowOverMainWindow();
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    int pumps = 0;
    ASSERT_EQ(scan.Run(&dialog, PumpWhileWaiting([&] {
                           ++pumps;
                           QCoreApplication::processEvents();
                       },
                                                 std::chrono::milliseconds(1))),
              1);
    QApplication::processEvents();
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(dialog.IsCancelled(), 0);
    EXPECT_GT(dialog.Bar()->maximum(), 0);
    EXPECT_LE(dialog.Bar()->maximum(), 1000);
    SearchStatistics statistics{};
    dialog.GetStatistics(&statistics);
    EXPECT_EQ(statistics.FilesIdentified, scan.GetStatistics().FilesIdentified);
    EXPECT_EQ(scan.GetStatistics().FilesIdentified, std::size(starts));
    dialog.Refresh();
    EXPECT_EQ(dialog.CounterLabel(1005)->text(), QString::number(std::size(starts)));
    EXPECT_FALSE(dialog.CounterLabel(1005)->isVisible());
}

// The scan dialog opens collapsed: its counters and both detail toggles are hidden, so the bar
// and Cancel sit right under the times; shown, the counters would make it taller.
TEST(IntelligentSearchingDialog, OpensCollapsedWithBothTogglesHidden) {
    CIntelligentSearchingDialog dialog;
    dialog.show();
    QApplication::processEvents();
    CDetailToggle* details = dialog.Details();
    EXPECT_FALSE(details->Expanded());
    EXPECT_FALSE(details->ShowButton()->isVisible());
    EXPECT_FALSE(details->HideButton()->isVisible());
    EXPECT_EQ(details->ShowButton()->size(), PictureSize(417));
    EXPECT_FALSE(dialog.CounterArea()->isVisible());
    EXPECT_EQ(dialog.CancelButton()->size(), QSize(85, 30));
    const int collapsed = dialog.height();
    const int barTop = dialog.Bar()->y();
    details->SetExpanded(true);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.CounterLabel(1001)->isVisible());
    EXPECT_GT(dialog.height(), collapsed);
    EXPECT_GT(dialog.Bar()->y(), barTop);
    // The toggles stay hidden whichever way the details are.
    EXPECT_FALSE(details->ShowButton()->isVisible());
    EXPECT_FALSE(details->HideButton()->isVisible());
}
