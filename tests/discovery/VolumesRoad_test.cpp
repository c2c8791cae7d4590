// The driver's "volumes" road on a partitioned image, run as the program it is (skipped when the
// driver was not built beside the tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/DiscoveryImages.h"
#include "tests/support/StorageFakeSystem.h"
#include "tests/support/DriverRun.h"

namespace {

TEST(VolumesRoad, ListsTheVolumesOfAnImageAndRefusesBadArguments) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    const std::string dir = MakeTempFolder("sv_road_");
    const std::string image = dir + "/mbr.img";
    std::string why;
    if (!MakeMbrDiskImage(image, &why)) GTEST_SKIP() << why;
    int rc = -1;
    EXPECT_EQ(RunDriver("'" + driver + "' volumes '" + image + "'", &rc),
              "volume 2048 40960 1 PHOTOS\n"
              "volume 45056 8191 3 NTLBL\n"
              "volume 55296 8192 5 E3\n"
              "volumes 3\n");
    EXPECT_EQ(rc, 0);
    for (const std::string& args : {std::string("volumes"), std::string("nosuchroad")}) {
        RunDriver("'" + driver + "' " + args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
