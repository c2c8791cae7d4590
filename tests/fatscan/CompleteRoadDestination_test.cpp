// The driver's "complete" road into destinations that cannot be made or written (skipped when the
// driver was not built beside the tests): the road answers 1 and says why, with the system's
// words for the error.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/fatscan/FatScanFixture.h"
#include "tests/support/DriverDestinations.h"
#include "tests/support/DriverRun.h"

namespace {

class CompleteRoadDestination : public ::testing::TestWithParam<BadDestinationKind> {};

TEST_P(CompleteRoadDestination, FailsAndSaysWhy) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy"})) GTEST_SKIP() << "mkfs.vfat and mtools are needed";
    FatTempDir dir;
    const std::string img = dir.File("vol.img");
    WriteWholeFile(img, {});
    ASSERT_EQ(truncate(img.c_str(), 32 << 20), 0);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", img}));
    ASSERT_TRUE(WritePhotos(dir, img, {"DCIM"}, {{"DCIM/IMG_0001.JPG", PhotoBytes(50000, 1)}}));
    RunRoadIntoBadDestination(driver, "complete", img,
                              R"(files \d+ bytes \d+ scan_ms \d+ tree_ms \d+ recover_ms \d+)", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Destinations, CompleteRoadDestination, ::testing::ValuesIn(AllBadDestinations()),
                         [](const auto& info) { return BadDestinationId(info.param); });

}  // namespace
