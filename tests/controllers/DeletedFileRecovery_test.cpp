#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "platform/Log.h"
#include "storage/Allocator.h"
#include "storage/MemoryProblem.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/controllers/WizardFixture.h"
#include "tests/support/PumpGate.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Deleted-file recovery through the wizard, as a user runs it: the mode button, the volume row,
// Next; then the whole "Deleted Files" tree is checked and written with the recovery writer.
// The volume is the row'th of rowCount rows, with the drive letter `letter`.
void RecoverDeletedFilesEndToEnd(const DeletedFileFixture& fixture, const char* typeName, const FatTempDir& dir,
                                 size_t row = 0, size_t rowCount = 1, char letter = 'C') {
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(RECOVERY_MODE_DELETED);
    mode->OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 1);
    HeadlessDeviceView* view = w.sheet.Page(1).DeviceView();
    ASSERT_EQ(view->Rows().size(), rowCount);
    EXPECT_NE(view->Rows()[row].name.find(std::string("  (") + typeName + ")"), std::string::npos)
        << view->Rows()[row].name;
    view->Select(static_cast<int>(row));

    StartLogCapture();
    w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();

    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 9);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    EXPECT_TRUE(Contains(log, "Completely search the selected device."));
    EXPECT_TRUE(Contains(log, "Displaying directory tree."));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind(std::string("Quick searching partition device - ") + letter + ":", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(std::string("(") + typeName + ")"), std::string::npos) << log[0];
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_TRUE(w.prompter.ShownBoxes()[0].checkboxPrompt);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, kDeletedRecoveryPrompt);

    CFileSystemNode* root = w.context->FileSelect().GetTree();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->m_pProperties->GetName(), "Root");
    EXPECT_EQ(root->GetDescriptorWord(1), kDescriptorSharedProperties);
    ASSERT_NE(root->m_pFirstChild, nullptr);
    EXPECT_EQ(root->m_pFirstChild->m_pNextSibling, nullptr);
    ASSERT_TRUE(root->m_pFirstChild->IsFileSystemNode());
    auto* deleted = static_cast<CFileSystemNode*>(root->m_pFirstChild);
    EXPECT_EQ(root->GetFileSystemType(), deleted->GetFileSystemType());
    EXPECT_EQ(root->m_Statistics.dwFiles, fixture.deleted.size());

    ControllerSource source;
    w.Controller(9)->GetSource(&source);
    ASSERT_EQ(source.kind, SOURCE_VOLUME_ITEM);
    auto* item = static_cast<PartitionDeviceRecord*>(source.item);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(w.context->DeleteRecoveryPartition().IsDriveOnSelectedVolume(letter), 1);
    EXPECT_EQ(w.context->DeleteRecoveryPartition().IsDriveOnSelectedVolume(letter + 1), 0);

    root->CheckNode(root, 0);
    EXPECT_EQ(root->m_Statistics.dwCheckedFiles, fixture.deleted.size());

    const std::string out = dir.File(std::string("out-") + typeName);
    std::filesystem::create_directory(out);
    CountingRecoverCallback progress;
    RecoverFolderArgs args;
    std::string created;
    ASSERT_EQ(RecoverFolder(&progress, item->device, deleted, &args, out.c_str(), &created), 1);
    EXPECT_EQ(args.nResult, RECOVER_OK);
    EXPECT_EQ(args.dwFailedFiles, 0u);
    ASSERT_FALSE(created.empty());

    // Every deleted file comes back under its own name and folder, byte for byte, and nothing
    // else does.
    std::map<std::string, std::vector<u8>> recovered = ReadFolderFiles(created);
    for (const auto& [path, bytes] : fixture.deleted) {
        auto found = recovered.find(path);
        ASSERT_NE(found, recovered.end()) << path << " is missing";
        EXPECT_TRUE(found->second == bytes) << path << " differs";
    }
    EXPECT_EQ(recovered.size(), fixture.deleted.size());
    EXPECT_EQ(progress.Files(), fixture.deleted.size());
}

TEST(DeletedFileRecovery, Fat32VolumeEndToEnd) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    RecoverDeletedFilesEndToEnd(fixture, "FAT32", dir);
}

TEST(DeletedFileRecovery, NtfsVolumeEndToEnd) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeNtfsDeletedFiles(dir, &fixture)) GTEST_SKIP() << "an NTFS volume cannot be made or mounted here";
    RecoverDeletedFilesEndToEnd(fixture, "NTFS", dir);
}

// The second volume of a partitioned disk is read through its partition window, by the builder
// and by the writer alike.
TEST(DeletedFileRecovery, SecondPartitionOfADiskEndToEnd) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakePartitionedFatDisk(dir, &fixture)) GTEST_SKIP() << "sfdisk, dosfstools or mtools are missing";
    RecoverDeletedFilesEndToEnd(fixture, "FAT32", dir, 1, 2, 'D');
}

