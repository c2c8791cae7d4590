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
#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemType.h"
#include "ui/controls/PropertiesDlg.h"

namespace {

// Follows the same rule as BrowserScreensFolder, so both sets of screens land in one folder and
// the picture names must differ between the two files.
QString DialogScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// Fits the dialog to its contents, shows it without a modal loop, so nothing waits for a click,
// and saves what it paints. The bounds of 100 by 40 only catch a collapsed layout; the look is
// left to a person. The ASSERT leaves this helper alone, so the calling test goes on with its next
// dialog.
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
    // The main thread handles no events while it waits here, so Begin and StepBy must return
    // without waiting for it. Whatever they posted to it is delivered by the processEvents below,
    // before the picture is taken.
    worker.join();
    QApplication::processEvents();
    SaveDialog(build, QStringLiteral("dialog-build-directory"));

    CIntelligentSearchingDialog scan;
    SaveDialog(scan, QStringLiteral("dialog-intelligent-searching"));

    CLostPartitionSearchingDialog search;
    search.Begin(0, 1000);
    for (int i = 0; i < 300; ++i) search.Tick();
    // No events are handled during the loop of ticks, so the display is brought up to the 300
    // counted steps explicitly.
    search.Refresh();
    SaveDialog(search, QStringLiteral("dialog-partition-searching"));

    CRecoveringDlg recovering;
    SaveDialog(recovering, QStringLiteral("dialog-recovering"));

    // This dialog and the next are built from null pointers and an empty string, so constructing
    // and painting them must work without a file.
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

// The properties of a found file and of a found partition.
TEST(DialogScreens, PropertiesOfAFileAndAPartition) {
    // Declared ahead of the properties dialog, which is handed a raw node, so that the tree is
    // destroyed after it.
    FileTree root(CreateFileSystemNode());
    root->SetFileSystemType(FS_NTFS);
    root->SetVolumeGeometry(2048, 8);
    CFileNode* node = CreateFileNode();
    CNTFSFileProperties* file = CreateNTFSFileProperties();
    // The length is passed separately and leaves out the terminating zero: the name has 23
    // characters. Change both together.
    file->SetName("Sunset at the beach.jpg", 23);
    file->m_u64Size = 2345678;
    file->m_u64RecordSector = 6291584;
    file->m_bState = FILE_STATE_DELETED;
    CNoneResidentNTFSDataRunList runs;
    runs.AppendRun({786440, 64});
    runs.AppendRun({912000, 223});
    // The packed form is built from the local list and handed to the file's record, which owns it
    // from here on.
    file->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    node->m_pProperties = file;
    // SetNode receives the node alone, so the file system type and geometry set on the root can be
    // reached only through this link; attach before the dialog is filled.
    AttachChildNode(root.get(), node);
    CPropertiesDlg properties;
    properties.SetNode(node);
    SaveDialog(properties, QStringLiteral("properties-file"));

    // The numbers have to agree with each other: start 2048, plus 32 reserved sectors, plus two
    // FATs of 15264 sectors each, gives 32608, the data area's sector counted from the start of
    // the disk. Changing one of them means working out the data area again.
    CFATSearchedPartitionInfo candidate;
    candidate.m_dwFileSystemType = FS_FAT32;
    candidate.m_dwEvidenceFlags = FAT_EVIDENCE_FAT32_DBR | FAT_EVIDENCE_FOLDERS | FAT_EVIDENCE_FAT1 | FAT_EVIDENCE_FAT2;
    candidate.m_u64StartSect = 2048;
    candidate.m_wReservedSectors = 32;
    candidate.m_dwSectorsPerFat = 15264;
    candidate.m_u64DtAreaSect = 32608;
    candidate.m_bClstSize = 64;
    candidate.SetTotalSectors(62531584);
    CScanPartitionPropertiesDlg partition;
    // Takes the address of a local, which is declared before the dialog and so outlives it.
    partition.SetCandidate(&candidate);
    SaveDialog(partition, QStringLiteral("properties-partition"));
}
