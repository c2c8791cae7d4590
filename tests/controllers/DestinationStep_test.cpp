// The last steps of every recovery: Next on the found-files page, the destination checks of
// page 6 and the recovery that ends on the result page, on images made with Debian's tools; the
// path rules on real folders, and the same-device question on a fake system tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/ResultSummary.h"
#include "filesystems/FileProperties.h"
#include "platform/DestinationFolder.h"
#include "platform/Log.h"
#include "storage/DiskDevice.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/controllers/WizardFixture.h"
#include "tests/support/StorageFakeSystem.h"
#include "tests/support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;

// Whole lines are compared, so the caller gives the exact text of a log line; a line that merely
// holds the text as a part does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Cuts after the last slash: "a/b.jpg" gives "b.jpg", a path without a slash comes back whole, and
// one that ends in a slash gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path rules, each with its code, message and icon, on real folders.
TEST(DestinationChecks, PathRulesTable) {
    ScratchFolder scratch("sv_dest_rules_");
    const std::string t = scratch.Path();
    // The folder x exists, and a missing folder is no reason for refusal in the table below, so
    // the code 4 expected for "/x/../y" can only come from the ".." inside the path.
    fs::create_directories(t + "/x/y");
    fs::create_directories(t + "/writable");
    // A regular file stands where a folder is wanted; the table tries both the file itself and a
    // path below it.
    WriteWholeFile(t + "/file", std::vector<u8>{1, 2, 3});
    TmpfsMount readOnly(t + "/ro", "1m", "folder");

    // A null message marks a path that is accepted with code 0; its text and style are then not
    // compared.
    struct Case {
        std::string path;
        int code;
        const char* message;
        u32 style;
    };
    // The two box styles of the table differ only in the icon: information for an empty, overlong
    // or read-only destination, exclamation for a path that is malformed or holds a refused
    // character.
    const u32 info = PROMPT_OK | PROMPT_ICON_INFORMATION;
    const u32 warn = PROMPT_OK | PROMPT_ICON_EXCLAMATION;
    // The length limit is tried from both sides: a slash and 245 letters make 246 bytes, which is
    // refused with code 11, while a slash and 244 letters make 245 bytes, the longest path that
    // passes this rule.
    std::vector<Case> cases = {
        {"", 12, "Please select a folder to save the recovered files!", info},
        {"/" + std::string(245, 'a'), 11, "Path too long!", info},
        {"/" + std::string(244, 'a'), 0, nullptr, 0},  // 245 bytes: the folder above it is used
        {"rel/dir", 8, "Invalid path name!", warn},
        {t + "/x/../y", 4, "Invalid path name!", warn},
        {t + "/.hidden", 4, "Invalid path name!", warn},
        {t + "/file/sub", 4, "Invalid path name!", warn},
        {t + "/file", 4, "Invalid path name!", warn},
        {t + "/a?b", 10, "Invalid symbol!", warn},
        {t + "/a:b", 10, "Invalid symbol!", warn},
        {t + "/a|b*c", 10, "Invalid symbol!", warn},
        {t + "/missing/deeper", 0, nullptr, 0},
        {t + "/writable", 0, nullptr, 0},
        {t + "/writable/", 0, nullptr, 0},
    };
    // These rows are added only when the mount succeeded, because without it nothing would make
    // the folder read-only. The second row names a folder that does not exist yet, so the refusal
    // has to come from the folder above it.
    if (readOnly.Mounted()) {
        cases.push_back({readOnly.Path() + "/folder", 7, "The drive is not writable!", info});
        cases.push_back({readOnly.Path() + "/folder/new", 7, "The drive is not writable!", info});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size() > 60 ? c.path.substr(0, 60) + "..." : c.path);
        // The 245-byte case would write into "/" as root; it is checked only for its length.
        if (c.path.size() == 245) {
            // Whether "/" can be written depends on the user who runs the test, so here each
            // result but the length code is accepted.
            EXPECT_NE(CheckDestinationFolder(c.path), DESTINATION_TOO_LONG);
            continue;
        }
        EXPECT_EQ(CheckDestinationFolder(c.path), c.code);
        // The text and the style are looked up from the expected code, not from the result, so a
        // wrong code is reported once and the wording is still checked on its own.
        if (c.message != nullptr) {
            EXPECT_STREQ(DestinationErrorText(c.code), c.message);
            EXPECT_EQ(DestinationErrorStyle(c.code), c.style);
        }
    }
    EXPECT_FALSE(fs::exists(t + "/missing")) << "a missing folder is accepted, not made";
    // The folder was checked twice, with and without a trailing slash. Whatever the check does to
    // find out that it is writable, it must leave the folder empty, so an entry found here is a
    // failure.
    for (const auto& e : fs::directory_iterator(t + "/writable")) ADD_FAILURE() << "left behind: " << e.path();
    // The skip stands last so that the other rows have run by then; a failure they recorded still
    // counts as a failure and is not hidden by the skip.
    if (!readOnly.Mounted()) GTEST_SKIP() << "the read-only mount needs root";
}

