// The driver's "carve" road, run as the program it is (skipped when the driver was not built
// beside the tests): a disk image with real photos comes back as files below the output folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/DriverRun.h"

namespace {

TEST(CarveRoad, RecoversEveryCarvedFileAndPrintsItsCounts) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -seed 1 -size 90x60 plasma: a.jpg && convert -seed 2 -size 40x40 plasma: b.png"));
    const std::vector<u8> jpeg = ReadWholeFile(folder.File("a.jpg"));
    const std::vector<u8> png = ReadWholeFile(folder.File("b.png"));
    ImageBuilder image(5);
    image.RandomSectors(40);
    image.Place(jpeg);
    image.ZeroSectors(1200);
    image.Place(png);
    image.RandomSectors(3);
    WriteWholeFile(folder.File("disk.img"), image.Bytes());

    int rc = -1;
    const std::string out = RunDriver("'" + driver + "' carve '" + folder.File("disk.img") + "' '" + folder.File("out") + "'", &rc);
    EXPECT_EQ(rc, 0);
    const std::regex line("files 2 bytes " + std::to_string(jpeg.size() + png.size()) +
                          " scan_ms [0-9]+ tree_ms [0-9]+ recover_ms [0-9]+\n");
    EXPECT_TRUE(std::regex_match(out.substr(out.find("files ")), line)) << out;
    EXPECT_EQ(ReadWholeFile(folder.File("out/JPEG Graphics file/FILE001.JPG")), jpeg);
    EXPECT_EQ(ReadWholeFile(folder.File("out/Portable Network Graphic file/FILE001.PNG")), png);
    for (const std::string& args : {std::string("carve"), std::string("carve a")}) {
        RunDriver("'" + driver + "' " + args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
}

}  // namespace
