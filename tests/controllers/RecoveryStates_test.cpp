// Saved scans: the state driver on chains of its own, then whole runs of complete and partition
// recovery in which a later run, a fresh wizard over the same state folder, restores the state
// and writes the same files.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/RecoveryStates.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "platform/Log.h"
#include "platform/StateFolder.h"
#include "scan/StateSections.h"
#include "state/RSDataFile.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/controllers/WizardFixture.h"
#include "tests/support/TreeFiles.h"

namespace {

const GUID kFakeSection{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A controller of a hand-made chain: its SaveState writes one section, or fails as a full disk
// does; it may look at the file while the save is under way.
class FakeController : public IWizardPageController {
public:
    FakeController(int stateId, IWizardPageController* previous) : m_stateId(stateId), m_previous(previous) {}
    void Activate() override {}
    void OnHome() override {}
    void OnBack() override {}
    void OnNext() override {}
    void SetPrevController(IWizardPageController* previous) override { m_previous = previous; }
    IWizardPageController* GetPrevController() override { return m_previous; }
    int GetStateId() override { return m_stateId; }
    int GetRecoveryMode() override { return RECOVERY_MODE_COMPLETE; }
    int SaveState(IRSData* writer, IDIRBuildCallback*) override {
        ++saves;
        if (during) during();
        if (fail) throw CRSException(RS_ERROR_WRITE_FAILED);
        writer->BeginSection(kFakeSection);
        RSWrite<u32>(writer, static_cast<u32>(m_stateId));
        writer->EndSection();
        return 1;
    }

    bool fail = false;
    int saves = 0;
    std::function<void()> during;

private:
    int m_stateId;
    IWizardPageController* m_previous;
};

std::vector<u32> ChainOf(const std::string& path) {
    std::vector<u32> ids;
    CRSDataEx reader(RS_MODE_READ);
    if (!reader.Open(path.c_str(), false)) return ids;
    reader.BeginSection(kSectionControllerChain);
    const u32 n = RSRead<u32>(&reader);
    for (u32 i = 0; i < n; ++i) ids.push_back(RSRead<u32>(&reader));
    return ids;
}

u32 StatusOf(const std::string& path) {
    CRSDataEx reader(RS_MODE_READ);
    if (!reader.Open(path.c_str(), false)) return 99;
    return reader.GetVersion();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(RecoveryStates, PageStatusesOfTheStateIds) {
    const struct {
        int stateId;
        u32 status;
    } rows[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}, {4, 4}, {5, 2}, {6, 0}, {7, 0}};
    for (const auto& r : rows) EXPECT_EQ(PageStatusOfStateId(r.stateId), r.status) << r.stateId;
    const struct {
        u32 status;
        int highest;
    } restores[] = {{1, 1}, {2, 5}, {3, 3}, {4, 4}, {0, INT_MAX}, {5, INT_MAX}};
    for (const auto& r : restores) EXPECT_EQ(HighestStateIdOfStatus(r.status), r.highest) << r.status;
    EXPECT_TRUE(StateFilePathOf(RECOVERY_MODE_DELETED, false).empty());
    EXPECT_EQ(StateFilePathOf(RECOVERY_MODE_COMPLETE, true), StateFilePath("sv_cslast.rdf"));
    EXPECT_EQ(StateFilePathOf(RECOVERY_MODE_PARTITION, false), StateFilePath("sv_lpstemp.rdf"));
}

// The chain is saved from the device controller to the saver, without the steps never saved. A
// save that fails at its third section, or is seen half done, is not valid, and the next run
// keeps the last good state.
TEST(RecoveryStates, AFailedOrInterruptedSaveNeverReplacesTheLastState) {
    FakeController device(STATE_ID_COMPLETE_PARTITION, nullptr);
    FakeController unsaved(STATE_ID_NOT_SAVED, &device);
    FakeController scan(STATE_ID_COMPLETE_SCAN, &unsaved);
    FakeController files(STATE_ID_FILE_SELECT, &scan);
    const std::string temp = StateFilePathOf(RECOVERY_MODE_COMPLETE, false);
    const std::string last = StateFilePathOf(RECOVERY_MODE_COMPLETE, true);

    bool validWhileSaving = true;
    files.during = [&] {
        CRSDataEx look(RS_MODE_READ);
        validWhileSaving = look.Open(temp.c_str(), false) && look.IsValidFile();
    };
    ASSERT_EQ(SaveRecoveryStates(&files, nullptr), 1);
    EXPECT_FALSE(validWhileSaving) << "a save cut short here would have looked valid";
    EXPECT_EQ(StatusOf(temp), 2u);
    EXPECT_EQ(ChainOf(temp), (std::vector<u32>{0, 1, 5}));
    EXPECT_EQ(unsaved.saves, 0);
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(ReplaceLastStateFile(&device), 1);
    EXPECT_FALSE(Exists(temp));
    const std::vector<u8> good = ReadWholeFile(last);
    ASSERT_FALSE(good.empty());

    files.during = nullptr;
    files.fail = true;  // the third section
    EXPECT_EQ(SaveRecoveryStates(&files, nullptr), 0);
    EXPECT_EQ(StatusOf(temp), 0u);
    EXPECT_EQ(ReplaceLastStateFile(&device), 1);
    EXPECT_EQ(ReadWholeFile(last), good) << "the last file stays in place";
    EXPECT_TRUE(Exists(temp));

    // Another mode touches no file.
    struct DeletedMode : FakeController {
        using FakeController::FakeController;
        int GetRecoveryMode() override { return RECOVERY_MODE_DELETED; }
    } other(STATE_ID_COMPLETE_SCAN, nullptr);
    EXPECT_EQ(SaveRecoveryStates(&other, nullptr), 0);
    EXPECT_EQ(SetCurrentControllerStatus(&other), 0);
    EXPECT_EQ(DeleteLastStateFile(&other), 0);
    EXPECT_EQ(DeleteLastStateFile(&device), 1);
    EXPECT_FALSE(Exists(last));
}

// A wizard whose scan states stay in the test's state folder, so that the next wizard, a later
// run, finds them.
struct RunOfTheProgram {
    explicit RunOfTheProgram(IDeviceCatalog* devices) {
        WizardServices services;
        services.sheet = &sheet;
        services.prompter = &prompter;
        services.progress = &progress;
        services.tools = &tools;
        services.devices = devices;
        services.images = &images;
        context = std::make_unique<WizardContext>(services);
        sheet.Attach(*context);
    }
    IWizardPageController* Controller(int page) { return context->GetController(page); }
    void Start(int mode) {
        auto* select = CRecoveryModeSelectController::GetInstance();
        select->SetMode(mode);
        select->OnNext();
    }
    // Selects the "Previous Recovery..." row of a device page; false when it is not there.
    bool SelectPreviousRecovery(int page, std::string* caption) {
        HeadlessDeviceView* view = sheet.Page(page).DeviceView();
        if (view->Rows().empty() || view->Rows()[0].name != "Previous Recovery...") return false;
        if (caption != nullptr) *caption = view->Rows()[0].information;
        view->Select(0);
        return true;
    }
    NodeStatistics TreeStatistics() {
        NodeStatistics s;
        if (CFileSystemNode* root = context->FileSelect().GetTree()) root->GetStatistics(&s);
        return s;
    }
    // Writes every tree under the found-files page's "Root" into out; what was written by path.
    std::map<std::string, std::vector<u8>> WriteFiles(const std::string& out) {
        CFileSystemNode* root = context->FileSelect().GetTree();
        EXPECT_NE(root, nullptr);
        if (root == nullptr) return {};
        std::filesystem::create_directories(out);
        root->CheckNode(root, 0);
        IStorageDevice* device = context->FileSelect().GetSourceDevice();
        EXPECT_NE(device, nullptr);
        for (CFileNode* tree = root->m_pFirstChild; tree != nullptr; tree = tree->m_pNextSibling) {
            CountingRecoverCallback counts;
            RecoverFolderArgs args;
            std::string created;
            EXPECT_EQ(RecoverFolder(&counts, device, tree, &args, out.c_str(), &created), 1);
            EXPECT_EQ(args.dwFailedFiles, 0u);
        }
        return ReadFolderFiles(out);
    }

    HeadlessSheet sheet;
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    SlicedImageOpener images;
    std::unique_ptr<WizardContext> context;
    CWizardSheetController sheetController{&sheet};
};

// Complete recovery of a re-formatted card to the found files; the next run offers it under
// "Previous Recovery...", restores page 9 with the same counters and writes the same files.
TEST(RecoveryStates, CompleteRecoveryRestoresTheFoundFilesOfTheLastRun) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    // The machine of both runs has one disk (the card itself), so its device page lists rows.
    ImageDiskCatalog machine({image});
    NodeStatistics first;
    std::map<std::string, std::vector<u8>> written;
    {
        RunOfTheProgram run(&machine);
        run.tools.m_rawImagePath = image;
        run.Start(RECOVERY_MODE_COMPLETE);
        run.context->CompleteRecoveryPartition().OpenRawImageAndScan();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
        ASSERT_EQ(run.progress.m_stateDialogs.size(), 1u);
        EXPECT_EQ(run.progress.m_stateDialogs[0].title, "Save recovery states");
        EXPECT_EQ(run.progress.m_stateDialogs[0].captions, std::vector<std::string>{"Saving recovery states..."});
        EXPECT_EQ(run.sheet.DisabledDepth(), 0);
        first = run.TreeStatistics();
        written = run.WriteFiles(dir.File("first"));
        EXPECT_GE(written.size(), photos.size());
    }
    const std::string temp = StateFilePathOf(RECOVERY_MODE_COMPLETE, false);
    EXPECT_EQ(StatusOf(temp), 2u);
    EXPECT_EQ(ChainOf(temp), (std::vector<u32>{0, 1, 5}));

    RunOfTheProgram again(&machine);
    again.Start(RECOVERY_MODE_COMPLETE);
    EXPECT_FALSE(Exists(temp) && StatusOf(temp) != 0) << "the valid temp file became the last one";
    std::string caption;
    ASSERT_TRUE(again.SelectPreviousRecovery(PAGE_COMPLETE_RECOVERY_PARTITION, &caption));
    EXPECT_EQ(caption, "Results for \r\nImage File \"" + BaseName(image) + "\"");
    again.sheetController.OnNext();
    ASSERT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_TRUE(again.prompter.ShownBoxes().empty());
    ASSERT_EQ(again.progress.m_stateDialogs.size(), 1u);
    EXPECT_EQ(again.progress.m_stateDialogs[0].title, "Restore previous recovery");
    EXPECT_EQ(again.sheet.DisabledDepth(), 0);
    EXPECT_EQ(again.TreeStatistics(), first);
    EXPECT_EQ(again.context->FileSelect().GetPrevController(), again.Controller(PAGE_COMPLETE_RECOVERY_SCAN_PARTITION));
    EXPECT_EQ(again.WriteFiles(dir.File("again")), written);
    // The restored state is the run's working state again.
    EXPECT_EQ(StatusOf(temp), 2u);
}

// A state saved on the found-file-systems page (Back from page 9) restores pages 2 and 7, and
// Next there builds the same trees with the restored searchers and carved files.
TEST(RecoveryStates, AScanPageStateRestoresTheCandidates) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog machine({image});
    NodeStatistics first;
    std::map<std::string, std::vector<u8>> written;
    size_t candidates = 0;
    {
        RunOfTheProgram run(&machine);
        run.tools.m_rawImagePath = image;
        run.Start(RECOVERY_MODE_COMPLETE);
        run.context->CompleteRecoveryPartition().OpenRawImageAndScan();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
        candidates = run.context->CompleteRecoveryScan().GetResults().candidates.size();
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
        first = run.TreeStatistics();
        written = run.WriteFiles(dir.File("first"));
        run.prompter.QueueAnswer(PROMPT_ANSWER_YES);
        run.sheetController.OnBack();  // page 7 shows again: its status goes into the file
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    }
    EXPECT_EQ(StatusOf(StateFilePathOf(RECOVERY_MODE_COMPLETE, false)), 1u);