// These codes come from no row of the path table. Code 5 has no text of its own and falls back to
// the general message, while 1 and 6 have theirs.
TEST(DestinationChecks, OtherCodesReadUnknown) {
    EXPECT_STREQ(DestinationErrorText(5), "Unknown error!");
    EXPECT_EQ(DestinationErrorStyle(5), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    EXPECT_STREQ(DestinationErrorText(1), "No disk in the drive!");
    EXPECT_STREQ(DestinationErrorText(6), "The drive is not ready!");
}

// With 0 of 0 files both "none recovered" and "all recovered" hold, so the order of the two tests
// decides the headline; the first row fixes it to the unsuccessful one.
TEST(ResultSummary, HeadlineTestsNoneBeforeAll) {
    struct Case {
        int recovered, toRecover;
        const char* headline;
        const char* counts;
    };
    const Case cases[] = {
        {0, 0, "Files are recovered unsuccessfully.", "Files need to recover: 0, total recovered files: 0."},
        {0, 5, "Files are recovered unsuccessfully.", "Files need to recover: 5, total recovered files: 0."},
        {5, 5, "All files are recovered successfully.", "Files need to recover: 5, total recovered files: 5."},
        {3, 5, "Some files are recovered successfully.", "Files need to recover: 5, total recovered files: 3."},
    };
    for (const Case& c : cases) {
        const ResultSummaryTexts texts = MakeResultSummary(c.recovered, c.toRecover);
        EXPECT_EQ(texts.headline, c.headline) << c.recovered << "/" << c.toRecover;
        EXPECT_EQ(texts.counts, c.counts);
    }
    // The limit is 40 characters: a text of exactly 40 is shown unchanged, and one of 41 keeps its
    // first 40 and gets the dots after them.
    EXPECT_EQ(ShownDestination(std::string(40, 'd')), std::string(40, 'd'));
    EXPECT_EQ(ShownDestination(std::string(41, 'd')), std::string(40, 'd') + ". . .");
    // 40 characters of two bytes each are shown whole; a 41st is cut off, never half of one.
    std::string wide;
    // Each round adds one character of two bytes in UTF-8, so 41 rounds make 82 bytes. The cut is
    // expected after 80 bytes, which is 40 characters; a limit counted in bytes would cut after 20
    // of them.
    for (int i = 0; i < 41; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(ShownDestination(wide), wide.substr(0, 80) + ". . .");
    EXPECT_EQ(ShownDestination(wide.substr(0, 80)), wide.substr(0, 80));
}

// The page takes its bytes from the selection; a selection larger than the file system's room
// is refused, and nothing selected always passes.
TEST(DestinationChecks, FreeSpaceOfASmallMount) {
    ScratchFolder scratch("sv_dest_free_");
    HeadlessWizard w;
    HeadlessDestinationPage& page = *w.sheet.Page(PAGE_SAVE_FILE).Destination();
    page.TypePath("");
    EXPECT_EQ(page.CheckFreeSpace(), 1) << "0 bytes pass even without a destination";
    // One byte is now wanted while the typed path is still empty, so the room cannot be found out
    // and even this smallest selection is refused.
    page.SetSelection(1, 1);
    EXPECT_EQ(page.CheckFreeSpace(), 0) << "a failed query counts no room";
    TmpfsMount small(scratch.File("small"), "1m");
    if (!small.Mounted()) GTEST_SKIP() << "a tmpfs can be mounted only as root";
    // The refusal above may have shown a box of its own; clearing here lets the count below stand
    // for the next check alone.
    w.prompter.Clear();
    // 2u << 20 is 2097152 bytes, twice the 1 MiB of the mount, so the selection cannot fit however
    // little the file system keeps for itself.
    page.SetSelection(2u << 20, 3);
    // The folder "new" is never made in this test, so the room has to be found although the typed
    // folder is missing. The two trailing blanks must be gone from the path the page hands out.
    page.TypePath(small.Path() + "/new  ");
    EXPECT_EQ(page.GetDestinationPath(), small.Path() + "/new");
    EXPECT_EQ(page.CheckFreeSpace(), 0);
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "The free space is not enough, please select other drive.");
    EXPECT_EQ(w.prompter.ShownBoxes()[0].caption, "SV");
    EXPECT_EQ(w.prompter.ShownBoxes()[0].style, PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    // The path stays as typed and only the selection shrinks to 4096 bytes, which shows that the
    // refusal came from the size and not from the missing folder.
    page.SetSelection(4096, 1);
    EXPECT_EQ(page.CheckFreeSpace(), 1);
}

// From the found-files page to the result page: Next with nothing checked asks for files; with
// everything checked the page gets the selection, the typed path is used without its trailing
// blanks, the files are written and the counts, folders and log lines are kept.
struct SavedRun {
    // Holds only the lines logged during the Next that runs the recovery, not those of the scan
    // before it.
    std::vector<std::string> log;
    // Files of the same name in different folders share one entry, and the one read last stays;
    // this map suits recoveries whose folders need not match the original ones.
    std::map<std::string, std::vector<u8>> byName;  // every file written, by its name
    // The tree's own folder is not part of the key, so the paths can be compared directly with
    // those of a fixture.
    std::map<std::string, std::vector<u8>> byPath;  // by its path below its tree's folder
};

// Expects a wizard that stands on the found-files page with nothing checked yet, and leaves it on
// the result page. It returns a value, which rules out the ASSERT macros of GoogleTest, so the
// checks are EXPECTs and the places that would read past a failure are guarded by hand. The
// expected source is compared by pointer: the files must be read from the very device object the
// earlier page opened.
SavedRun SaveEverythingToPage5(HeadlessWizard& w, const std::string& out, IStorageDevice* expectedSource) {
    SavedRun run;
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    CFileSystemNode* root = w.context->FileSelect().GetTree();
    EXPECT_NE(root, nullptr);
    // Without a tree nothing can be checked or saved; the empty run lets the caller's own lookups
    // fail instead of crashing here.
    if (root == nullptr) return run;
    EXPECT_EQ(w.context->FileSelect().GetSourceDevice(), expectedSource);

    w.prompter.Clear();
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    EXPECT_EQ(w.prompter.ShownBoxes().size(), 1u);
    // The count above is only an EXPECT and does not stop the function, so the first box is read
    // only when there is one.
    if (!w.prompter.ShownBoxes().empty()) {
        EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "Select files to save, please.");
        EXPECT_EQ(w.prompter.ShownBoxes()[0].style, PROMPT_OK | PROMPT_ICON_INFORMATION);
    }

    root->CheckNode(root, 0);
    // The tree's own totals are taken before Next and serve as the expected values for the
    // destination page and later for the recovery counts.
    NodeStatistics statistics;
    root->GetStatistics(&statistics);
    EXPECT_GT(statistics.dwCheckedFiles, 0u);
    w.prompter.Clear();
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_FILE);
    HeadlessDestinationPage& page = *w.sheet.Page(PAGE_SAVE_FILE).Destination();
    EXPECT_EQ(page.SelectedFiles(), static_cast<int>(statistics.dwCheckedFiles));
    EXPECT_EQ(page.SelectedBytes(), statistics.u64CheckedBytes);
    // Coming from the found files must reset the destination page exactly once.
    EXPECT_EQ(page.Resets(), 1);
    EXPECT_EQ(w.Controller(PAGE_SAVE_FILE)->GetPrevController(), w.Controller(PAGE_FILE_SELECT));

    // The three blanks are there to be cut off: the log line and the folder names below are
    // compared with the path without them.
    page.TypePath(out + "   ");
    // The capture encloses this one Next. The recovery has ended when OnNext returns, so the lines
    // it wrote are complete when the capture stops.
    StartLogCapture();
    w.sheetController.OnNext();
    run.log = StopLogCapture();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_RESULT);
    // The streamed text is evaluated only when the check fails, and then there is a first box to
    // read.
    EXPECT_TRUE(w.prompter.ShownBoxes().empty()) << w.prompter.ShownBoxes()[0].text;
    EXPECT_EQ(w.Controller(PAGE_SAVE_RESULT)->GetPrevController(), w.Controller(PAGE_SAVE_FILE));
    EXPECT_EQ(w.Controller(PAGE_SAVE_RESULT)->GetRecoveryMode(), w.Controller(PAGE_FILE_SELECT)->GetRecoveryMode());

    CSaveFileController& save = w.context->SaveFile();
    EXPECT_EQ(save.GetFileCount(), static_cast<int>(statistics.dwCheckedFiles));
    EXPECT_EQ(save.GetRecoveredCount(), save.GetFileCount());
    EXPECT_EQ(MakeResultSummary(save.GetRecoveredCount(), save.GetFileCount()).headline,
              "All files are recovered successfully.");
    EXPECT_TRUE(Contains(run.log, "Restoring files..."));
    EXPECT_TRUE(Contains(run.log, std::to_string(save.GetFileCount()) + " File are to be recovered, recovered " +
                                      std::to_string(save.GetRecoveredCount())));
    EXPECT_TRUE(Contains(run.log, "Files are saved in " + out));
    // Asking one past the last folder gives an empty string, so a caller can walk the folders
    // until it meets one.
    EXPECT_EQ(save.GetSavedPath(save.GetSavedPathCount()), "");

    // One folder per checked tree, in the order of the trees, each named after it.
    int tree = 0;
    // Walks the top-level nodes and the saved folders side by side; the number of the node among
    // its siblings is the index of its folder.
    for (CFileNode* node = root->m_pFirstChild; node != nullptr; node = node->m_pNextSibling, ++tree) {
        if (tree >= save.GetSavedPathCount()) {
            ADD_FAILURE() << "no folder for tree " << tree;
            break;
        }
        const std::string folder = save.GetSavedPath(tree);
        // rfind with position 0 looks only at the start of the string, so this tests that the
        // folder lies below the destination.
        EXPECT_EQ(folder.rfind(out + "/", 0), 0u) << folder;
        EXPECT_EQ(BaseName(folder), node->m_pProperties->GetName());
        for (auto& [path, bytes] : ReadFolderFiles(folder)) {
            // The bytes are copied here first and moved on the next line; the other way round this
            // map would get an emptied vector.
            run.byName[BaseName(path)] = bytes;
            run.byPath[path] = std::move(bytes);
        }
    }
    // Finds folders that belong to no tree; the opposite case, a tree without a folder, is
    // reported inside the loop.
    EXPECT_EQ(tree, save.GetSavedPathCount());
    // Counts the regular files anywhere below the destination, folders left out, so a file written
    // outside the tree folders or a leftover temporary file breaks the match with the recovered
    // count.
    size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) written += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, static_cast<size_t>(save.GetRecoveredCount()));
    return run;
}

