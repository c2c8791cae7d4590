// The recovering dialog over a FAT32 volume's quick tree: what it writes matches the volume's
// files and what its headless twin writes, and "Quit recovering?" answered Yes stops it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <filesystem>

#include "app/controllers/Headless.h"
#include "app/controllers/QuickTreeEntries.h"
#include "app/dialogs/DetailToggle.h"
#include "app/dialogs/QtProgressFactory.h"
#include "app/dialogs/ProgressMath.h"
#include "app/dialogs/RecoveringDlg.h"
#include "app/dialogs/SingleFileDialogs.h"
#include "filesystems/FileProperties.h"
#include "filesystems/FileNode.h"
#include "storage/FileSystemType.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "resources/Pictures.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/ButtonPlus.h"

namespace {

// The found-files page's selection: one checked tree.
class OneTreeSelection : public IFileView {
public:
    // The root is borrowed: BuiltVolume frees the tree, so the volume must outlive this selection.
    // Both calls answer from that one node, so a dialog gets its totals and its files from the
    // same tree.
    explicit OneTreeSelection(CFileSystemNode* root) : m_root(root) {}
    void GetStatistics(NodeStatistics* out) override { m_root->GetStatistics(out); }
    std::vector<CFileSystemNode*> GetCheckedTrees() override { return {m_root}; }

private:
    CFileSystemNode* m_root;
};

// Makes a FAT32 image, loads it into memory and quick-builds a tree from it. made is set last, so
// it stays false when the image or the tree could not be had; check it before touching device,
// root or statistics.
struct BuiltVolume {
    FatTempDir dir;
    std::string image;
    std::map<std::string, std::vector<u8>> files;
    std::unique_ptr<FatMemoryDevice> device;
    CFileSystemNode* root = nullptr;
    NodeStatistics statistics;
    bool made = false;
    BuiltVolume() {
        if (!MakeFat32Volume(dir, &image, &files)) return;
        device = std::make_unique<FatMemoryDevice>(ReadWholeFile(image));
        HeadlessBuildDirectoryDialog build(0, nullptr);
        root = RunFatQuickBuild(&build, device.get(), FS_FAT32, 1, [] {});
        if (root == nullptr) return;
        // The order matters: the tree is checked, its totals are recomputed, and then they are
        // copied. The tests take their expected file count and byte total from this copy.
        root->CheckNode(root, 0);
        root->RecomputeStatistics();
        root->GetStatistics(&statistics);
        made = true;
    }
    // A destructor's body runs before the members go, so the tree is freed while the device it was
    // built from still exists. A null root means no tree was built.
    ~BuiltVolume() {
        if (root != nullptr) FreeFileTree(root);
    }
};

// Each file written is one of the volume's, byte for byte (short names read back in capitals).
void ExpectWrittenFilesAreTheVolumes(const std::map<std::string, std::vector<u8>>& written,
                                     const std::map<std::string, std::vector<u8>>& files) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char holds for bytes above 127 where char is signed.
    const auto upper = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    for (const auto& [writtenPath, writtenBytes] : written) {
        bool found = false;
        for (const auto& [path, bytes] : files) {
            // The leading slash makes the match start at a whole name: "hill.jpg" becomes
            // "/HILL.JPG", which ends "X/HILL.JPG" but not "X/UPHILL.JPG". Folders the writer puts
            // in front of the volume's own path are ignored.
            const std::string suffix = "/" + upper(path);
            const std::string shown = upper(writtenPath);
            if (shown.size() >= suffix.size() && shown.compare(shown.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found = true;
                EXPECT_TRUE(writtenBytes == bytes) << writtenPath;
            }
        }
        // This looks from the written files to the volume's, so a file that was never written goes
        // unnoticed here; the caller compares the number of files separately.
        EXPECT_TRUE(found) << writtenPath << " is none of the volume's files";
    }
}

}  // namespace

using progress::FormatRecoverySize;