    RunOfTheProgram again(&machine);
    again.Start(RECOVERY_MODE_COMPLETE);
    ASSERT_TRUE(again.SelectPreviousRecovery(PAGE_COMPLETE_RECOVERY_PARTITION, nullptr));
    again.sheetController.OnNext();
    ASSERT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(again.context->FileSelect().GetTree(), nullptr) << "page 9 is not restored from a status of 1";
    EXPECT_EQ(again.context->CompleteRecoveryScan().GetResults().candidates.size(), candidates);
    EXPECT_EQ(again.sheet.Page(PAGE_COMPLETE_RECOVERY_SCAN_PARTITION).Chooser()->GetCheckedCount(), 1);
    again.sheetController.OnNext();
    ASSERT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_EQ(again.TreeStatistics(), first);
    EXPECT_EQ(again.WriteFiles(dir.File("again")), written);
}

// A restore whose file lost a section fails, says so, and resets the steps it had loaded; the
// device page stays with its lists.
TEST(RecoveryStates, ARestoreMissingASectionResetsWhatItLoaded) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog machine({image});
    {
        RunOfTheProgram run(&machine);
        run.tools.m_rawImagePath = image;
        run.Start(RECOVERY_MODE_COMPLETE);
        run.context->CompleteRecoveryPartition().OpenRawImageAndScan();
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    }
    // The tree's section header gets another GUID: the section is gone.
    const std::string temp = StateFilePathOf(RECOVERY_MODE_COMPLETE, false);
    std::vector<u8> bytes = ReadWholeFile(temp);
    size_t pos = kRSFileHeaderSize;
    bool dropped = false;
    while (pos + kRSSectionHeaderSize <= bytes.size()) {
        if (LoadLE32(&bytes[pos + 16]) == kSectionFileTree.Data1) {
            bytes[pos + 16] ^= 0xFF;
            dropped = true;
        }
        pos += kRSSectionHeaderSize + LoadLE32(&bytes[pos + 32]);
    }
    ASSERT_TRUE(dropped);
    WriteWholeFile(temp, bytes);

    RunOfTheProgram again(&machine);
    again.Start(RECOVERY_MODE_COMPLETE);
    ASSERT_TRUE(again.SelectPreviousRecovery(PAGE_COMPLETE_RECOVERY_PARTITION, nullptr));
    const size_t rows = again.sheet.Page(PAGE_COMPLETE_RECOVERY_PARTITION).DeviceView()->Rows().size();
    StartLogCapture();
    again.sheetController.OnNext();
    const std::vector<std::string> log = StopLogCapture();
    EXPECT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_PARTITION);
    ASSERT_EQ(again.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(again.prompter.ShownBoxes()[0].text, "Failed to restore last search result.");
    EXPECT_TRUE(again.context->CompleteRecoveryScan().GetResults().candidates.empty()) << "id 1 was reset";
    EXPECT_TRUE(again.context->CompleteRecoveryScan().GetResults().controllers.empty());
    EXPECT_EQ(again.context->FileSelect().GetTree(), nullptr);
    EXPECT_EQ(again.sheet.Page(PAGE_COMPLETE_RECOVERY_PARTITION).DeviceView()->Rows().size(), rows);
    EXPECT_FALSE(again.context->CompleteRecoveryPartition().GetPartitionDeviceList().empty());
    EXPECT_EQ(again.sheet.DisabledDepth(), 0);
    bool logged = false;
    for (const std::string& line : log) logged = logged || line.find("Failed to restore last recvoery states") == 0;
    EXPECT_TRUE(logged);
}

