// The driver's "lost" road on a disk image whose table lists one of its two volumes, run as the
// program it is (skipped when the driver was not built beside the tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

#include "tests/lost/LostTestDisks.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/DriverRun.h"

namespace {

TEST(LostRoad, PrintsTheLostPartitionsAndTheirCountAndRefusesBadArguments) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    FatTempDir dir;
    struct Case {
        LostTable table;
        const char* lines;
        int count;
    };
    const Case cases[] = {
        {LostTable::kWiped, "partition 63 80256 2 LOSTFAT\npartition 96390 32129 3 LOSTNTFS\n", 2},
        {LostTable::kFatStillListed, "partition 96390 32129 3 LOSTNTFS\n", 1},
    };
    for (const Case& c : cases) {
        const std::string image = dir.File("disk.img");
        std::string why;
        if (!MakeLostDiskImage(image, c.table, &why)) GTEST_SKIP() << why;
        int rc = -1;
        const std::string out = RunDriver("'" + driver + "' lost '" + image + "'", &rc);
        EXPECT_EQ(rc, 0);
        const std::regex expected(std::string(c.lines) + "partitions " + std::to_string(c.count) +
                                  " search_ms [0-9]+\n");
        EXPECT_TRUE(std::regex_match(out, expected)) << out;
    }
    for (const std::string& args : {std::string("lost"), std::string("lost a b")}) {
        int rc = -1;
        RunDriver("'" + driver + "' " + args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
    int rc = -1;
    RunDriver("'" + driver + "' lost '" + dir.File("missing.img") + "'", &rc);
    EXPECT_EQ(rc, 1);
}

}  // namespace