TEST(RecoveringDialog, WritesWhatItsHeadlessTwinWritesWithTheSameCounts) {
    BuiltVolume volume;
    if (!volume.made) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    OneTreeSelection selection(volume.root);
    ScratchFolder out("svrecovering.");
    // Two output folders keep the runs apart, so the second cannot meet names the first has
    // already used.
    const std::string windowOut = out.File("window"), headlessOut = out.File("headless");
    std::filesystem::create_directories(windowOut);
    std::filesystem::create_directories(headlessOut);

    QtProgressDialogFactory factory;
    std::unique_ptr<IRecoveringDialog> dialog = factory.CreateRecoveringDialog();
    // Run returns when the recovery is over, so the counts and paths can be read straight after
    // it. The twin then gets the same selection and device, which leaves the dialog as the one
    // difference.
    dialog->Run(&selection, volume.device.get(), windowOut);
    HeadlessProgressFactory headlessFactory;
    std::unique_ptr<IRecoveringDialog> twin = headlessFactory.CreateRecoveringDialog();
    twin->Run(&selection, volume.device.get(), headlessOut);

    EXPECT_EQ(dialog->GetFileCount(), static_cast<int>(volume.statistics.dwCheckedFiles));
    // Without this, an empty selection would satisfy the equalities around it with zeros.
    EXPECT_GT(dialog->GetFileCount(), 0);
    EXPECT_EQ(dialog->GetRecoveredCount(), dialog->GetFileCount());
    EXPECT_EQ(dialog->GetFileCount(), twin->GetFileCount());
    EXPECT_EQ(dialog->GetRecoveredCount(), twin->GetRecoveredCount());
    // An assertion that stops the test, because the first path is indexed next. The full paths
    // differ by output folder, so just the last name is compared.
    ASSERT_EQ(dialog->GetSavedPaths().size(), 1u);
    EXPECT_EQ(std::filesystem::path(dialog->GetSavedPaths()[0]).filename(),
              std::filesystem::path(twin->GetSavedPaths()[0]).filename());
    const auto written = ReadFilesBelow(windowOut);
    EXPECT_EQ(written, ReadFilesBelow(headlessOut));
    EXPECT_EQ(written.size(), static_cast<size_t>(dialog->GetRecoveredCount()));
    ExpectWrittenFilesAreTheVolumes(written, volume.files);

    // The factory hands out the interface; the cast reaches the widgets, which keep their last
    // texts after the window is hidden.
    auto* window = dynamic_cast<CRecoveringDlg*>(dialog.get());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // No file was left out, so both count labels end on the same number.
    EXPECT_EQ(window->Label("1007")->text(), QString::number(dialog->GetFileCount()));
    EXPECT_EQ(window->Label("1006")->text(), QString::number(dialog->GetFileCount()));
    EXPECT_EQ(window->Label("1009")->text().toStdString(), FormatRecoverySize(volume.statistics.u64CheckedBytes));
    // The bar counts bytes here and its range is an int, so this expectation holds for a checked
    // total of up to 2147483647 bytes.
    EXPECT_EQ(window->Bar()->maximum(), static_cast<int>(volume.statistics.u64CheckedBytes));
    EXPECT_EQ(window->Bar()->value(), window->Bar()->maximum());
}

