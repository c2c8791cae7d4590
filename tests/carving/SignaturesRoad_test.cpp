// The driver's "signatures" road: the scripts of a folder against every sector of an image, run
// as the program it is (skipped when the driver was not built beside the tests).
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/DriverRun.h"

namespace {

void Write(const std::string& path, const std::string& text) {
    WriteWholeFile(path, std::vector<u8>(text.begin(), text.end()));
}

TEST(SignaturesRoad, PrintsEachMatchAndTheCountsAndRefusesBadArguments) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    TempFolder dir;
    const std::string scripts = dir.File("scripts");
    ASSERT_EQ(::mkdir(scripts.c_str(), 0755), 0);
    Write(scripts + "/exe.fhs", "FILEINFO: EXTNAME=\"exe\"\r\nFILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x4D,0x5A");
    Write(scripts + "/raw.fhs", "FILEINFO: EXTNAME=\"rawpic\"\r\nFILESIGN: OFFSET=0x10 TYPE=CHAR VALUE=\"RAWPIC\"");
    Write(scripts + "/bad.fhs", "FILEINFO: EXTNAME=\"bad\"\r\n");

    // 5000 sectors (more than one read of the road), matches in sectors 3, 2100 and 4999.
    std::vector<u8> image(5000 * 512, 0);
    std::memcpy(&image[3 * 512], "MZ", 2);
    std::memcpy(&image[2100 * 512 + 16], "RAWPIC", 6);
    std::memcpy(&image[4999 * 512], "MZ", 2);
    std::memcpy(&image[4000 * 512 + 1], "MZ", 2);  // not at the sector's start
    WriteWholeFile(dir.File("disk.img"), image);

    int rc = -1;
    const std::string out = RunDriver("'" + driver + "' signatures '" + scripts + "' '" + dir.File("disk.img") + "'", &rc);
    EXPECT_EQ(rc, 0);
    const std::regex expected("match 3 1000 EXE\nmatch 2100 1001 RAWPIC\nmatch 4999 1000 EXE\n"
                              "scripts 2 matches 3 scan_ms [0-9]+\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;

    // An empty folder loads nothing and matches nothing.
    const std::string none = dir.File("none");
    ASSERT_EQ(::mkdir(none.c_str(), 0755), 0);
    const std::string empty = RunDriver("'" + driver + "' signatures '" + none + "' '" + dir.File("disk.img") + "'", &rc);
    EXPECT_TRUE(std::regex_match(empty, std::regex("scripts 0 matches 0 scan_ms [0-9]+\n"))) << empty;
    EXPECT_EQ(rc, 0);

    for (const std::string& args : {std::string("signatures"), std::string("signatures a")}) {
        RunDriver("'" + driver + "' " + args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
    RunDriver("'" + driver + "' signatures '" + scripts + "' '" + dir.File("missing.img") + "'", &rc);
    EXPECT_EQ(rc, 1);
    RunDriver("'" + driver + "' signatures '" + dir.File("nofolder") + "' '" + dir.File("disk.img") + "'", &rc);
    EXPECT_EQ(rc, 1);
}

}  // namespace