// Only volumes with a quick builder and a drive letter are listed: FAT and NTFS, not EXT2 or a
// volume without a file system.
TEST(DeletedFileRecovery, RowsListOnlyVolumesWithAQuickTree) {
    FatTempDir dir;
    DeletedFileFixture fat;
    if (!MakeFat32DeletedFiles(dir, &fat)) GTEST_SKIP() << "dosfstools or mtools are missing";
    std::vector<std::string> images = {fat.image};
    const std::string ext2 = dir.File("ext2.img");
    bool haveExt2 = HaveTools({"mke2fs"}) && RunTool({"mke2fs", "-q", "-F", "-t", "ext2", ext2, "8M"});
    if (haveExt2) images.push_back(ext2);
    const std::string blank = dir.File("blank.img");
    WriteWholeFile(blank, std::vector<u8>(1 << 20, 0));
    images.push_back(blank);

    ImageDiskCatalog catalog(images);
    HeadlessWizard w(&catalog);
    w.Enter(0, 1);
    EXPECT_EQ(w.sheet.WaitingBoxesShown(), 1);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    EXPECT_EQ(w.context->DeleteRecoveryPartition().GetDiskDeviceList().size(), images.size());
    const auto& rows = w.sheet.Page(1).DeviceView()->Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, fat.image + " : PHOTOS  (FAT32)");
    EXPECT_EQ(rows[0].kind, 2u);
    EXPECT_EQ(rows[0].sectorCount, 40960u * 2);
    EXPECT_EQ(rows[0].information, "image file");

    // Refreshing collects anew: the same single row.
    w.context->DeleteRecoveryPartition().RefreshDeviceList();
    EXPECT_EQ(w.sheet.Page(1).DeviceView()->Rows().size(), 1u);
}

TEST(DeletedFileRecovery, NextWithoutARowAsksForOne) {
    HeadlessWizard w;
    w.Enter(0, 1);
    w.sheetController.OnNext();
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "Select a partition to recover please.");
    EXPECT_EQ(w.prompter.ShownBoxes()[0].style, PROMPT_OK | PROMPT_ICON_INFORMATION);
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 1);
    EXPECT_EQ(w.context->DeleteRecoveryPartition().IsDriveOnSelectedVolume('C'), 0);
}

// Cancel in the build dialog: "User abort." in the log, no box, the page and its list stay.
void CancelledBuildStaysOnThePage(const DeletedFileFixture& fixture) {
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    w.Enter(0, 1);
    w.sheet.Page(1).DeviceView()->Select(0);
    for (long cancelAt : {1L, 2L, 5L}) {
        w.progress.m_cancelNextAtCall = cancelAt;
        StartLogCapture();
        w.sheetController.OnNext();
        std::vector<std::string> log = StopLogCapture();
        EXPECT_TRUE(Contains(log, "User abort.")) << cancelAt;
        EXPECT_FALSE(Contains(log, "Completely search the selected device.")) << cancelAt;
        EXPECT_TRUE(w.progress.m_last.cancelled) << cancelAt;
        EXPECT_TRUE(w.progress.m_last.shown && w.progress.m_last.ended) << cancelAt;
        EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 1) << cancelAt;
        EXPECT_EQ(w.sheet.DisabledDepth(), 0) << cancelAt;
        EXPECT_TRUE(w.prompter.ShownBoxes().empty()) << cancelAt;
        EXPECT_EQ(w.context->DeleteRecoveryPartition().GetBuiltTree(), nullptr) << cancelAt;
        EXPECT_EQ(w.context->FileSelect().GetTree(), nullptr) << cancelAt;
        EXPECT_EQ(w.sheet.Page(1).DeviceView()->Rows().size(), 1u) << cancelAt;
        EXPECT_EQ(w.sheet.Page(1).DeviceView()->GetSelectedIndex(), 0) << cancelAt;
    }
}

TEST(DeletedFileRecovery, CancelledFatBuildStaysOnThePage) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    CancelledBuildStaysOnThePage(fixture);
}

TEST(DeletedFileRecovery, CancelledNtfsBuildStaysOnThePage) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeNtfsDeletedFiles(dir, &fixture)) GTEST_SKIP() << "an NTFS volume cannot be made or mounted here";
    CancelledBuildStaysOnThePage(fixture);
}

