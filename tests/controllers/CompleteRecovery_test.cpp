// Complete recovery through the wizard, on images made at test time: the mode button, Ctrl+O on
// the device page with the image, Next on the found-file-systems page, and the "Root" tree the
// found-files page receives, written out and compared with what was put on the card.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "filesystems/ScanOptions.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "platform/Log.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/controllers/WizardFixture.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sets scan options for one test and puts them back.
struct CarvingOptions {
    CarvingOptions(u32 recoverRaw, u32 rawOnly) : saved(GetScanOptions().m_raw) {
        GetScanOptions().m_raw.m_bRecoverRawFiles = recoverRaw;
        GetScanOptions().m_raw.m_bRawFilesOnly = rawOnly;
    }
    ~CarvingOptions() { GetScanOptions().m_raw = saved; }
    RawScanOptions saved;
};

// The wizard on page 2 of complete recovery, Ctrl+O answering the image.
struct CompleteWizard {
    explicit CompleteWizard(const std::string& image) : w(&catalog) {
        w.tools.m_rawImagePath = image;
        auto* mode = CRecoveryModeSelectController::GetInstance();
        mode->SetMode(RECOVERY_MODE_COMPLETE);
        mode->OnNext();
    }
    CCompleteRecoveryPartitionDeviceSelectController& Page2() { return w.context->CompleteRecoveryPartition(); }
    CCompleteRecoveryScanPartitionDeviceSelectController& Page7() { return w.context->CompleteRecoveryScan(); }
    HeadlessPartitionChooser& Chooser() { return *w.sheet.Page(7).Chooser(); }

    ImageDiskCatalog catalog{{}};
    HeadlessWizard w;
};

// Writes every child of the found-files page's "Root" into out and reads back what was written,
// by path below out.
std::map<std::string, std::vector<u8>> RecoverRoot(HeadlessWizard& w, IStorageDevice* device, const std::string& out) {
    CFileSystemNode* root = w.context->FileSelect().GetTree();
    EXPECT_NE(root, nullptr);
    if (root == nullptr) return {};
    std::filesystem::create_directories(out);
    root->CheckNode(root, 0);
    for (CFileNode* tree = root->m_pFirstChild; tree != nullptr; tree = tree->m_pNextSibling) {
        CountingRecoverCallback progress;
        RecoverFolderArgs args;
        std::string created;
        EXPECT_EQ(RecoverFolder(&progress, device, tree, &args, out.c_str(), &created), 1);
        EXPECT_EQ(args.dwFailedFiles, 0u);
    }
    return ReadFolderFiles(out);
}

TEST(CompleteRecovery, ReformattedCardGivesBackEveryPhotoThroughCtrlO) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    CompleteWizard cw(image);
    HeadlessWizard& w = cw.w;
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 2);

    StartLogCapture();
    cw.Page2().OpenRawImageAndScan();
    std::vector<std::string> log = StopLogCapture();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 7);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    EXPECT_EQ(w.sheet.WaitCursorDepth(), 0);
    EXPECT_EQ(w.progress.ScanDialogsMade(), 1);
    ASSERT_FALSE(log.empty());
    // The raw image holds no file system its record could name.
    EXPECT_EQ(log[0], "Intelligent searching partition device - *:(UNKNOWN)");
    EXPECT_TRUE(Contains(log, "Searched partition list:"));
    EXPECT_TRUE(Contains(log, std::string(96, '-')));
    EXPECT_EQ(w.Controller(7)->GetPrevController(), w.Controller(2));
    PartitionDeviceRecord* raw = cw.Page2().GetRawImageRecord();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->fileSystemType, static_cast<u32>(FS_NONE));
    EXPECT_EQ(cw.Page2().GetSourceItem(), raw);
    EXPECT_EQ(cw.Page2().IsDriveOnSelectedVolume('C'), 0);
    EXPECT_TRUE(w.sheet.Page(2).DeviceView()->Rows().empty()) << "the raw image is never listed";

    // The chooser of page 7 checks the best candidate alone.
    HeadlessPartitionChooser& chooser = cw.Chooser();
    ASSERT_GE(chooser.GetRowCount(), 2);
    EXPECT_EQ(chooser.Limit(), 1);
    EXPECT_EQ(chooser.GetCheckedCount(), 1);
    EXPECT_EQ(chooser.IsRowChecked(0), 1);
    EXPECT_EQ(chooser.Rows()[0].name, "Partition 1 FAT32");
    EXPECT_EQ(chooser.ShownSource().kind, 3u);
    EXPECT_EQ(chooser.ShownSource().sectorCount, 40u * 2048);

    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 9);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    EXPECT_EQ(w.Controller(9)->GetPrevController(), w.Controller(7));
    CFileSystemNode* root = w.context->FileSelect().GetTree();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->m_pProperties->GetName(), "Root");
    ASSERT_NE(root->m_pFirstChild, nullptr);
    EXPECT_EQ(root->m_pFirstChild->m_pNextSibling, nullptr);
    EXPECT_STREQ(root->m_pFirstChild->m_pProperties->GetName(), "1 FAT32");

    std::map<std::string, std::vector<u8>> byName;
    for (const auto& [path, bytes] : RecoverRoot(w, raw->device, dir.File("out"))) {
        EXPECT_EQ(path.rfind("1 FAT32/", 0), 0u) << path;
        byName[BaseName(path)] = bytes;
    }
    for (const auto& [path, bytes] : photos) {
        auto found = byName.find(BaseName(path));
        ASSERT_NE(found, byName.end()) << path;
        EXPECT_TRUE(found->second == bytes) << path;
    }

    // Home drops every step; the raw image goes with page 2's reset.
    w.sheetController.OnHome();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 0);
    EXPECT_EQ(cw.Page2().GetRawImageRecord(), nullptr);
    EXPECT_EQ(cw.Page2().GetSourceItem(), nullptr);
    EXPECT_TRUE(cw.Page7().GetResults().candidates.empty());
}