TEST(RecoveringDialog, QuitAnsweredYesStopsTheRecovery) {
    BuiltVolume volume;
    if (!volume.made) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    OneTreeSelection selection(volume.root);
    // A second device over the same image bytes: the tree was built from volume.device, but the
    // positions it holds are just as valid here.
    HeldFatDevice held(ReadWholeFile(volume.image));
    ScratchFolder out("svrecovering.");
    CRecoveringDlg dialog;
    // In place before Run, because the question comes up while Run is still on the stack. It also
    // records the boxes it answers.
    BoxAnswerer answers({QMessageBox::Yes});
    // Filled inside the callback and checked after Run. Starting at false also makes the test fail
    // if the callback never runs.
    bool visibleWhileAsked = false;
    // The first zero timer runs before the dialog's work starts; the one it posts runs once the
    // writer pumps.
    QTimer::singleShot(0, &dialog, [&] {
        // The dialog is the timer's context, so Qt drops the callback if the dialog is destroyed
        // first; the lambda holds references to this test's locals.
        QTimer::singleShot(0, &dialog, [&] {
            visibleWhileAsked = dialog.isVisible();
            dialog.CancelButton()->click();  // returns once the question is answered
            held.Release();
        });
    });
    dialog.Run(&selection, &held, out.Path());
    EXPECT_TRUE(visibleWhileAsked);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Quit recovering?");
    EXPECT_TRUE(dialog.Cancelled());
    EXPECT_EQ(dialog.GetFileCount(), static_cast<int>(volume.statistics.dwCheckedFiles));
    // How many files were finished before the stop is not fixed, so the test asks for fewer than
    // the total. The file count itself stays at the full selection even after a cancel.
    EXPECT_LT(dialog.GetRecoveredCount(), dialog.GetFileCount());
    EXPECT_EQ(dialog.windowTitle(), "Cancelling...");
}

