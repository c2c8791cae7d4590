// The driver's "complete" road, run as the program it is (skipped when the driver was not built
// beside the tests), with the NTFS searcher after the FAT one: a volume formatted again gives its
// old files, and a volume without boot sectors on a partitioned disk gives its files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "tests/ntfsscan/NtfsScanFixture.h"
#include "tests/support/DriverRun.h"

namespace {

using namespace ntfsscan_test;

TEST(NtfsCompleteRoad, WritesTheFilesOfAReformattedAndABootlessVolume) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    SV_REQUIRE_NTFS_VOLUMES();
    if (!ntfs_test::HaveTool("sfdisk")) GTEST_SKIP() << "sfdisk is needed";
    TempDir dir;
    const FileSet files = {
        {"DCIM/Trip/IMG_0001.jpg", Jpeg(70000, 21)},
        {"DCIM/Trip/tiny.jpg", Jpeg(300, 22)},
        {"Music/song.mp3", Pattern(90000, 23)},
    };
    u64 bytes = 0;
    for (const auto& [path, content] : files) bytes += content.size();

    // Formatted again over its files.
    const std::string again = dir.File("again.img");
    ASSERT_TRUE(FormatNtfs(again, 64));
    if (!FillNtfs(dir, again, files)) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_TRUE(FormatNtfs(again, 64, 0, false));

    // At sector 2048 of a partitioned disk, both boot sectors zeroed.
    const std::string disk = dir.File("disk.img");
    ASSERT_EQ(ntfs_test::Run("truncate -s 80M '" + disk + "'"), 0);
    const std::string table = "label: dos\nstart=2048, size=131072, type=7\n";
    ntfs_test::WriteFileBytes(dir.File("t.sfdisk"), std::vector<u8>(table.begin(), table.end()));
    ASSERT_EQ(ntfs_test::Run("sfdisk -q '" + disk + "' < '" + dir.File("t.sfdisk") + "'"), 0);
    const std::string vol = dir.File("vol.img");
    ASSERT_TRUE(FormatNtfs(vol, 64, 2048));
    ASSERT_TRUE(FillNtfs(dir, vol, files));
    ASSERT_EQ(ntfs_test::Run("dd if='" + vol + "' of='" + disk + "' bs=512 seek=2048 conv=notrunc,sparse status=none"), 0);
    ZeroSectors(disk, 2048, 1);
    ZeroSectors(disk, 2048 + 131071, 1);

    struct Case {
        std::string image;
        std::string prefix;  // where the files lie in the written folder
    } cases[] = {
        {again, "1 NTFS/LostFiles1/"},
        {disk, "1 NTFS/"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.File("out" + std::to_string(n++));
        int rc = -1;
        const std::string line = LastLineOf(RunDriver("'" + driver + "' complete '" + c.image + "' '" + out + "'", &rc));
        EXPECT_EQ(rc, 0) << c.image;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(files (\d+) bytes (\d+) scan_ms \d+ tree_ms \d+ recover_ms \d+)")))
            << line;
        EXPECT_EQ(m[1], std::to_string(files.size())) << line;
        EXPECT_EQ(m[2], std::to_string(bytes)) << line;
        for (const auto& [path, content] : files)
            EXPECT_EQ(ntfs_test::ReadFileBytes(out + "/" + c.prefix + path), content) << c.prefix + path;
    }
}

}  // namespace

namespace {

using namespace ntfsscan_test;

// Both partitions are in the disk's table, so no partition is lost: the road runs the full scan
// of the disk, and its found-file-systems page checks both volumes in advance.
TEST(NtfsCompleteRoad, PartitionRecoveryOfADiskWithTwoVolumesWritesBothTrees) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    SV_REQUIRE_NTFS_VOLUMES();
    if (!ntfs_test::HaveTool("sfdisk")) GTEST_SKIP() << "sfdisk is needed";
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    const FileSet first = {{"DCIM/a.jpg", Jpeg(50000, 31)}, {"b.jpg", Jpeg(20000, 32)}};
    const FileSet second = {{"Photos/2020/c.jpg", Jpeg(80000, 33)}, {"Music/d.mp3", Pattern(40000, 34)}};
    bool mounted = true;
    const bool made = MakeDisk(dir, disk, 100, {2048, 2048 + 40 * 2048}, 40, {first, second}, &mounted);
    if (!mounted) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_TRUE(made);
    const std::string out = dir.File("out");
    int rc = -1;
    const std::string line = LastLineOf(RunDriver("'" + driver + "' lostrecover '" + disk + "' '" + out + "'", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        line, m, std::regex(R"(partitions (\d+) files (\d+) bytes (\d+) search_ms \d+ tree_ms \d+ recover_ms \d+)")))
        << line;
    EXPECT_EQ(m[1], "0") << line;
    EXPECT_EQ(m[2], "4") << line;
    EXPECT_EQ(m[3], std::to_string(50000 + 20000 + 80000 + 40000)) << line;
    // One folder per tree; which volume was built first follows the scores.
    const bool firstIsOne = std::filesystem::exists(out + "/1 NTFS/b.jpg");
    const std::string folders[2] = {firstIsOne ? "1 NTFS" : "2 NTFS", firstIsOne ? "2 NTFS" : "1 NTFS"};
    const FileSet* sets[2] = {&first, &second};
    for (int i = 0; i < 2; ++i)
        for (const auto& [path, content] : *sets[i])
            EXPECT_EQ(ntfs_test::ReadFileBytes(out + "/" + folders[i] + "/" + path), content) << folders[i] << "/" << path;
}

}  // namespace
