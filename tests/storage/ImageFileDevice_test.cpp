#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "storage/ImageFileDevice.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

class ImageFileDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder("sv_image_");
        // Three sectors stamped 'a', 'b', 'c' and 100 bytes of a fourth.
        std::string content;
        for (char c : {'a', 'b', 'c'}) content += std::string(kSectorSize, c);
        content += std::string(100, 'd');
        image = folder + "/disk.img";
        WriteWholeFile(image, content);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string folder, image;
};

TEST_F(ImageFileDeviceTest, ReadsOnlyWholeSectorsInsideTheFile) {
    CImageFileDevice device(image.c_str());
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(device.GetSectorCount(), 3u);  // the partial sector does not count

    struct Case {
        u64 first, count;
        bool ok;
    };
    const Case cases[] = {
        {0, 3, true},  {2, 1, true},   {0, 0, true},
        {2, 2, false},  // past the end of the file
        {3, 1, false},  // only 100 bytes there
        {4, 1, false},
        {1ull << 60, 1, false},  // beyond any file offset
        {0, 1u << 23, false},    // 4 GiB: more than one read's byte count; refused before reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
        std::vector<u8> buffer(4 * kSectorSize);
        EXPECT_EQ(device.ReadSectors(buffer.data(), c.first, c.count) != FALSE, c.ok);
        if (c.ok && c.count > 0) {
            EXPECT_EQ(buffer[0], static_cast<u8>('a' + c.first));
            EXPECT_EQ(buffer[c.count * kSectorSize - 1], static_cast<u8>('a' + c.first + c.count - 1));
        }
    }
}

TEST_F(ImageFileDeviceTest, PathLengthsAndOpenAndClose) {
    // The same file named with 259 and with 260 characters (repeated slashes name the same folder).
    std::string base = folder + "/";
    std::string p259 = folder + std::string(259 - folder.size() - std::string("disk.img").size(), '/') + "disk.img";
    ASSERT_EQ(p259.size(), 259u);
    std::string p260 = "/" + p259;

    CImageFileDevice kept(p259.c_str());
    EXPECT_TRUE(kept.IsOpen());
    EXPECT_EQ(std::string(kept.GetPath()), p259);
    EXPECT_TRUE(kept.Close());
    EXPECT_FALSE(kept.IsOpen());
    EXPECT_EQ(kept.GetSectorCount(), 0u);
    std::vector<u8> buffer(kSectorSize);
    EXPECT_FALSE(kept.ReadSectors(buffer.data(), 0, 1));
    EXPECT_TRUE(kept.Open());
    EXPECT_TRUE(kept.ReadSectors(buffer.data(), 0, 1));

    for (const char* path : {p260.c_str(), "", static_cast<const char*>(nullptr)}) {
        CImageFileDevice notKept(path);
        EXPECT_FALSE(notKept.IsOpen());
        EXPECT_STREQ(notKept.GetPath(), "");
        EXPECT_FALSE(notKept.Open());
    }
}

TEST_F(ImageFileDeviceTest, OnlyFilesAndBlockDevicesOpen) {
    // A FIFO given as an image must neither hang the open nor be read.
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, folder, folder + "/missing.img"}) {
        CImageFileDevice device(path.c_str());
        EXPECT_FALSE(device.IsOpen()) << path;
    }
}

}  // namespace