TEST(DestinationStep, DeletedFilesFromTheModePageToTheResult) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    auto* mode = CRecoveryModeSelectController::GetInstance();
    // The mode has to be set before OnNext, which goes on from the mode page to the device page
    // that belongs to it.
    mode->SetMode(RECOVERY_MODE_DELETED);
    mode->OnNext();
    w.sheet.Page(1).DeviceView()->Select(0);
    w.sheetController.OnNext();
    ControllerSource source;
    w.Controller(9)->GetSource(&source);
    // The item carries no type of its own; the cast holds because this mode hands on a partition
    // record. The full scan of a disk further down hands on a disk item instead.
    auto* item = static_cast<PartitionDeviceRecord*>(source.item);
    ASSERT_NE(item, nullptr);

    // Several levels of this path do not exist, so the recovery has to make the whole chain of
    // folders.
    const std::string out = dir.File("out/made/by/the/writer");
    const SavedRun run = SaveEverythingToPage5(w, out, item->device);
    // The equal count rules out extra files, and the loop then finds each deleted file under its
    // original path with its original content.
    EXPECT_EQ(run.byPath.size(), fixture.deleted.size());
    for (const auto& [path, bytes] : fixture.deleted) {
        const auto found = run.byPath.find(path);
        ASSERT_NE(found, run.byPath.end()) << path;
        EXPECT_TRUE(found->second == bytes) << path;
    }
    EXPECT_EQ(w.context->SaveFile().GetRecoveredCount(), static_cast<int>(fixture.deleted.size()));
    EXPECT_EQ(w.context->SaveFile().IsDriveOnSourceDevice(out), 0) << "an image is no device of this machine";

    // Back from the result page shows the destination page; Back again the found files, with
    // the tree and its checks as they were.
    w.sheetController.OnBack();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_FILE);
    w.sheetController.OnBack();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    ASSERT_NE(w.context->FileSelect().GetTree(), nullptr);
    // The count is read from the tree node itself, which shows that going back neither rebuilt the
    // tree nor cleared its checks.
    EXPECT_EQ(w.context->FileSelect().GetTree()->m_Statistics.dwCheckedFiles, fixture.deleted.size());
    // Home from there ends on the mode page; the counts stay for the result page until the
    // next run.
    w.sheetController.OnHome();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_RECOVERY_MODE_SELECT);
    EXPECT_EQ(w.context->SaveFile().GetRecoveredCount(), static_cast<int>(fixture.deleted.size()));
}

