// Partition recovery through the wizard, on the lost-partition disk made at test time: the disk
// row, Next (the search), the found partitions, their trees written out and compared with the
// files put in before the table was wiped; the full scan of the disk; a stopped search.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "platform/Log.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/controllers/WizardFixture.h"

namespace {

// Compares whole lines, so the column spacing of a table row has to match too; a part of a line is
// not enough.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Looks through the pages the sheet has shown so far, not just the current one. That lets a test
// prove that a page was passed over on the way to another.
bool Shown(const HeadlessSheet& sheet, int page) {
    for (int p : sheet.ShownPages())
        if (p == page) return true;
    return false;
}

// The wizard on page 3 with one disk, the image, and its row selected.
struct PartitionWizard {
    // Brings the wizard to the point where Next starts the search: partition mode is set, the mode
    // page's Next runs, and the one disk row is selected. Tests then call OnNext on the sheet
    // controller.
    explicit PartitionWizard(const std::string& image) : catalog({image}), w(&catalog) {
        auto* mode = CRecoveryModeSelectController::GetInstance();
        mode->SetMode(RECOVERY_MODE_PARTITION);
        mode->OnNext();
        SelectDisk();
    }
    void SelectDisk() { w.sheet.Page(3).DeviceView()->Select(0); }
    CLostRecoveryDiskDeviceSelectController& Page3() { return w.context->LostRecoveryDisk(); }
    CLostRecoveryPartitionDeviceSelectController& Page4() { return w.context->LostRecoveryPartition(); }
    HeadlessDeviceView& Rows4() { return *w.sheet.Page(4).DeviceView(); }