// Ctrl+O again frees the last raw image (the leak run sees it), and a cancelled file dialog
// keeps things as they were.
TEST(CompleteRecovery, EachCtrlOReplacesTheRawImageOfTheLast) {
    FatTempDir dir;
    const std::string blank = dir.File("blank.img");
    WriteWholeFile(blank, std::vector<u8>(1 << 20, 0));
    CarvingOptions options(0, 0);
    CompleteWizard cw(blank);
    for (int run = 0; run < 3; ++run) {
        cw.Page2().OpenRawImageAndScan();
        ASSERT_NE(cw.Page2().GetRawImageRecord(), nullptr) << run;
        EXPECT_EQ(cw.w.sheet.GetCurrentPageIndex(), 2) << run;
    }
    PartitionDeviceRecord* last = cw.Page2().GetRawImageRecord();
    cw.w.tools.m_rawImagePath.clear();
    cw.Page2().OpenRawImageAndScan();
    EXPECT_EQ(cw.Page2().GetRawImageRecord(), last);
    EXPECT_EQ(cw.w.tools.m_rawImageChoices, 4);
    // A refresh keeps it, since it is no row of the lists it empties.
    cw.Page2().RefreshDeviceList();
    EXPECT_EQ(cw.Page2().GetSourceItem(), last);
}

TEST(CompleteRecovery, CarvingOnlyGoesStraightToTheRawFiles) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    CarvingOptions options(1, 1);
    CompleteWizard cw(image);
    StartLogCapture();
    cw.Page2().OpenRawImageAndScan();
    std::vector<std::string> log = StopLogCapture();
    ASSERT_EQ(cw.w.sheet.GetCurrentPageIndex(), 9);
    EXPECT_TRUE(Contains(log, "Did not find any possible partition. Building RAW file tree."));
    EXPECT_EQ(cw.w.Controller(9)->GetPrevController(), cw.w.Controller(2));
    CFileSystemNode* root = cw.w.context->FileSelect().GetTree();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->m_pFirstChild, nullptr);
    EXPECT_EQ(root->m_pFirstChild->m_pNextSibling, nullptr);
    EXPECT_STREQ(root->m_pFirstChild->m_pProperties->GetName(), "Raw Files");
    EXPECT_EQ(root->m_Statistics.dwFiles, photos.size());
    EXPECT_TRUE(cw.Page7().GetResults().controllers.empty());
}

TEST(CompleteRecovery, NothingFoundWithoutCarvingSaysSo) {
    FatTempDir dir;
    const std::string blank = dir.File("blank.img");
    WriteWholeFile(blank, std::vector<u8>(2 << 20, 0));
    // Carving off, and with carving on a blank image carves nothing either.
    for (u32 carving : {0u, 1u}) {
        CarvingOptions options(carving, 0);
        CompleteWizard cw(blank);
        StartLogCapture();
        cw.Page2().OpenRawImageAndScan();
        std::vector<std::string> log = StopLogCapture();
        EXPECT_TRUE(Contains(log, "Did not find any RAWfiles")) << carving;
        ASSERT_EQ(cw.w.prompter.ShownBoxes().size(), 1u) << carving;
        EXPECT_EQ(cw.w.prompter.ShownBoxes()[0].text, "No files found!");
        EXPECT_EQ(cw.w.prompter.ShownBoxes()[0].style, PROMPT_OK | PROMPT_ICON_INFORMATION);
        EXPECT_EQ(cw.w.sheet.GetCurrentPageIndex(), 2) << carving;
        EXPECT_EQ(cw.w.context->FileSelect().GetTree(), nullptr);
        EXPECT_EQ(cw.w.sheet.DisabledDepth(), 0);
    }
}