TEST(DestinationStep, CompleteRecoveryFromTheModePageToTheResult) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    // The catalog lists no disk: the card is reached only through the raw image path, which must
    // be set before the image is opened below.
    ImageDiskCatalog catalog({});
    HeadlessWizard w(&catalog);
    w.tools.m_rawImagePath = image;
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(RECOVERY_MODE_COMPLETE);
    mode->OnNext();
    // Opens the image and scans it in one call, with no row selected in the device list; the
    // wizard then already stands on the scan page.
    w.context->CompleteRecoveryPartition().OpenRawImageAndScan();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_COMPLETE_RECOVERY_SCAN_PARTITION);
    w.sheetController.OnNext();
    PartitionDeviceRecord* raw = w.context->CompleteRecoveryPartition().GetRawImageRecord();
    ASSERT_NE(raw, nullptr);

    const std::string out = dir.File("out");
    const SavedRun run = SaveEverythingToPage5(w, out, raw->device);
    for (const auto& [path, bytes] : photos) {
        // Looked up by name alone, so the folder a photo is recovered into does not matter, and
        // further files found by the scan are no failure.
        const auto found = run.byName.find(BaseName(path));
        ASSERT_NE(found, run.byName.end()) << path;
        EXPECT_TRUE(found->second == bytes) << path;
    }
    EXPECT_EQ(w.context->SaveFile().IsDriveOnSourceDevice(out), 0) << "the raw image never asks";
}