    // Keep catalog above w: members are built in the order they are declared and destroyed in
    // reverse, and w is given the catalog's address.
    ImageDiskCatalog catalog;
    HeadlessWizard w;
};

// Every child of "Root" written into out; what was written, by path below each tree's folder.
std::map<std::string, std::vector<u8>> WriteRoot(HeadlessWizard& w, IStorageDevice* device, const std::string& out) {
    // Paths are relative to the folder made for each tree, so the name of that folder does not
    // matter to the comparison. If two trees hold the same path, the later one replaces the
    // earlier in this map.
    std::map<std::string, std::vector<u8>> files;
    CFileSystemNode* root = w.context->FileSelect().GetTree();
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing tree is
    // reported here and the next line returns an empty map.
    EXPECT_NE(root, nullptr);
    if (root == nullptr) return files;
    std::filesystem::create_directories(out);
    root->CheckNode(root, 0);
    for (CFileNode* tree = root->m_pFirstChild; tree != nullptr; tree = tree->m_pNextSibling) {
        CountingRecoverCallback progress;
        RecoverFolderArgs args;
        // Declared inside the loop so that each tree starts with an empty name; RecoverFolder
        // fills in the folder it made, and the files are read back from there.
        std::string created;
        EXPECT_EQ(RecoverFolder(&progress, device, tree, &args, out.c_str(), &created), 1);
        for (auto& [path, bytes] : ReadFolderFiles(created)) files[path] = std::move(bytes);
    }
    return files;
}

// Checks one direction: each expected file must have been written with the same bytes, while extra
// written files are accepted. That lets the live and the deleted set be checked against the same
// output.
void ExpectFiles(const std::map<std::string, std::vector<u8>>& written, const FileSet& expected, const char* what) {
    for (const auto& [path, bytes] : expected) {
        auto found = written.find(path);
        // The iterator is dereferenced below, so a missing file has to end the function here. It
        // ends just this helper; the calling test goes on.
        ASSERT_NE(found, written.end()) << what << " " << path << " is missing";
        EXPECT_TRUE(found->second == bytes) << what << " " << path << " differs";
    }
}

// One search of the wiped disk lists both volumes, then each row is opened, written out, compared
// and left again with Back. The second round therefore also shows that the list on page 4 survives
// a visit to page 9.
TEST(PartitionRecovery, TwoLostPartitionsEachGiveTheirLiveAndDeletedFiles) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kWiped, &fixture)) GTEST_SKIP() << "the tools or an ntfs-3g mount are missing";
    PartitionWizard pw(fixture.image);
    HeadlessWizard& w = pw.w;
    const auto& diskRows = w.sheet.Page(3).DeviceView()->Rows();
    ASSERT_EQ(diskRows.size(), 1u);
    EXPECT_EQ(diskRows[0].name, fixture.image);
    EXPECT_EQ(diskRows[0].kind, 1u);
    EXPECT_EQ(diskRows[0].sectorCount, kLostDiskSectors);

    // The capture covers just this Next, which puts the search's device line at index 0.
    StartLogCapture();
    w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 4);
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Quick searching disk device - " + fixture.image);
    EXPECT_TRUE(Contains(log, "Lost partition list:"));
    EXPECT_TRUE(Contains(log, " NO.       FS     StartSect     TotalSect"));
    EXPECT_TRUE(Contains(log, "   0    FAT32            63         80256"));
    ASSERT_EQ(pw.Rows4().Rows().size(), 2u);
    EXPECT_EQ(pw.Rows4().Rows()[0].name, "LOSTFAT-FAT32");
    EXPECT_EQ(pw.Rows4().Rows()[1].name, "LOSTNTFS-NTFS");
    EXPECT_EQ(pw.Rows4().Rows()[0].kind, 3u);
    EXPECT_EQ(pw.Rows4().Rows()[0].sectorCount, kLostFatSectors);

    // In the order of the rows on page 4: the FAT volume first, then the NTFS one. The same values
    // are the keys of the fixture's live and deleted files.
    const u64 starts[] = {kLostFatStart, kLostNtfsStart};
    for (int row = 0; row < 2; ++row) {
        // Drops the boxes of the previous round, so that ShownBoxes()[0] below is this row's
        // prompt.
        w.prompter.Clear();
        pw.Rows4().Select(row);
        w.sheetController.OnNext();
        ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 9) << row;
        // Page 8 is not part of this path: page 9 follows page 4 directly, and Back must return
        // there.
        EXPECT_EQ(w.Controller(9)->GetPrevController(), w.Controller(4));
        ControllerSource source;
        w.Controller(9)->GetSource(&source);
        ASSERT_EQ(source.kind, SOURCE_LOST_PARTITION);
        auto* partition = static_cast<LostPartitionRecord*>(source.item);
        ASSERT_NE(partition, nullptr);
        EXPECT_EQ(partition->firstSector, starts[row]);
        // The "Full scan" prompt after the first tree; the user does not tick it.
        ASSERT_FALSE(w.prompter.ShownBoxes().empty());
        EXPECT_TRUE(w.prompter.ShownBoxes()[0].checkboxPrompt);
        EXPECT_EQ(w.prompter.ShownBoxes()[0].text, kFullScanPrompt);

        // The tree is read through the partition's own device, not the disk's. Each row has its
        // own output folder, so files of the first volume cannot stand in for missing ones of the
        // second.
        const auto written = WriteRoot(w, partition->device, dir.File("out" + std::to_string(row)));
        ExpectFiles(written, fixture.live[starts[row]], "live");
        ExpectFiles(written, fixture.deleted[starts[row]], "deleted");

        // Back from page 9 asks for confirmation, so the answer has to be queued before the call.
        w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
        w.sheetController.OnBack();
        ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 4) << row;
        EXPECT_EQ(pw.Rows4().Rows().size(), 2u);
    }
    // Both trees came from the quick path: the prompt was left unticked, so no scan dialog may
    // have been made.
    EXPECT_EQ(w.progress.ScanDialogsMade(), 0) << "no full scan ran";
}

TEST(PartitionRecovery, APartitionTheTableStillListsIsNotLost) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kFatStillListed, &fixture)) GTEST_SKIP() << "the tools or an ntfs-3g mount are missing";
    PartitionWizard pw(fixture.image);
    // The FAT volume that the table still lists shows in the disk row's information.
    EXPECT_NE(pw.w.sheet.Page(3).DeviceView()->Rows()[0].information.find("LOSTFAT  (FAT32)"), std::string::npos)
        << pw.w.sheet.Page(3).DeviceView()->Rows()[0].information;
    // The volume still in the table must be missing from the results, which leaves NTFS as row 0
    // here instead of row 1.
    pw.w.sheetController.OnNext();
    ASSERT_EQ(pw.w.sheet.GetCurrentPageIndex(), 4);
    ASSERT_EQ(pw.Rows4().Rows().size(), 1u);
    EXPECT_EQ(pw.Rows4().Rows()[0].name, "LOSTNTFS-NTFS");
    EXPECT_EQ(pw.Page4().GetFoundPartitions()[0]->firstSector, kLostNtfsStart);
}

