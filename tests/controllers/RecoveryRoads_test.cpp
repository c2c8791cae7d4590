// The driver's "complete" and "lostrecover" roads run as the programs they are (skipped when the
// driver was not built beside the tests): complete recovery of a card formatted again over its
// photos and of a blank image, partition recovery of the lost-partition disk and of a disk
// whose table is intact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/support/DriverDestinations.h"
#include "tests/support/DriverRun.h"

namespace {

// Gives the part after the last slash, or the whole path when there is none: "/a/b/x.jpg" becomes
// "x.jpg". The tests compare by this name since recovered files lie in folders the fixture doesn't
// know, so files in different folders that share a name would share one map entry.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lists one level only, without descending. The iterator's order is unspecified, so the names are
// sorted before being compared with a fixed list. A folder that doesn't exist makes the iterator
// throw, which fails the test.
std::vector<std::string> TopEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RecoveryRoads, CompleteRunsTheWizardOnTheImage) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    FatTempDir dir;
    std::string card;
    FileSet photos;
    if (!MakeReformattedCard(dir, &card, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    const std::string out = dir.File("out");
    int rc = -1;
    const std::string line = LastLineOf(RunDriver("'" + driver + "' complete '" + card + "' '" + out + "'", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch m;
    // The whole line has to match, not a part of it. This is an assertion that ends the test
    // because the groups of m are read below; they point into line, which therefore has to stay
    // alive.
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(files (\d+) bytes (\d+) scan_ms \d+ tree_ms \d+ recover_ms \d+)")))
        << line;
    // The totals are compared exactly, so one extra recovered file fails the test just as a
    // missing one does.
    u64 bytes = 0;
    for (const auto& [path, content] : photos) bytes += content.size();
    EXPECT_EQ(m[1], std::to_string(photos.size())) << line;
    EXPECT_EQ(m[2], std::to_string(bytes)) << line;
    // Page 7 checks the best candidate alone: one tree.
    EXPECT_EQ(TopEntries(out), std::vector<std::string>{"1 FAT32"});
    std::map<std::string, std::vector<u8>> byName;
    for (auto& [path, content] : ReadFolderFiles(out)) byName[BaseName(path)] = content;
    // A file that was not written makes operator[] add an empty vector, which differs from any
    // photo that has content.
    for (const auto& [path, content] : photos) EXPECT_TRUE(byName[BaseName(path)] == content) << path;

    // A blank image finds nothing and writes nothing.
    const std::string blank = dir.File("blank.img");
    WriteWholeFile(blank, std::vector<u8>(1 << 20, 0));
    const std::string none = dir.File("none");
    // Only recover_ms has to be exactly 0 here; the scan and tree times may be any number. The
    // temporary string can be matched directly because no match groups are kept.
    EXPECT_TRUE(std::regex_match(LastLineOf(RunDriver("'" + driver + "' complete '" + blank + "' '" + none + "'", &rc)),
                                 std::regex(R"(files 0 bytes 0 scan_ms \d+ tree_ms \d+ recover_ms 0)")));
    EXPECT_EQ(rc, 0);
    // Listing the folder also proves that it exists: the run creates it even with nothing to
    // recover.
    EXPECT_TRUE(TopEntries(none).empty());
}

TEST(RecoveryRoads, LostRecoverWritesEachFoundPartitionOrTheFullScan) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    FatTempDir dir;
    LostDiskFixture wiped;
    if (!MakeLostDisk(dir, LostTable::kWiped, &wiped)) GTEST_SKIP() << "the tools or an ntfs-3g mount are missing";
    const std::string out = dir.File("out");
    int rc = -1;
    const std::string line = LastLineOf(RunDriver("'" + driver + "' lostrecover '" + wiped.image + "' '" + out + "'", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch m;
    const std::regex shape(R"(partitions (\d+) files (\d+) bytes (\d+) search_ms \d+ tree_ms \d+ recover_ms \d+)");
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    EXPECT_EQ(m[1], "2") << line;
    // Each found partition has a folder named by its start in decimal. TopEntries sorts these as
    // text, so the expected order holds only while the FAT start also sorts before the NTFS start
    // as a string.
    EXPECT_EQ(TopEntries(out), (std::vector<std::string>{std::to_string(kLostFatStart), std::to_string(kLostNtfsStart)}));
    u64 files = 0;
    for (u64 start : {kLostFatStart, kLostNtfsStart}) {
        // The map is built anew for each partition, so a file written under the other partition's
        // folder doesn't count.
        std::map<std::string, std::vector<u8>> byName;
        for (auto& [path, content] : ReadFolderFiles(out + "/" + std::to_string(start))) byName[BaseName(path)] = content;
        // Deleted files have to come back with their content too, not just the live ones.
        for (const FileSet* set : {&wiped.live[start], &wiped.deleted[start]})
            for (const auto& [path, content] : *set) {
                EXPECT_TRUE(byName[BaseName(path)] == content) << start << " " << path;
                ++files;
            }
    }
    // A lower bound, unlike the exact totals of the complete road: the recovery may write more
    // files than the fixture knows of.
    EXPECT_GE(std::stoull(m[2]), files) << line;

    // Nothing lost: no row, and the full scan's trees go straight into the folder.
    FatTempDir other;
    LostDiskFixture intact;
    if (!MakeLostDisk(other, LostTable::kIntact, &intact, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    const std::string full = other.File("out");
    const std::string fullLine = LastLineOf(RunDriver("'" + driver + "' lostrecover '" + intact.image + "' '" + full + "'", &rc));
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(std::regex_match(fullLine, m, shape)) << fullLine;
    EXPECT_EQ(m[1], "0") << fullLine;
    // No partition is counted, yet files are: they come from the full scan.
    EXPECT_NE(m[2], "0") << fullLine;
    std::map<std::string, std::vector<u8>> byName;
    for (auto& [path, content] : ReadFolderFiles(full)) byName[BaseName(path)] = content;
    for (const auto& [path, content] : intact.live[kLostFatStart])
        EXPECT_TRUE(byName[BaseName(path)] == content) << path;

    // Only the exit code matters here; the printed line is dropped.
    LastLineOf(RunDriver("'" + driver + "' lostrecover '" + intact.image + "'", &rc));
    EXPECT_EQ(rc, 2) << "a missing folder is a usage error";
}

}  // namespace

namespace {

// The lostrecover road into destinations that cannot be made or written: it answers 1 and says
// why, and its last line keeps its form.
class LostRecoverRoadDestination : public ::testing::TestWithParam<BadDestinationKind> {};

// Runs once for each kind of bad destination. The disk is made without its NTFS volume, so no
// ntfs-3g mount is needed.
TEST_P(LostRecoverRoadDestination, FailsAndSaysWhy) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    FatTempDir dir;
    LostDiskFixture wiped;
    if (!MakeLostDisk(dir, LostTable::kWiped, &wiped, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    // Each number in the pattern may be anything, since only the form of the last line is fixed
    // when the destination fails.
    RunRoadIntoBadDestination(driver, "lostrecover", wiped.image,
                              R"(partitions \d+ files \d+ bytes \d+ search_ms \d+ tree_ms \d+ recover_ms \d+)", GetParam());
}

// The generator turns each kind into a readable test name; gtest requires these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Destinations, LostRecoverRoadDestination, ::testing::ValuesIn(AllBadDestinations()),
                         [](const auto& info) { return BadDestinationId(info.param); });

}  // namespace