// 1167 hides the counts, sizes and current file and the dialog shrinks, with the bar and Cancel
// moving up; 1156 gives the full layout back. Cancel wears its four pictures.
TEST(RecoveringDialog, DetailTogglesShrinkAndRestoreTheDialog) {
    CRecoveringDlg dialog;
    dialog.show();
    // Show and layout events must be handled before visibility and positions are read; the same
    // goes after the clicks below.
    QApplication::processEvents();
    CDetailToggle* details = dialog.Details();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->Expanded());
    EXPECT_TRUE(details->HideButton()->isVisible());
    EXPECT_FALSE(details->ShowButton()->isVisible());
    EXPECT_EQ(details->HideButton()->objectName(), "1167");
    EXPECT_EQ(details->ShowButton()->objectName(), "1156");
    EXPECT_EQ(details->HideButton()->size(), PictureSize(416));
    EXPECT_EQ(dialog.CancelButton()->size(), QSize(85, 30));
    EXPECT_EQ(dialog.CancelButton()->CurrentPicture(), CButtonPlus::Picture::Normal);
    // The full layout is measured, not written down as pixels, because heights depend on the
    // platform's fonts and style.
    const int fullHeight = dialog.height();
    const int barTop = dialog.Bar()->y();
    const int cancelTop = dialog.CancelButton()->y();

    QTest::mouseClick(details->HideButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(details->Expanded());
    for (const char* id : {"1007", "1006", "1009", "1008", "1012"}) EXPECT_FALSE(dialog.Label(id)->isVisible()) << id;
    for (const char* id : {"1010", "1011"}) EXPECT_TRUE(dialog.Label(id)->isVisible()) << id;
    EXPECT_LT(dialog.height(), fullHeight);
    EXPECT_LT(dialog.Bar()->y(), barTop);
    EXPECT_LT(dialog.CancelButton()->y(), cancelTop);
    EXPECT_TRUE(details->ShowButton()->isVisible());
    EXPECT_FALSE(details->HideButton()->isVisible());

    QTest::mouseClick(details->ShowButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(details->Expanded());
    EXPECT_TRUE(dialog.Label("1007")->isVisible());
    // Exact equality, so a round trip of hiding and showing may not leave the dialog even one
    // pixel off.
    EXPECT_EQ(dialog.height(), fullHeight);
    EXPECT_EQ(dialog.Bar()->y(), barTop);
    EXPECT_TRUE(details->HideButton()->isVisible());

    // No events are pumped before the check, so the picture has to be right as soon as setEnabled
    // returns.
    dialog.CancelButton()->setEnabled(false);
    EXPECT_EQ(dialog.CancelButton()->CurrentPicture(), CButtonPlus::Picture::Disabled);
}

namespace {

// Depth first: a node, then what lies below it, then its next sibling. The first match wins and a
// null start gives null. Nodes without properties or a name cannot match, but their children are
// still searched. The comparison is case-sensitive.
CFileNode* FindNode(CFileNode* node, const char* name) {
    for (; node != nullptr; node = node->m_pNextSibling) {
        if (node->m_pProperties != nullptr && node->m_pProperties->GetName() != nullptr &&
            std::string(node->m_pProperties->GetName()) == name)
            return node;
        if (CFileNode* found = FindNode(node->m_pFirstChild, name)) return found;
    }
    return nullptr;
}

}  // namespace

// A good file ends the preview with 1 and the file written; a target that cannot be made ends it
// with 2 and "Cannot preview this file."; Abort ends it with 2 and no message. The context-menu
// form names the file in its title.
TEST(SingleFileDialogs, PreviewEndsWithOneOrTwoAndSaysSoOnlyOnFailure) {
    BuiltVolume volume;
    if (!volume.made) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    // The tree gives the short name in capitals, while volume.files keeps the path as
    // "DCIM/TRIP/hill.jpg".
    CFileNode* hill = FindNode(volume.root, "HILL.JPG");
    ASSERT_NE(hill, nullptr);
    ScratchFolder out("svpreview.");

    {
        // An answer is queued though no box is expected, so a stray one is recorded and fails the
        // check below. The braces give this case its own dialog and an empty record.
        BoxAnswerer answers({QMessageBox::Ok});
        CPreviewLoadingDlg dialog(volume.device.get(), hill, out.File("good.jpg"));
        EXPECT_EQ(dialog.windowTitle(), "Loading...");
        EXPECT_EQ(dialog.Run(), 1);
        EXPECT_TRUE(answers.seen.empty());
        EXPECT_TRUE(ReadWholeFile(out.File("good.jpg")) == volume.files.at("DCIM/TRIP/hill.jpg"));
        EXPECT_EQ(dialog.PercentLabel()->text(), "100%");
        EXPECT_EQ(dialog.Bar()->value(), 100);
    }
    {
        // The writer fills sectors it cannot read, so a failure is a target it cannot create.
        BoxAnswerer answers({QMessageBox::Ok});
        CPreviewLoadingDlg dialog(volume.device.get(), hill, out.File("no such folder/broken.jpg"));
        EXPECT_EQ(dialog.Run(), 2);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "Cannot preview this file.");
        EXPECT_EQ(answers.seen[0].caption, "SV");
        EXPECT_EQ(answers.seen[0].icon, QMessageBox::Information);
    }
    {
        HeldFatDevice held(ReadWholeFile(volume.image));
        BoxAnswerer answers({QMessageBox::Ok});
        CPreviewLoadingDlg dialog(&held, hill, out.File("aborted.jpg"));
        // Two nested timers, as in the quit test, so the click lands once the work has begun. The
        // device is released after the click, so the abort is already in when reading goes on.
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, &dialog, [&] {
                dialog.AbortButton()->click();
                held.Release();
            });
        });
        EXPECT_EQ(dialog.Run(), 2);
        EXPECT_TRUE(answers.seen.empty());
        EXPECT_TRUE(dialog.Cancelled());
        EXPECT_EQ(dialog.windowTitle(), "Cancelling...");
    }
    {
        BoxAnswerer answers({QMessageBox::Ok});
        CRBClickRecoverFileDlg dialog(volume.device.get(), hill, out.File("one.jpg"));
        EXPECT_EQ(dialog.windowTitle(), "Recovering...");
        EXPECT_EQ(dialog.Run(), 1);
        // Read after Run: the label must be neither empty nor the bare word "Recover".
        EXPECT_FALSE(dialog.TitleLabel()->text().isEmpty());
        EXPECT_NE(dialog.TitleLabel()->text(), "Recover");
        EXPECT_TRUE(ReadWholeFile(out.File("one.jpg")) == volume.files.at("DCIM/TRIP/hill.jpg"));
    }
}