// Between one and four ticked rows are built; none or five are refused without a build.
TEST(CompleteRecovery, TickedRowsBetweenOneAndFour) {
    FatTempDir dir;
    std::string image;
    if (!MakeCardOfSmallVolumes(dir, 5, &image)) GTEST_SKIP() << "dosfstools or mtools are missing";
    CompleteWizard cw(image);
    cw.Page2().OpenRawImageAndScan();
    ASSERT_EQ(cw.w.sheet.GetCurrentPageIndex(), 7);
    HeadlessPartitionChooser& chooser = cw.Chooser();
    ASSERT_GE(chooser.GetRowCount(), 5);
    EXPECT_EQ(chooser.GetCheckedCount(), 1);

    struct Case {
        int ticked;
        const char* box;
    } cases[] = {
        {0, "Please choose a partition to recover."},
        {5, "Please select partitions, the number of partitions should be no more than 4 !"},
    };
    for (const Case& c : cases) {
        for (int row = 0; row < chooser.GetRowCount(); ++row) chooser.SetRowChecked(row, row < c.ticked);
        cw.w.prompter.Clear();
        const int dialogs = cw.w.progress.DialogsMade();
        cw.w.sheetController.OnNext();
        ASSERT_EQ(cw.w.prompter.ShownBoxes().size(), 1u) << c.ticked;
        EXPECT_EQ(cw.w.prompter.ShownBoxes()[0].text, c.box);
        EXPECT_EQ(cw.w.progress.DialogsMade(), dialogs) << "nothing is built";
        EXPECT_EQ(cw.w.sheet.GetCurrentPageIndex(), 7);
    }

    for (int row = 0; row < chooser.GetRowCount(); ++row) chooser.SetRowChecked(row, row < 4);
    const int dialogs = cw.w.progress.DialogsMade();
    StartLogCapture();
    cw.w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();
    ASSERT_EQ(cw.w.sheet.GetCurrentPageIndex(), 9);
    EXPECT_EQ(cw.w.progress.DialogsMade(), dialogs + 1) << "page 7 builds every tree under one dialog";
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(Contains(log, "Building directory tree on partition " + std::to_string(row))) << row;
    int trees = 0;
    for (CFileNode* t = cw.w.context->FileSelect().GetTree()->m_pFirstChild; t != nullptr; t = t->m_pNextSibling) ++trees;
    EXPECT_EQ(trees, 4);
}

// A cancelled scan still offers what it found so far; a cancelled build frees its "Root" and the
// page stays.
TEST(CompleteRecovery, CancelledScanOffersWhatItFoundAndACancelledBuildStays) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    CompleteWizard cw(image);
    // Begin, then four calls a step: the scan stops after about ten of its 82 steps.
    cw.w.progress.m_cancelNextScanAtCall = 41;
    cw.Page2().OpenRawImageAndScan();
    EXPECT_LT(cw.w.progress.LastScanStep(), 20u);
    ASSERT_EQ(cw.w.sheet.GetCurrentPageIndex(), 7) << "the boot sector at 0 was seen before the stop";
    EXPECT_FALSE(cw.Page7().GetResults().candidates.empty());

    for (long cancelAt : {1L, 3L}) {
        cw.w.progress.m_cancelNextAtCall = cancelAt;
        cw.w.sheetController.OnNext();
        EXPECT_TRUE(cw.w.progress.m_last.cancelled) << cancelAt;
        EXPECT_EQ(cw.w.sheet.GetCurrentPageIndex(), 7) << cancelAt;
        EXPECT_EQ(cw.w.context->FileSelect().GetTree(), nullptr);
        EXPECT_EQ(cw.w.sheet.DisabledDepth(), 0);
        EXPECT_TRUE(cw.w.prompter.ShownBoxes().empty());
    }
    // Not cancelled, it builds.
    cw.w.sheetController.OnNext();
    EXPECT_EQ(cw.w.sheet.GetCurrentPageIndex(), 9);
}

// The lists of a device page hold its rows' records: a refresh forgets a source item that was
// one of them.
TEST(CompleteRecovery, RefreshForgetsASourceItemOfTheOldList) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    CarvingOptions options(0, 0);
    HeadlessWizard w(&catalog);
    w.Enter(0, 2);
    HeadlessDeviceView* view = w.sheet.Page(2).DeviceView();
    ASSERT_EQ(view->Rows().size(), 1u);
    EXPECT_EQ(view->Rows()[0].name, fixture.image + " : PHOTOS  (FAT32)");
    view->Select(0);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 7);
    ControllerSource source;
    w.Controller(7)->GetSource(&source);
    EXPECT_NE(source.item, nullptr);
    w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
    w.sheetController.OnBack();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 2);
    EXPECT_EQ(w.context->CompleteRecoveryPartition().GetSourceItem(), nullptr);
    w.Controller(2)->GetSource(&source);
    EXPECT_EQ(source.item, nullptr);
}

TEST(CompleteRecovery, NextWithoutARowAsksForOne) {
    HeadlessWizard w;
    w.Enter(0, 2);
    w.sheetController.OnNext();
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "Select a partition to recover, please.");
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 2);
    // Page 7 without results asks for a device.
    w.Enter(2, 7);
    w.prompter.Clear();
    w.sheetController.OnNext();
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "Select a device to recover please.");
    // The settings open in each page's form.
    w.context->CompleteRecoveryPartition().ShowAdvancedSettings();
    w.context->CompleteRecoveryScan().ShowAdvancedSettings();
    EXPECT_EQ(w.tools.m_settingsForms, (std::vector<int>{1, 0}));
}

}  // namespace
