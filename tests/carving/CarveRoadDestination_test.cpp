// The driver's "carve" road into destinations that cannot be made or written (skipped when the
// driver was not built beside the tests): the road answers 1 and says why, with the system's
// words for the error.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/DriverDestinations.h"
#include "tests/support/DriverRun.h"

namespace {

class CarveRoadDestination : public ::testing::TestWithParam<BadDestinationKind> {};

TEST_P(CarveRoadDestination, FailsAndSaysWhy) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -seed 1 -size 200x150 plasma: a.jpg"));
    ImageBuilder image(5);
    image.RandomSectors(40);
    image.Place(ReadWholeFile(folder.File("a.jpg")));
    image.RandomSectors(3);
    WriteWholeFile(folder.File("disk.img"), image.Bytes());
    RunRoadIntoBadDestination(driver, "carve", folder.File("disk.img"),
                              "files [0-9]+ bytes [0-9]+ scan_ms [0-9]+ tree_ms [0-9]+ recover_ms [0-9]+", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Destinations, CarveRoadDestination, ::testing::ValuesIn(AllBadDestinations()),
                         [](const auto& info) { return BadDestinationId(info.param); });

}  // namespace