TEST(DestinationStep, LostPartitionsFromTheModePageToTheResult) {
    FatTempDir dir;
    LostDiskFixture fixture;
    if (!MakeLostDisk(dir, LostTable::kWiped, &fixture, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(RECOVERY_MODE_PARTITION);
    mode->OnNext();
    w.sheet.Page(3).DeviceView()->Select(0);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_LOST_RECOVERY_PARTITION);
    HeadlessDeviceView& rows = *w.sheet.Page(4).DeviceView();
    ASSERT_GE(rows.Rows().size(), 1u);
    auto* partition = static_cast<LostPartitionRecord*>(rows.Rows()[0].itemData);
    // The first row must be the FAT partition, since the file sets compared below are the ones
    // kept under its start sector.
    ASSERT_EQ(partition->firstSector, kLostFatStart);
    rows.Select(0);
    w.sheetController.OnNext();

    const std::string out = dir.File("out");
    const SavedRun run = SaveEverythingToPage5(w, out, partition->device);
    // Recovering a lost partition brings back both its live and its deleted files, each under its
    // original path.
    for (const FileSet* set : {&fixture.live[kLostFatStart], &fixture.deleted[kLostFatStart]}) {
        for (const auto& [path, bytes] : *set) {
            const auto found = run.byPath.find(path);
            ASSERT_NE(found, run.byPath.end()) << path;
            EXPECT_TRUE(found->second == bytes) << path;
        }
    }
    EXPECT_EQ(w.context->SaveFile().IsDriveOnSourceDevice(out), 0) << "an image disk never asks";
}

// Without a lost partition the whole disk is scanned; the files are read from the disk itself.
TEST(DestinationStep, FullScanOfADiskFromTheModePageToTheResult) {
    FatTempDir dir;
    LostDiskFixture fixture;
    // With the partition table intact there is no lost partition to list, so Next leads to the
    // scan page instead of the partition list that the wiped disk gave.
    if (!MakeLostDisk(dir, LostTable::kIntact, &fixture, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(RECOVERY_MODE_PARTITION);
    mode->OnNext();
    w.sheet.Page(3).DeviceView()->Select(0);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_LOST_RECOVERY_SCAN_PARTITION);
    w.sheetController.OnNext();
    DiskDeviceRecord* disk = w.context->LostRecoveryDisk().GetSourceItem();
    ASSERT_NE(disk, nullptr);
    ControllerSource source;
    w.Controller(PAGE_FILE_SELECT)->GetSource(&source);
    EXPECT_EQ(source.kind, SOURCE_DISK_ITEM);

    const SavedRun run = SaveEverythingToPage5(w, dir.File("out"), disk->device);
    for (const auto& [path, bytes] : fixture.live[kLostFatStart]) {
        // Only the live files are asked for, and by name: the scan covers the whole disk, so their
        // place in its tree is not compared.
        const auto found = run.byName.find(BaseName(path));
        ASSERT_NE(found, run.byName.end()) << path;
        EXPECT_TRUE(found->second == bytes) << path;
    }
}

// A refused destination keeps page 6 and writes nothing; so does a selection that does not fit.
TEST(DestinationStep, RefusedDestinationsStayOnThePage) {
    FatTempDir dir;
    DeletedFileFixture fixture;
    if (!MakeFat32DeletedFiles(dir, &fixture)) GTEST_SKIP() << "dosfstools or mtools are missing";
    ImageDiskCatalog catalog({fixture.image});
    HeadlessWizard w(&catalog);
    // Goes to the device list without the mode page, which plays no part in this test.
    w.Enter(0, 1);
    w.sheet.Page(1).DeviceView()->Select(0);
    w.sheetController.OnNext();
    CFileSystemNode* root = w.context->FileSelect().GetTree();
    ASSERT_NE(root, nullptr);
    root->CheckNode(root, 0);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_FILE);
    HeadlessDestinationPage& page = *w.sheet.Page(PAGE_SAVE_FILE).Destination();

    // The last case needs a selection larger than these 64 KiB; the deleted files of the fixture
    // have to exceed that.
    TmpfsMount small(dir.File("small"), "64k");
    struct Case {
        std::string path;
        const char* message;
    };
    std::vector<Case> cases = {
        {"", "Please select a folder to save the recovered files!"},
        {"relative/out", "Invalid path name!"},
        {dir.File("a?b"), "Invalid symbol!"},
    };
    if (small.Mounted()) cases.push_back({small.Path() + "/out", "The free space is not enough, please select other drive."});
    // A refusal leaves the wizard on the same page with its selection kept, so the cases can
    // follow one another with only a new path typed. The path rules refuse the first three, and
    // the last passes them and fails on the room.
    for (const Case& c : cases) {
        w.prompter.Clear();
        page.TypePath(c.path);
        StartLogCapture();
        w.sheetController.OnNext();
        const std::vector<std::string> log = StopLogCapture();
        EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_FILE) << c.path;
        ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u) << c.path;
        EXPECT_EQ(w.prompter.ShownBoxes()[0].text, c.message);
        EXPECT_FALSE(Contains(log, "Restoring files...")) << c.path;
        // The counter is not reset between the cases, so zero here means that no case so far has
        // started a recovery.
        EXPECT_EQ(w.progress.RecoveringDialogsMade(), 0);
    }
    EXPECT_FALSE(fs::exists(dir.File("a?b")));
    if (small.Mounted()) {
        EXPECT_FALSE(fs::exists(small.Path() + "/out"));
    }
}

