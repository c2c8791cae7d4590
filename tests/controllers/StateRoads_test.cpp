// The driver's saved scans, run as the program it is (skipped when the driver was not built
// beside the tests): "complete ... --save STATEFILE" keeps the state saved after the scan, and
// "restore STATEFILE OUTDIR" finishes the recovery from it with the same files.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>

#include "state/RSDataFile.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/VolumeFixtures.h"
#include "tests/support/DriverRun.h"

namespace {

const std::regex kTotals(R"(files (\d+) bytes (\d+) scan_ms \d+ tree_ms \d+ recover_ms \d+)");

TEST(StateRoads, RestoreWritesWhatTheCompleteRoadWrote) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    FatTempDir dir;
    std::string card;
    FileSet photos;
    if (!MakeReformattedCard(dir, &card, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    const std::string state = dir.File("scan.rdf");
    int rc = -1;
    const std::string complete = LastLineOf(
        RunDriver("'" + driver + "' complete '" + card + "' '" + dir.File("first") + "' --save '" + state + "'", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch first;
    ASSERT_TRUE(std::regex_match(complete, first, kTotals)) << complete;
    EXPECT_EQ(first[1], std::to_string(photos.size()));

    // The state of the found-file-systems page: status 1, the chain 0, 1.
    {
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(state.c_str(), false));
        EXPECT_TRUE(reader.IsValidFile());
        EXPECT_EQ(reader.GetVersion(), 1u);
    }

    const std::string restored =
        LastLineOf(RunDriver("'" + driver + "' restore '" + state + "' '" + dir.File("again") + "'", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch again;
    ASSERT_TRUE(std::regex_match(restored, again, kTotals)) << restored;
    EXPECT_EQ(again[1], first[1]) << restored;
    EXPECT_EQ(again[2], first[2]) << restored;
    EXPECT_EQ(ReadFolderFiles(dir.File("again")), ReadFolderFiles(dir.File("first")));

    // Not a state, and an option without its file.
    const std::string junk = dir.File("junk.rdf");
    WriteWholeFile(junk, std::vector<u8>(300, 7));
    RunDriver("'" + driver + "' restore '" + junk + "' '" + dir.File("none") + "'", &rc);
    EXPECT_EQ(rc, 1);
    RunDriver("'" + driver + "' complete '" + card + "' '" + dir.File("x") + "' --save", &rc);
    EXPECT_EQ(rc, 2);
}

}  // namespace
