// The screens of the wizard's dialogs: the progress dialogs, the recovering dialog, the check-box
// prompt, the summary panel and the about box, rendered offscreen into build/screens/NAME.png (or
// the folder SV_SCREENS_DIR names) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <cstdlib>
#include <thread>

#include "app/dialogs/ProgressDialogs.h"
#include "app/dialogs/RecoveringDlg.h"
#include "app/dialogs/SingleFileDialogs.h"
#include "app/dialogs/SummaryDialogs.h"
#include "app/dialogs/WizardPrompter.h"

namespace {

QString DialogScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

void SaveDialog(QWidget& widget, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    widget.adjustSize();
    widget.show();
    QApplication::processEvents();
    const QPixmap screen = widget.grab();
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(screen.width(), 100);
    EXPECT_GT(screen.height(), 40);
    EXPECT_TRUE(screen.save(DialogScreensFolder() + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG"));
    widget.hide();
}

}  // namespace

TEST(DialogScreens, ProgressDialogs) {
    CBuildDirectoryDlg build;
    // From a worker, as a build calls it: Cancel stays.
    std::thread worker([&] {
        build.Begin("Building directory tree of FAT32 volume...", 100);
        build.StepBy(40);
    });
    worker.join();
    QApplication::processEvents();
    SaveDialog(build, QStringLiteral("dialog-build-directory"));

    CIntelligentSearchingDialog scan;
    SaveDialog(scan, QStringLiteral("dialog-intelligent-searching"));

    CLostPartitionSearchingDialog search;
    search.Begin(0, 1000);
    for (int i = 0; i < 300; ++i) search.Tick();
    search.Refresh();
    SaveDialog(search, QStringLiteral("dialog-partition-searching"));

    CRecoveringDlg recovering;
    SaveDialog(recovering, QStringLiteral("dialog-recovering"));

    CPreviewLoadingDlg preview(nullptr, nullptr, std::string());
    SaveDialog(preview, QStringLiteral("dialog-preview-loading"));
    CRBClickRecoverFileDlg one(nullptr, nullptr, std::string());
    SaveDialog(one, QStringLiteral("dialog-recover-one-file"));
}

TEST(DialogScreens, PromptSummaryAndAbout) {
    CHasCheckboxPromptDlg prompt(QStringLiteral("The directory tree is built. Deleted files are shown in red."));
    SaveDialog(prompt, QStringLiteral("dialog-checkbox-prompt"));

    CFileSaveDlg summary;
    summary.SetCounts(3, 5);
    summary.SetDestination("/home/user/Recovered files/from the camera card/2026", {});
    summary.resize(480, 120);
    SaveDialog(summary, QStringLiteral("dialog-result-summary"));

    CAboutVantorDlg about;
    SaveDialog(about, QStringLiteral("dialog-about"));
}
