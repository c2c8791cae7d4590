// The destination and result pages in the sheet at its smallest size, rendered into
// build/screens/destination.png and build/screens/result.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>

#include "app/ChildView.h"
#include "app/SaveFilePages.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"
#include "ui/controls/EditPlus.h"

namespace {

// Renders the destination page and then the result page of one wizard sheet, with figures set by
// hand instead of a real save. Each page is shown, filled through its setters and grabbed after
// pending events have run. The picture shows the whole view, whose size is checked on the first
// page.
QString SaveScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

TEST(SaveScreens, DestinationAndResultPages) {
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

    CSaveFilePage* destination = sheet->SaveFilePage();
    sheet->ShowPage(PAGE_SAVE_FILE);
    // The size is 700 times 1048576, and the count 1289 is used again on the result page.
    destination->SetSelection(734003200, 1289);
    destination->ResetDestination();
    // Answers with fixed amounts of 61, 237 and 64 GiB whatever the path, so the picture does not
    // depend on the disk of the machine. It is installed before the destination is set.
    destination->SetSpaceQuery([](const std::string&) {
        return DestinationSpace{61ULL << 30, 237ULL << 30, 64ULL << 30};
    });
    destination->SetDestinationFromTree(QStringLiteral("/home/anna/Recovered"));
    QCoreApplication::processEvents();
    QPixmap screen = view.grab();
    EXPECT_EQ(screen.size(), QSize(760, 496));
    EXPECT_TRUE(screen.save(SaveScreensFolder() + QStringLiteral("/destination.png"), "PNG"));

    CSaveResultPage* result = sheet->ResultPage();
    sheet->ShowPage(PAGE_SAVE_RESULT);
    result->ClearSavedPaths();
    // Matches the two paths added next.
    result->SetPathCount(2);
    result->AddSavedPath("/home/anna/Recovered/DCIM");
    result->AddSavedPath("/home/anna/Recovered/Music");
    result->SetDestination("/home/anna/Recovered");
    // Two fewer than the file count of 1289, so the page is drawn for a save that did not recover
    // everything.
    result->SetRecoveredCount(1287);
    result->SetFileCount(1289);
    // Called once the paths and counts are all in place.
    result->Refresh();
    QCoreApplication::processEvents();
    screen = view.grab();
    EXPECT_TRUE(screen.save(SaveScreensFolder() + QStringLiteral("/result.png"), "PNG"));
}

}  // namespace
