// The driver's "complete" road run as the program it is (skipped when the driver was not built
// beside the tests): an image with a FAT volume gives that volume's tree, an image without any
// file system gives the carved files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/fatscan/FatScanFixture.h"
#include "tests/support/DriverRun.h"

namespace {

TEST(CompleteRoad, WritesEveryFileOfTheChosenTreesIntoOneFolderPerTree) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy"})) GTEST_SKIP() << "mkfs.vfat and mtools are needed";
    FatTempDir dir;
    const std::string img = dir.File("vol.img");
    WriteWholeFile(img, {});
    ASSERT_EQ(truncate(img.c_str(), 32 << 20), 0);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", img}));
    const PhotoSet photos = {{"DCIM/IMG_0001.JPG", PhotoBytes(5000, 1)}, {"DCIM/Sub dir/Pic two.jpg", PhotoBytes(9000, 2)}};
    ASSERT_TRUE(WritePhotos(dir, img, {"DCIM", "DCIM/Sub dir"}, photos));
    // The same two photos laid in a blank image without any file system.
    const std::string bare = dir.File("bare.img");
    {
        std::vector<u8> bytes(4 << 20, 0);
        u64 at = 100 * 512;
        for (const auto& [path, content] : photos) {
            std::copy(content.begin(), content.end(), bytes.begin() + static_cast<long>(at));
            at += (content.size() / 512 + 8) * 512;
        }
        WriteWholeFile(bare, bytes);
    }

    struct Case {
        std::string image;
        std::string folder;  // the one subfolder the tree is written into
        std::vector<std::string> files;  // inside it, in the order of the photo set
    } cases[] = {
        {img, "1 FAT16", {"DCIM/IMG_0001.JPG", "DCIM/Sub dir/Pic two.jpg"}},
        {bare, "Raw Files", {"JPEG Graphics file/FILE001.JPG", "JPEG Graphics file/FILE002.JPG"}},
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
        EXPECT_EQ(m[1], "2") << line;
        EXPECT_EQ(m[2], "14000") << line;
        std::vector<std::string> top;
        for (const auto& entry : std::filesystem::directory_iterator(out)) top.push_back(entry.path().filename());
        EXPECT_EQ(top, std::vector<std::string>{c.folder});
        size_t i = 0;
        for (const auto& [path, content] : photos)
            EXPECT_EQ(ReadWholeFile(out + "/" + c.folder + "/" + c.files[i++]), content) << c.files[i - 1];
    }
    int rc = -1;
    LastLineOf(RunDriver("'" + driver + "' complete '" + img + "'", &rc));
    EXPECT_EQ(rc, 2) << "a missing folder is a usage error";
}

// The root directory of a FAT16 card is lost: its photo folder is found by the scan and comes
// back as a "DIR" folder, marked deleted and temporary. Its photos are live, so each follows its
// own chain; each is several clusters long, so a photo that took the clusters after its first one
// instead would lose its last cluster to the photo behind it.
TEST(CompleteRoad, LivePhotosOfAFolderFoundWithoutItsRootComeBackWhole) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy"})) GTEST_SKIP() << "mkfs.vfat and mtools are needed";
    FatTempDir dir;
    const std::string img = dir.File("card.img");
    WriteWholeFile(img, {});
    ASSERT_EQ(truncate(img.c_str(), 32 << 20), 0);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", img}));
    // 2 KiB clusters: every photo takes three to eleven of them, and they lie one behind another.
    PhotoSet photos;
    const size_t sizes[] = {5000, 9000, 12345, 20480, 7001, 22000};
    for (u32 i = 0; i < 6; ++i)
        photos["DCIM/IMG_000" + std::to_string(i + 1) + ".JPG"] = PhotoBytes(sizes[i], 40 + i);
    ASSERT_TRUE(WritePhotos(dir, img, {"DCIM"}, photos));
    std::vector<u8> bytes = ReadWholeFile(img);
    const BootGeometry g = ReadBootGeometry(bytes, 0);
    const size_t root = (g.reserved + 2 * g.sectorsPerFat) * size_t{512};
    std::fill(bytes.begin() + static_cast<long>(root), bytes.begin() + static_cast<long>(g.dataStart * 512), 0);
    WriteWholeFile(img, bytes);

    const std::string out = dir.File("out");
    int rc = -1;
    const std::string line = LastLineOf(RunDriver("'" + driver + "' complete '" + img + "' '" + out + "'", &rc));
    EXPECT_EQ(rc, 0) << line;
    // Every photo written outside the carved files, by its name.
    std::map<std::string, std::vector<std::string>> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        if (path.find("/Raw Files/") == std::string::npos) written[entry.path().filename()].push_back(path);
    }
    for (const auto& [path, content] : photos) {
        const std::string name = BaseName(path);
        ASSERT_EQ(written[name].size(), 1u) << name;
        EXPECT_TRUE(ReadWholeFile(written[name][0]) == content) << written[name][0];
    }
}

}  // namespace