// Nothing lost: the full scan of the disk runs at once, page 4 is left out, and Back from page 8
// shows page 3.
TEST(PartitionRecovery, WithTheTableIntactThePartitionsPageIsLeftOut) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kIntact, &fixture)) GTEST_SKIP() << "the tools or an ntfs-3g mount are missing";
    PartitionWizard pw(fixture.image);
    HeadlessWizard& w = pw.w;
    StartLogCapture();
    // A single Next covers the search that finds nothing and the full scan after it, so the log
    // holds a line from each and the wizard ends on page 8.
    w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();
    EXPECT_TRUE(Contains(log, "Did not find any lost partition."));
    EXPECT_TRUE(Contains(log, "Intelligent searching disk device - " + fixture.image));
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 8);
    EXPECT_FALSE(Shown(w.sheet, 4));
    EXPECT_EQ(w.Controller(8)->GetPrevController(), w.Controller(3));
    HeadlessPartitionChooser& chooser = *w.sheet.Page(8).Chooser();
    EXPECT_EQ(chooser.Limit(), 4);
    // The number of file systems a scan suggests is not fixed here, so it is bounded: at least
    // one, and no more than the chooser's limit of 4.
    EXPECT_GE(chooser.GetCheckedCount(), 1);
    EXPECT_LE(chooser.GetCheckedCount(), 4);
    EXPECT_EQ(chooser.ShownSource().kind, 0u);
    EXPECT_EQ(chooser.ShownSource().name, fixture.image);
    w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
    w.sheetController.OnBack();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 3);
    // Leaving page 8 backwards drops the scan's candidates, so a later scan does not start from
    // old results.
    EXPECT_TRUE(w.context->LostRecoveryScan().GetResults().candidates.empty());
}

TEST(PartitionRecovery, ABlankDiskFindsNothing) {
    FatTempDir dir;
    const std::string blank = dir.File("blank.img");
    // 4 << 20 is 4 MiB of zeros: no partition table, no file system and no file contents to find.
    WriteWholeFile(blank, std::vector<u8>(4 << 20, 0));
    PartitionWizard pw(blank);
    StartLogCapture();
    pw.w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();
    EXPECT_TRUE(Contains(log, "Did not find any RAWfiles"));
    // Exactly one box: the search that found no partition adds no message of its own before the
    // scan's.
    ASSERT_EQ(pw.w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(pw.w.prompter.ShownBoxes()[0].text, "Sarvito can not find any files on this device.");
    EXPECT_EQ(pw.w.sheet.GetCurrentPageIndex(), 3);
    // The sheet is disabled during the work, and a depth of 0 shows that each disable was undone
    // on this path as well.
    EXPECT_EQ(pw.w.sheet.DisabledDepth(), 0);
}

// "Full scan" ticked on page 4 scans the whole disk; page 8 then leads back to page 4.
TEST(PartitionRecovery, FullScanGoesThroughTheFoundFileSystemsPage) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kWiped, &fixture)) GTEST_SKIP() << "the tools or an ntfs-3g mount are missing";
    PartitionWizard pw(fixture.image);
    HeadlessWizard& w = pw.w;
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 4);
    // The controller's flag and the page's box are set separately here. Back from page 4 has to
    // clear both, which the end of this test checks.
    pw.Page4().SetFullScan(1);
    w.sheet.Page(4).SetFullScanBox(true);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 8);
    EXPECT_EQ(w.Controller(8)->GetPrevController(), w.Controller(4));
    // The scan covers the whole disk, so no partition counts as chosen, and page 9 later names the
    // disk as its source.
    EXPECT_EQ(pw.Page4().GetChosenPartition(), nullptr);
    HeadlessPartitionChooser& chooser = *w.sheet.Page(8).Chooser();
    ASSERT_GE(chooser.GetCheckedCount(), 1);
    // Both counts are taken before Next, which builds one tree for each checked file system. With
    // two checked and five dialogs made so far, seven are expected afterwards.
    const int built = chooser.GetCheckedCount();
    const int dialogs = w.progress.DialogsMade();
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 9);
    EXPECT_EQ(w.progress.DialogsMade(), dialogs + built) << "page 8 builds each tree under a dialog of its own";
    ControllerSource source;
    w.Controller(9)->GetSource(&source);
    EXPECT_EQ(source.kind, SOURCE_DISK_ITEM);
    EXPECT_EQ(source.item, pw.Page3().GetSourceItem());
    // The FAT volume's live files come back from the scan too.
    const auto written = WriteRoot(w, pw.Page3().GetSourceItem()->device, dir.File("out"));
    // Files are matched by content, not by path, since a scan may place or name them differently.
    // One match is enough; this count is not a measure of how many files came back.
    size_t liveFound = 0;
    for (const auto& [path, bytes] : written)
        for (const auto& [livePath, liveBytes] : fixture.live[kLostFatStart])
            if (bytes == liveBytes) ++liveFound;
    EXPECT_GE(liveFound, 1u);

    // Back to page 8, then Back from page 8 to page 4, which unticks nothing yet; Back from
    // page 4 unticks "Full Scan".
    w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
    w.sheetController.OnBack();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 8);
    w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
    w.sheetController.OnBack();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 4);
    // No answer is queued this time: Back from page 4 leads to page 3 without a question.
    w.sheetController.OnBack();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 3);
    EXPECT_FALSE(pw.Page4().IsFullScan());
    EXPECT_FALSE(w.sheet.Page(4).FullScanBox());
}