// The fake system: disk sda holds the partitioned FAT disk (FIRST at 2048, SECOND at 34816),
// sdb another disk; real scratch folders are mounted from their partitions in the mount table.
class SameDeviceTest : public ::testing::Test {
protected:
    // Builds the fake tree completely before the variables are set, and sets them before a test
    // makes its wizard. A missing tool skips the test before anything is redirected.
    void SetUp() override {
        if (!MakePartitionedFatDisk(m_dir, &m_fixture)) GTEST_SKIP() << "sfdisk, dosfstools or mtools are missing";
        const std::vector<u8> bytes = ReadWholeFile(m_fixture.image);
        const u64 sectors = bytes.size() / kSectorSize;
        m_tree.AddDisk("sda", sectors);
        m_tree.WriteImage("sda", 0, bytes.data(), bytes.size());
        m_tree.WriteFile("sys/block/sda/dev", "8:0\n");
        // The two partitions touch without overlapping: 2048 + 32768 = 34816, the start of the
        // second, which takes the rest of the disk. An answer that is off by one sector at this
        // border would show in the tests.
        m_tree.AddPartition("sda", "sda1", 1, 2048, 32768, "8:1");
        m_tree.AddPartition("sda", "sda2", 2, 34816, sectors - 34816, "8:2");
        m_tree.AddDisk("sdb", 4096);
        m_tree.WriteFile("sys/block/sdb/dev", "8:16\n");
        m_tree.AddPartition("sdb", "sdb1", 1, 2048, 2048, "8:17");
        std::string mountinfo;
        // The number pair in the third field names the mounted device. The first three pairs match
        // partitions made above; 0:77 matches none, so for that row only the source field,
        // /dev/sda2, leads to the partition.
        const std::pair<const char*, const char*> mounts[] = {
            {"onFirst", "31 1 8:1 / MOUNT rw - vfat /dev/sda1 rw"},
            {"onSecond", "32 1 8:2 / MOUNT rw - vfat /dev/sda2 rw"},
            {"onOther", "33 1 8:17 / MOUNT rw - ext4 /dev/sdb1 rw"},
            {"btrfsOnSecond", "34 1 0:77 / MOUNT rw - btrfs /dev/sda2 rw"},
        };
        for (const auto& [name, line] : mounts) {
            const std::string folder = m_dir.File(name);
            // The folders are real, because a recovery later writes into them; only the mount
            // table claims that they lie on the fake partitions.
            fs::create_directories(folder);
            std::string l = line;
            // The 5 is the length of the word MOUNT, which gives way to the real folder.
            l.replace(l.find("MOUNT"), 5, folder);
            mountinfo += l + "\n";
        }
        m_tree.WriteFile("mountinfo", mountinfo);
        const SystemRoots roots = m_tree.Roots();
        ::setenv("SV_SYSFS_ROOT", roots.sysfs.c_str(), 1);
        ::setenv("SV_DEV_ROOT", roots.dev.c_str(), 1);
        ::setenv("SV_MOUNTINFO", roots.mountinfo.c_str(), 1);
    }
    // GoogleTest calls this after a skipped SetUp too; removing a variable that was never set does
    // no harm. Left in place, the variables would send later tests of the same process to a tree
    // that is gone.
    void TearDown() override {
        ::unsetenv("SV_SYSFS_ROOT");
        ::unsetenv("SV_DEV_ROOT");
        ::unsetenv("SV_MOUNTINFO");
    }
    // The last part does not exist until a recovery makes it, so the mount has to be found from
    // the folder above.
    std::string Folder(const char* name) { return m_dir.File(name) + "/recovered"; }