// A raw image that changed size since its scan is not taken for the scanned one.
TEST(RecoveryStates, ARawImageOfAnotherSizeIsNotRestored) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog machine({image});
    {
        RunOfTheProgram run(&machine);
        run.tools.m_rawImagePath = image;
        run.Start(RECOVERY_MODE_COMPLETE);
        run.context->CompleteRecoveryPartition().OpenRawImageAndScan();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    }
    std::filesystem::resize_file(image, std::filesystem::file_size(image) + 4096);
    RunOfTheProgram again(&machine);
    again.Start(RECOVERY_MODE_COMPLETE);
    ASSERT_TRUE(again.SelectPreviousRecovery(PAGE_COMPLETE_RECOVERY_PARTITION, nullptr));
    again.sheetController.OnNext();
    EXPECT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_PARTITION);
    ASSERT_EQ(again.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(again.prompter.ShownBoxes()[0].text, "Failed to restore last search result.");
}

// Partition recovery of a disk whose partitions are all still listed: the full scan starts at
// once, page 4 is left out of the saved chain (2, 4), and the next run restores page 8 and the
// found files from it.
TEST(RecoveryStates, PartitionRecoveryWithoutPageFourSavesTheChainTwoFour) {
    FatTempDir dir;
    LostDiskFixture disk;
    if (!MakeLostDisk(dir, LostTable::kIntact, &disk, false)) GTEST_SKIP() << "a tool is missing";
    ImageDiskCatalog machine({disk.image});
    NodeStatistics first;
    std::map<std::string, std::vector<u8>> written;
    {
        RunOfTheProgram run(&machine);
        run.Start(RECOVERY_MODE_PARTITION);
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_LOST_RECOVERY_DISK);
        run.sheet.Page(PAGE_LOST_RECOVERY_DISK).DeviceView()->Select(0);
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_LOST_RECOVERY_SCAN_PARTITION);
        EXPECT_EQ(ChainOf(StateFilePathOf(RECOVERY_MODE_PARTITION, false)), (std::vector<u32>{2, 4}));
        EXPECT_EQ(StatusOf(StateFilePathOf(RECOVERY_MODE_PARTITION, false)), 4u);
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
        EXPECT_EQ(ChainOf(StateFilePathOf(RECOVERY_MODE_PARTITION, false)), (std::vector<u32>{2, 4, 5}));
        first = run.TreeStatistics();
        written = run.WriteFiles(dir.File("first"));
        EXPECT_FALSE(written.empty());
    }
    RunOfTheProgram again(&machine);
    again.Start(RECOVERY_MODE_PARTITION);
    std::string caption;
    ASSERT_TRUE(again.SelectPreviousRecovery(PAGE_LOST_RECOVERY_DISK, &caption));
    EXPECT_EQ(caption.rfind("Results for \r\nDisk \"", 0), 0u) << caption;
    again.sheetController.OnNext();
    ASSERT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_EQ(again.context->LostRecoveryScan().GetPrevController(), again.Controller(PAGE_LOST_RECOVERY_DISK));
    EXPECT_NE(again.context->LostRecoveryDisk().GetSourceItem(), nullptr);
    EXPECT_EQ(again.TreeStatistics(), first);
    EXPECT_EQ(again.WriteFiles(dir.File("again")), written);
}

}  // namespace

