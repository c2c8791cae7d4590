// The headless driver's "ext2" road on a partitioned disk: every live file, every deleted inode
// and the carved photo that a cleared inode left, written once each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/ext2/Ext2TestSupport.h"
#include "tests/support/DriverRun.h"

TEST(Ext2Road, WritesTheFilesTheDeletionsLeftAndTheCarvedPhoto) {
    const std::string driver = DriverPath();
    if (driver.empty()) GTEST_SKIP() << "sv-drive is not part of this build";
    if (!HaveExt2Tools() || !HaveTools({"sfdisk", "convert"})) GTEST_SKIP() << "tools missing";
    ScratchFolder dir("sv_ext2_");
    const std::string photo = dir.File("p.jpg");
    ASSERT_TRUE(RunTool({"convert", "-size", "160x120", "plasma:red-blue", "-quality", "90", photo}));
    const std::vector<u8> jpeg = ReadWholeFile(photo);
    const FileSet files = {
        {"DCIM/a.dat", PatternBytes(30000, 1)}, {"b.txt", PatternBytes(100, 2)},
        {"DCIM/killed.dat", PatternBytes(5000, 3)}, {"gone.dat", PatternBytes(7000, 4)},
        {"DCIM/p.jpg", jpeg},
    };
    const std::string image = dir.File("disk.img");
    ASSERT_TRUE(MakePartitionedDisk(dir, image, 40, 2048, 32768, "ext2", files));
    // debugfs works on the volume, not the disk: give it the partition as an image of its own.
    const std::string volume = dir.File("volume.img");
    ASSERT_TRUE(RunTool({"dd", "if=" + image, "of=" + volume, "bs=512", "skip=2048", "count=65536"}));
    const u32 gone = InodeOf(volume, "/gone.dat"), cleared = InodeOf(volume, "/DCIM/p.jpg");
    ASSERT_TRUE(gone != 0 && cleared != 0);
    std::vector<std::string> commands = {"kill_file /DCIM/killed.dat", "rm /gone.dat", "rm /DCIM/p.jpg"};
    const std::string n = "<" + std::to_string(cleared) + ">";
    for (const char* field : {"size", "blocks", "block[0]", "block[1]", "block[2]", "block[3]", "block[4]",
                              "block[5]", "block[6]", "block[7]", "block[8]", "block[9]", "block[10]",
                              "block[11]", "block[IND]", "block[DIND]", "block[TIND]"})
        commands.push_back("sif " + n + " " + field + " 0");
    ASSERT_TRUE(RunDebugfs(dir, volume, commands));
    ASSERT_TRUE(RunTool({"dd", "if=" + volume, "of=" + image, "bs=512", "seek=2048", "conv=notrunc"}));

    const std::string out = dir.File("out");
    int rc = -1;
    const std::string line = LastLineOf(RunDriver("'" + driver + "' ext2 '" + image + "' '" + out + "'", &rc));
    EXPECT_EQ(rc, 0);
    // a.dat, b.txt, killed.dat, the removed gone.dat under its inode's name, the cleared inode
    // (empty) and the photo carved from the blocks it left.
    const u64 bytes = 30000 + 100 + 5000 + 7000 + jpeg.size();
    EXPECT_EQ(line.substr(0, line.find(" scan_ms")), "files 6 bytes " + std::to_string(bytes)) << line;
    const std::string tree = out + "/1 Ext2(scan_me)";
    EXPECT_EQ(ReadWholeFile(tree + "/DCIM/killed.dat"), files.at("DCIM/killed.dat"));
    char name[32];
    std::snprintf(name, sizeof name, "/Inode_%x", gone);
    EXPECT_EQ(ReadWholeFile(tree + name), files.at("gone.dat"));
    std::snprintf(name, sizeof name, "/Inode_%x", cleared);
    EXPECT_TRUE(std::filesystem::exists(tree + name));
    EXPECT_TRUE(std::filesystem::exists(tree + "/Raw Files"));
}