    // The fake system's disks, opened as physical disks; their volumes from their tables.
    class FakeDisks : public ImageDiskCatalog {
    public:
        FakeDisks() : ImageDiskCatalog({}) {}
        // Takes the place of the image list and hands out disk 0 alone, so the partition recovery
        // test sees a single row although the tree holds sdb as well.
        void CollectDiskDevices(DiskDeviceList& disks) override {
            auto* disk = new CDiskDevice(0);
            disk->GetSectorCount();
            disks.push_back(disk);
        }
    };

    // Asks the controller directly: 1 means the folder lies on the source device, 0 that it does
    // not or cannot be told. No page is left and no box has to be answered.
    int Asks(HeadlessWizard& w, const char* name) { return w.context->SaveFile().IsDriveOnSourceDevice(Folder(name)); }

    FatTempDir m_dir;
    DeletedFileFixture m_fixture;
    FakeSystemTree m_tree;
};

TEST_F(SameDeviceTest, DeletedFilesAskOnTheirOwnVolumeAndNoStaysOnThePage) {
    FakeDisks disks;
    HeadlessWizard w(&disks);
    w.Enter(0, 1);
    auto& rows = w.sheet.Page(1).DeviceView()->Rows();
    int second = -1;
    // The -1 stays when no row has the letter D, and the ASSERT after the loop then stops the test
    // before a wrong row is selected.
    for (size_t i = 0; i < rows.size(); ++i)
        if (static_cast<PartitionDeviceRecord*>(rows[i].itemData)->driveLetter == 'D') second = static_cast<int>(i);
    ASSERT_GE(second, 0) << "the FAT32 volume of the fake disk is listed";
    w.sheet.Page(1).DeviceView()->Select(second);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_FILE_SELECT);
    // Makes sure that the volume lies on a disk opened as a device and not as an image, since for
    // an image each answer below would be 0.
    EXPECT_NE(dynamic_cast<CDiskDevice*>(w.context->DeleteRecoveryPartition().GetSourceItem()->extents[0].disk), nullptr);

    EXPECT_EQ(Asks(w, "onSecond"), 1);
    EXPECT_EQ(Asks(w, "btrfsOnSecond"), 1) << "an anonymous device is found through its mount's source";
    EXPECT_EQ(Asks(w, "onFirst"), 0) << "another volume of the same disk does not overlap";
    EXPECT_EQ(Asks(w, "onOther"), 0);
    EXPECT_EQ(w.context->SaveFile().IsDriveOnSourceDevice(m_dir.File("nowhere")), 0) << "no mount: no answer";

    CFileSystemNode* root = w.context->FileSelect().GetTree();
    root->CheckNode(root, 0);
    w.sheetController.OnNext();
    ASSERT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_FILE);
    HeadlessDestinationPage& page = *w.sheet.Page(PAGE_SAVE_FILE).Destination();
    page.TypePath(Folder("onSecond"));
    w.prompter.Clear();
    // The answer is queued before Next because the question is put, and answered, inside that
    // call.
    w.prompter.QueueAnswer(PROMPT_ANSWER_NO);
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_FILE);
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, kSameDeviceQuestion);
    // The second button, No, is the default, so a hasty Enter does not write over the files to be
    // recovered.
    EXPECT_EQ(w.prompter.ShownBoxes()[0].style, PROMPT_YESNO | PROMPT_ICON_EXCLAMATION | PROMPT_DEFAULT_BUTTON2);
    EXPECT_EQ(w.progress.RecoveringDialogsMade(), 0);
    EXPECT_FALSE(fs::exists(Folder("onSecond")));

    // The same path is still typed. The earlier No is not remembered: Next asks again, and this
    // time the recovery runs.
    w.prompter.Clear();
    w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_RESULT);
    EXPECT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.context->SaveFile().GetRecoveredCount(), static_cast<int>(m_fixture.deleted.size()));

    // Going back and choosing a folder on another disk asks nothing.
    w.sheetController.OnBack();
    page.TypePath(Folder("onOther"));
    w.prompter.Clear();
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), PAGE_SAVE_RESULT);
    EXPECT_TRUE(w.prompter.ShownBoxes().empty());
}