namespace {

// Partition recovery through a found partition's tree: the chain 2, 3, 5 comes back with the
// chosen partition, and the files are read through its window again.
TEST(RecoveryStates, PartitionRecoveryRestoresTheChosenPartitionsTree) {
    FatTempDir dir;
    LostDiskFixture disk;
    if (!MakeLostDisk(dir, LostTable::kWiped, &disk, false)) GTEST_SKIP() << "a tool is missing";
    ImageDiskCatalog machine({disk.image});
    NodeStatistics first;
    std::map<std::string, std::vector<u8>> written;
    {
        RunOfTheProgram run(&machine);
        run.Start(RECOVERY_MODE_PARTITION);
        run.sheet.Page(PAGE_LOST_RECOVERY_DISK).DeviceView()->Select(0);
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_LOST_RECOVERY_PARTITION);
        EXPECT_EQ(StatusOf(StateFilePathOf(RECOVERY_MODE_PARTITION, false)), 3u);
        run.sheet.Page(PAGE_LOST_RECOVERY_PARTITION).DeviceView()->Select(0);
        run.sheetController.OnNext();
        ASSERT_EQ(run.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
        EXPECT_EQ(ChainOf(StateFilePathOf(RECOVERY_MODE_PARTITION, false)), (std::vector<u32>{2, 3, 5}));
        first = run.TreeStatistics();
        written = run.WriteFiles(dir.File("first"));
        EXPECT_FALSE(written.empty());
    }
    RunOfTheProgram again(&machine);
    again.Start(RECOVERY_MODE_PARTITION);
    ASSERT_TRUE(again.SelectPreviousRecovery(PAGE_LOST_RECOVERY_DISK, nullptr));
    again.sheetController.OnNext();
    ASSERT_EQ(again.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    LostPartitionRecord* chosen = again.context->LostRecoveryPartition().GetChosenPartition();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->firstSector, kLostFatStart);
    EXPECT_EQ(again.context->FileSelect().GetSourceDevice(), chosen->device);
    EXPECT_EQ(again.TreeStatistics(), first);
    EXPECT_EQ(again.WriteFiles(dir.File("again")), written);
}

}  // namespace
