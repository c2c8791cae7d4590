// The driver's "ext2" road into destinations that cannot be made or written (skipped when the
// driver was not built beside the tests): the road answers 1 and says why, with the system's
// words for the error.
#include <gtest/gtest.h>

#include "tests/ext2/Ext2TestSupport.h"
#include "tests/support/DriverDestinations.h"
#include "tests/support/DriverRun.h"

namespace {

class Ext2RoadDestination : public ::testing::TestWithParam<BadDestinationKind> {};

TEST_P(Ext2RoadDestination, FailsAndSaysWhy) {
    const std::string driver = DriverPath();
    if (driver.empty()) GTEST_SKIP() << "sv-drive is not part of this build";
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("v.img");
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "dest",
                              {{"DCIM/a.dat", PatternBytes(300000, 1)}, {"b.txt", PatternBytes(20000, 2)}}, 4096));
    RunRoadIntoBadDestination(driver, "ext2", image,
                              "files [0-9]+ bytes [0-9]+ scan_ms [0-9]+ tree_ms [0-9]+ recover_ms [0-9]+", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Destinations, Ext2RoadDestination, ::testing::ValuesIn(AllBadDestinations()),
                         [](const auto& info) { return BadDestinationId(info.param); });

}  // namespace