TEST_F(SameDeviceTest, CompleteRecoveryAsksOnAnOverlapAndNeverForAnImage) {
    FakeDisks disks;
    HeadlessWizard w(&disks);
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(RECOVERY_MODE_COMPLETE);
    mode->OnNext();
    auto& rows = w.sheet.Page(2).DeviceView()->Rows();
    int second = -1;
    // This list also has rows that are no volumes, some possibly without a record, so the pointer
    // and the kind are tested before the drive letter is read.
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* record = static_cast<PartitionDeviceRecord*>(rows[i].itemData);
        if (record != nullptr && record->kind == kRecordVolume && record->driveLetter == 'D') second = static_cast<int>(i);
    }
    ASSERT_GE(second, 0);
    w.sheet.Page(2).DeviceView()->Select(second);
    w.sheetController.OnNext();
    ASSERT_NE(w.context->CompleteRecoveryPartition().GetSourceItem(), nullptr);
    EXPECT_EQ(Asks(w, "onSecond"), 1);
    EXPECT_EQ(Asks(w, "btrfsOnSecond"), 1);
    EXPECT_EQ(Asks(w, "onFirst"), 0);
    EXPECT_EQ(Asks(w, "onOther"), 0);

    // The same disk opened as a raw image through Ctrl+O is a file, not this machine's disk.
    w.sheetController.OnHome();
    mode->SetMode(RECOVERY_MODE_COMPLETE);
    mode->OnNext();
    // The image file is the fake disk's own node, so the bytes are the same as before and only the
    // way of opening them differs.
    w.tools.m_rawImagePath = m_tree.NodePath("sda");
    w.context->CompleteRecoveryPartition().OpenRawImageAndScan();
    ASSERT_NE(w.context->CompleteRecoveryPartition().GetRawImageRecord(), nullptr);
    // The volume on this folder gave 1 a moment ago; now the raw image is the source, and it
    // overlaps no mounted device.
    EXPECT_EQ(Asks(w, "onSecond"), 0);
    EXPECT_EQ(Asks(w, "onFirst"), 0);
}

TEST_F(SameDeviceTest, PartitionRecoveryAsksForAnyPartOfTheDisk) {
    FakeDisks disks;
    HeadlessWizard w(&disks);
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(RECOVERY_MODE_PARTITION);
    mode->OnNext();
    ASSERT_EQ(w.sheet.Page(3).DeviceView()->Rows().size(), 1u);
    w.sheet.Page(3).DeviceView()->Select(0);
    w.sheetController.OnNext();
    ASSERT_NE(w.context->LostRecoveryDisk().GetSourceItem(), nullptr);
    // The source is the whole disk here, so both partitions overlap it, also the first one, which
    // gave 0 when only the second volume was the source.
    EXPECT_EQ(Asks(w, "onFirst"), 1);
    EXPECT_EQ(Asks(w, "onSecond"), 1);
    EXPECT_EQ(Asks(w, "btrfsOnSecond"), 1);
    EXPECT_EQ(Asks(w, "onOther"), 0);

    // An image disk never asks, even when it is the very same bytes.
    ImageDiskCatalog images({m_tree.NodePath("sda")});
    HeadlessWizard w2(&images);
    CRecoveryModeSelectController::GetInstance()->SetMode(RECOVERY_MODE_PARTITION);
    CRecoveryModeSelectController::GetInstance()->OnNext();
    w2.sheet.Page(3).DeviceView()->Select(0);
    w2.sheetController.OnNext();
    // Shows that the image disk really became the source; otherwise the zeros below could come
    // from having no source at all.
    ASSERT_NE(w2.context->LostRecoveryDisk().GetSourceItem(), nullptr);
    EXPECT_EQ(Asks(w2, "onFirst"), 0);
    EXPECT_EQ(Asks(w2, "onSecond"), 0);
}

}  // namespace