// A search the user stopped stays on page 3 when it found nothing; what it found before the
// stop goes to page 4.
TEST(PartitionRecovery, AStoppedSearchStaysUnlessItFoundSomething) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kWiped, &fixture)) GTEST_SKIP() << "the tools or an ntfs-3g mount are missing";
    PartitionWizard pw(fixture.image);
    HeadlessWizard& w = pw.w;
    // The stop comes at the very first progress call, before anything can be found, so the wizard
    // has to stay on page 3.
    w.progress.m_cancelNextSearchAtCall = 1;
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 3);
    EXPECT_FALSE(Shown(w.sheet, 4));
    EXPECT_EQ(w.progress.ScanDialogsMade(), 0) << "no full scan starts behind the user's back";
    EXPECT_EQ(w.sheet.DisabledDepth(), 0);

    // Stopping later and later: some stop falls after the FAT volume and before the NTFS one.
    bool sawOne = false;
    // The number of progress calls before the first volume is found is not known, so the stop
    // moves one call later each round. A round that found nothing ends on page 3 and the next one
    // follows. The limit of 400 keeps the loop finite, and the check after it fails if no stop
    // gave exactly one row.
    for (long stopAt = 2; stopAt < 400 && !sawOne; ++stopAt) {
        // Each round starts like a new search: the disk row is selected again and the stop is set
        // again, as it applies to the next search alone.
        pw.SelectDisk();
        w.progress.m_cancelNextSearchAtCall = stopAt;
        w.sheetController.OnNext();
        if (w.sheet.GetCurrentPageIndex() != 4) {
            ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 3) << stopAt;
            continue;
        }
        ASSERT_GE(pw.Rows4().Rows().size(), 1u);
        // Two rows mean that both volumes were already found, which is not the case wanted.
        sawOne = pw.Rows4().Rows().size() == 1;
        if (sawOne) {
            EXPECT_EQ(pw.Rows4().Rows()[0].name, "LOSTFAT-FAT32");
        }
        // Returns to page 3 so that the next round's Next starts a search instead of opening a
        // partition.
        w.sheetController.OnBack();
        ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 3);
    }
    EXPECT_TRUE(sawOne);
    EXPECT_EQ(w.progress.ScanDialogsMade(), 0);
}

// A found partition without a quick tree: "Found nothing." and "No files found!"; a cancelled
// build stays; no row asks for one.
TEST(PartitionRecovery, NoRowNoTreeAndACancelledBuildStayOnTheList) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kWiped, &fixture, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    PartitionWizard pw(fixture.image);
    HeadlessWizard& w = pw.w;
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), 4);
    ASSERT_EQ(pw.Rows4().Rows().size(), 1u);

    // Page 4 opens with no row selected, so this Next gets the request to select one and builds
    // nothing.
    w.sheetController.OnNext();
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "Select a partition to recover please.");

    pw.Rows4().Select(0);
    w.prompter.Clear();
    // The second progress call cancels, so the build has already begun: its log line is there, but
    // no tree may be left behind.
    w.progress.m_cancelNextAtCall = 2;
    StartLogCapture();
    w.sheetController.OnNext();
    std::vector<std::string> log = StopLogCapture();
    EXPECT_TRUE(Contains(log, "Building directory tree on partition 0"));
    EXPECT_TRUE(Contains(log, "User abort."));
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 4);
    EXPECT_EQ(w.context->FileSelect().GetTree(), nullptr);
    EXPECT_TRUE(w.prompter.ShownBoxes().empty());

    // The partition's type changed to one without a quick tree.
    pw.Page4().GetFoundPartitions()[0]->fileSystemType = FS_EXT2;
    StartLogCapture();
    // Row 0 is still selected from before. The cancelled build showed no box, so the single box
    // expected below belongs to this Next.
    w.sheetController.OnNext();
    log = StopLogCapture();
    EXPECT_TRUE(Contains(log, "Found nothing."));
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "No files found!");
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 4);
}

}  // namespace
