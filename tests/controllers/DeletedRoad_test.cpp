// The driver's "deleted" road run as the program it is (skipped when the driver was not built
// beside the tests): the deleted files of a FAT32 volume come back whole, and a destination that
// cannot be made or written makes the road fail and say why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/controllers/VolumeFixtures.h"
#include "tests/support/DriverDestinations.h"
#include "tests/support/DriverRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

const char* const kDeletedTotals = R"(files (\d+) bytes (\d+) tree_ms \d+ recover_ms \d+)";

class DeletedRoad : public ::testing::Test {
protected:
    // One volume for every test of the suite: making it takes the longest.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<FatTempDir>();
        s_fixture = std::make_unique<DeletedFileFixture>();
        s_made = MakeFat32DeletedFiles(*s_dir, s_fixture.get());
    }
    static void TearDownTestSuite() {
        s_fixture.reset();
        s_dir.reset();
    }
    void SetUp() override {
        m_driver = DriverPath();
        if (::access(m_driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
        if (!s_made) GTEST_SKIP() << "dosfstools or mtools are missing";
    }

    static std::unique_ptr<FatTempDir> s_dir;
    static std::unique_ptr<DeletedFileFixture> s_fixture;
    static bool s_made;
    std::string m_driver;
};

std::unique_ptr<FatTempDir> DeletedRoad::s_dir;
std::unique_ptr<DeletedFileFixture> DeletedRoad::s_fixture;
bool DeletedRoad::s_made = false;

TEST_F(DeletedRoad, WritesEveryDeletedFileAndPrintsItsCounts) {
    ScratchFolder scratch("sv_deleted_road_");
    const std::string out = scratch.File("out/made/by/the/road");
    int rc = -1;
    const std::string line = LastLineOf(RunDriver("'" + m_driver + "' deleted '" + s_fixture->image + "' '" + out + "'", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(kDeletedTotals))) << line;
    EXPECT_EQ(m[1], std::to_string(s_fixture->deleted.size()));
    u64 bytes = 0;
    for (const auto& [path, content] : s_fixture->deleted) bytes += content.size();
    EXPECT_EQ(m[2], std::to_string(bytes));
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(out)) top.push_back(entry.path().string());
    ASSERT_EQ(top.size(), 1u) << "one folder for the volume";
    const auto recovered = ReadFolderFiles(top[0]);
    EXPECT_EQ(recovered.size(), s_fixture->deleted.size());
    for (const auto& [path, content] : s_fixture->deleted) {
        const auto found = recovered.find(path);
        ASSERT_NE(found, recovered.end()) << path;
        EXPECT_TRUE(found->second == content) << path;
    }
}

// The road writes through the wizard's destination page: the summary of the result page goes to
// stderr, and a destination the page refuses ends the road with its message and status 1, the
// last line keeping its form.
TEST_F(DeletedRoad, TellsTheSummaryAndStopsAtARefusedDestination) {
    ScratchFolder scratch("sv_deleted_road_");
    int rc = -1;
    std::string errors;
    std::string out = RunDriverKeepingErrors(
        "'" + m_driver + "' deleted '" + s_fixture->image + "' '" + scratch.File("good") + "'", &rc, &errors);
    EXPECT_EQ(rc, 0) << errors;
    EXPECT_NE(errors.find("sv-drive: All files are recovered successfully.\n"), std::string::npos) << errors;
    const std::string counts = "sv-drive: Files need to recover: " + std::to_string(s_fixture->deleted.size()) +
                               ", total recovered files: " + std::to_string(s_fixture->deleted.size()) + ".\n";
    EXPECT_NE(errors.find(counts), std::string::npos) << errors;

    // A character the destination rules refuse, in a folder that can be made.
    const std::string refused = scratch.File("a?b");
    out = RunDriverKeepingErrors("'" + m_driver + "' deleted '" + s_fixture->image + "' '" + refused + "'", &rc, &errors);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(errors.find("sv-drive: Invalid symbol!\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("recovered successfully"), std::string::npos) << errors;
    std::smatch m;
    const std::string line = LastLineOf(out);
    ASSERT_TRUE(std::regex_match(line, m, std::regex(kDeletedTotals))) << line;
    EXPECT_EQ(m[1], "0");
    EXPECT_TRUE(std::filesystem::is_empty(refused)) << "nothing is written into a refused folder";
}

class DeletedRoadDestination : public DeletedRoad, public ::testing::WithParamInterface<BadDestinationKind> {};

TEST_P(DeletedRoadDestination, FailsAndSaysWhy) {
    RunRoadIntoBadDestination(m_driver, "deleted", s_fixture->image, kDeletedTotals, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Destinations, DeletedRoadDestination, ::testing::ValuesIn(AllBadDestinations()),
                         [](const auto& info) { return BadDestinationId(info.param); });

}  // namespace