// A listed volume whose boot sectors no longer read as FAT gives no tree at all.
TEST(DeletedFileRecovery, BuildWithoutATreeFindsNothing) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    w.Enter(0, 1);
    ASSERT_EQ(w.sheet.Page(1).DeviceView()->Rows().size(), 1u);
    // Wipe the boot sector and its backup after the list was made.
    std::vector<u8> bytes = ReadWholeFile(fixture.image);
    std::fill(bytes.begin(), bytes.begin() + 16 * 512, 0);
    WriteWholeFile(fixture.image, bytes);

    w.sheet.Page(1).DeviceView()->Select(0);
    StartLogCapture();
    w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();
    EXPECT_TRUE(Contains(log, "Found nothing."));
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "No files found, please go to Complete Recovery mode!");
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 1);
    EXPECT_EQ(w.context->DeleteRecoveryPartition().GetBuiltTree(), nullptr);
}

// A built tree always leads on, even with nothing deleted; the check-box prompt comes after
// every tree until the user ticks it once, and Back drops the trees.
TEST(DeletedFileRecovery, EmptyViewStillLeadsOnAndThePromptStopsOnceTicked) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture, /*deleteSome=*/false)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    w.Enter(0, 1);
    auto& controller = w.context->DeleteRecoveryPartition();

    const bool ticks[] = {false, true, false};
    const bool promptShown[] = {true, true, false};
    for (int run = 0; run < 3; ++run) {
        w.prompter.m_tickCheckbox = ticks[run];
        w.prompter.Clear();
        w.sheet.Page(1).DeviceView()->Select(0);
        w.sheetController.OnNext();
        ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 9) << run;
        CFileSystemNode* root = w.context->FileSelect().GetTree();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->m_pFirstChild, nullptr);
        EXPECT_EQ(root->m_pFirstChild->m_pFirstChild, nullptr) << run;  // nothing was deleted
        EXPECT_EQ(root->m_Statistics.dwFiles, 0u);
        EXPECT_NE(controller.GetBuiltTree(), nullptr);
        EXPECT_EQ(!w.prompter.ShownBoxes().empty() && w.prompter.ShownBoxes()[0].checkboxPrompt, promptShown[run])
            << run;

        w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
        w.sheetController.OnBack();
        EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 1) << run;
        EXPECT_EQ(w.context->FileSelect().GetTree(), nullptr);
        EXPECT_EQ(controller.GetBuiltTree(), nullptr);
    }
}

// The window program keeps its events turning while a build runs; the build still ends with its
// tree, and the main window is enabled again.
TEST(DeletedFileRecovery, BuildsWhileTheEventPumpTurns) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> pumpedElsewhere{false};
    // The build's first progress call, on its worker, waits until the interface thread pumps.
    PumpGate gate;
    HeadlessWizard w(&catalog, [&] {
        if (std::this_thread::get_id() != uiThread) pumpedElsewhere = true;
        gate.Pumped();
    });
    std::atomic<bool> calledOnWorker{false};
    w.progress.m_onCallback = [&] {
        if (std::this_thread::get_id() != uiThread) calledOnWorker = true;
        gate.HoldWorker();
    };
    w.Enter(0, 1);
    w.sheet.Page(1).DeviceView()->Select(0);
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 9);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    EXPECT_TRUE(calledOnWorker.load());
    EXPECT_TRUE(gate.ReleasedByPump());
    EXPECT_GE(gate.Pumps(), 1);
    EXPECT_FALSE(pumpedElsewhere.load());
    ASSERT_NE(w.context->FileSelect().GetTree(), nullptr);
    EXPECT_EQ(w.context->FileSelect().GetTree()->m_Statistics.dwFiles, fixture.deleted.size());
}

// Memory running out inside a build reaches the caller, which shows the memory-problem message:
// the main window must not stay disabled behind it, and the page stays.
TEST(DeletedFileRecovery, AllocationFailureInABuildReEnablesTheWindow) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    w.Enter(0, 1);
    w.sheet.Page(1).DeviceView()->Select(0);
    std::atomic<bool> failed{false};
    w.progress.m_onCallback = [&failed] {
        if (!failed.exchange(true)) FailNextAllocationForTest();
    };
    EXPECT_THROW(w.sheetController.OnNext(), MemoryProblem);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    EXPECT_TRUE(w.progress.m_last.ended);
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 1);
    EXPECT_EQ(w.context->FileSelect().GetTree(), nullptr);
    // The next try works.
    w.progress.m_onCallback = {};
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 9);
}

TEST(DeletedFileRecovery, SettingsOpenInTheDevicePageForm) {
    HeadlessWizard w;
    w.context->DeleteRecoveryPartition().ShowAdvancedSettings();
    ASSERT_EQ(w.tools.m_settingsForms.size(), 1u);
    EXPECT_EQ(w.tools.m_settingsForms[0], 1);
}

}  // namespace
