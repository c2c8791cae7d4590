/*
 * Tests raw sector access to disks and volumes, mostly against a FakeSystemTree that supplies
 * image files as device nodes and text files as sysfs attributes. A disk is opened by its number
 * in the disk table, a volume by its letter in DriveLetterTable. CDiskDevice must be asked for its
 * sector count before it reads, because that count is cached and limits every read. Many images
 * carry a number in each sector, so a read proves which sector it returned. The last test repeats
 * the main checks on a real loop device and is skipped where none can be made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/DiskTable.h"
#include "platform/DriveLetters.h"
#include "storage/DiskDevice.h"
#include "storage/VolumeDevice.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

// A reported length of at least g is taken as it is. Otherwise the first capacity strictly between
// g and g + cyl wins, and g itself is the fallback. With cyl = 16065, the last case passes over g
// + 16066 and takes g + 16064.
TEST(DiskDevice, SectorCountRule) {
    const u64 cyl = 255 * 63;
    const u64 g = 10 * cyl;
    struct Case {
        bool haveLength;
        u64 length;
        std::vector<u64> capacities;
        u64 expected;
    };
    const Case cases[] = {
        {true, g + 9999, {}, g + 9999},             // the length wins when it is not below g
        {true, g, {g + 5}, g},
        {true, g - 1, {0, 0}, g},                   // both requests failed
        {true, g - 1, {g + cyl + 7, g - 3}, g},     // both outside (g, g + one cylinder): exactly g
        {true, g - 1, {g, g + cyl}, g},             // the bounds themselves are outside
        {true, g - 1, {g + 1, g + 2}, g + 1},       // the first that fits
        {false, 0, {g + cyl + 1, g + cyl - 1}, g + cyl - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDiskSectorCount(g, cyl, c.haveLength, c.length, c.capacities.data(), c.capacities.size()),
                  c.expected);
    }
}

class FakeDiskTest : public testing::Test {
protected:
    void SetUp() override {
        tree.AddDisk("sda", 40000, "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block");
        tree.AddDisk("sdb", 20000, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block");
        tree.WriteFile("sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/idVendor", "0781\n");
        // The serial sits on the USB device's own folder, several levels above the disk, so the
        // identity lookup has to climb the device path to find it.
        tree.WriteFile("sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/serial", "  0123456789AB\n");
        tree.WriteFile("sys/block/sda/device/vendor", "ATA     \n");
        tree.WriteFile("sys/block/sda/device/model", "WDC WD10EZEX-08W\n");
        tree.WriteFile("sys/block/sda/device/rev", "1A01\n");
        // The explicit length of 4 keeps the zero bytes, which would otherwise end the string at
        // once. The last header byte, 0x14, is 20: five blanks and the fifteen characters of the
        // serial.
        tree.WriteFile("sys/block/sda/device/vpd_pg80", std::string("\x00\x80\x00\x14", 4) + "     WD-WCC6Y1234567");
        // Sector s of sda carries its number in its first eight bytes.
        std::vector<u8> stamps(40000 * kSectorSize, 0);
        for (u64 s = 0; s < 40000; ++s) StoreLE64(stamps.data() + s * kSectorSize, s);
        // The stamps must go in before fdisk runs, since writing them afterwards would wipe the
        // partition table in sector 0. For the same reason sector 0 no longer holds only its
        // stamp.
        tree.WriteImage("sda", 0, stamps.data(), stamps.size());
        // A partition table written for a disk of 240 heads.
        const std::string fdisk = "printf 'o\\nn\\np\\n1\\n2048\\n+5M\\nn\\np\\n2\\n\\n\\nw\\n' | fdisk -H 240 -S 63 '" +
                                  tree.NodePath("sda") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(fdisk.c_str()), 0);
    }
    FakeSystemTree tree;
};

TEST_F(FakeDiskTest, ReadsNeedTheSectorCountAndAreClampedToIt) {
    CDiskDevice disk(0, tree.Roots());
    ASSERT_TRUE(disk.IsOpen());
    EXPECT_EQ(disk.NodePath(), tree.NodePath("sda"));
    EXPECT_EQ(disk.GetDiskIndex(), 0);
    std::vector<u8> buffer(8 * kSectorSize, 0xEE);
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 0, 1));  // never asked for its count

    // This call does more than answer: it stores the count that the reads below depend on.
    EXPECT_EQ(disk.GetSectorCount(), 40000u);
    EXPECT_EQ(disk.GetHeadCount(), 240u);
    DriveGeometry g;
    ASSERT_TRUE(disk.GetDriveGeometry(&g));
    // The head count comes from the partition table, so a cylinder is 240 * 63 = 15120 sectors and
    // 40000 sectors hold two whole ones.
    EXPECT_EQ(g.Cylinders, 40000u / (240 * 63));
    EXPECT_EQ(g.MediaType, kMediaTypeFixed);

    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 39997, 8));  // clamped to 3 sectors
    for (u64 i = 0; i < 3; ++i) EXPECT_EQ(LoadLE64(buffer.data() + i * kSectorSize), 39997 + i);
    EXPECT_EQ(buffer[3 * kSectorSize], 0xEE);                // nothing written past the clamp
    // A start at the count itself leaves nothing to read and is a failure, not a successful read
    // of zero sectors.
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 40000, 1));

    EXPECT_TRUE(disk.Close());
    EXPECT_FALSE(disk.IsOpen());
    EXPECT_FALSE(disk.ReadSectors(buffer.data(), 0, 1));
    EXPECT_TRUE(disk.Open());
    EXPECT_TRUE(disk.ReadSectors(buffer.data(), 5, 1));  // the cached count stays
    EXPECT_EQ(LoadLE64(buffer.data()), 5u);
}

TEST_F(FakeDiskTest, NumbersOutsideTheTableNeverOpen) {
    // The tree has two disks, so 2 and 19 are valid numbers without a disk and keep their index,
    // while -1, 20 and 31 lie outside the table and report -1.
    for (int n : {-1, 2, 19, 20, 31}) {
        CDiskDevice disk(n, tree.Roots());
        EXPECT_FALSE(disk.IsOpen()) << n;
        EXPECT_EQ(disk.GetSectorCount(), 0u);
        // Without a disk to ask, the head count falls back to 255.
        EXPECT_EQ(disk.GetHeadCount(), 255u);
        EXPECT_EQ(disk.GetDiskIndex(), n >= 0 && n < 20 ? n : -1);
        DiskIdentity id;
        EXPECT_FALSE(disk.GetDiskIdentity(&id));
    }
}

TEST_F(FakeDiskTest, AReopenNeverReachesAnotherDisk) {
    CDiskDevice disk(1, tree.Roots());
    ASSERT_TRUE(disk.IsOpen());
    // The disk goes away and another one takes its node.
    std::filesystem::rename(tree.NodePath("sda"), tree.NodePath("sdb"));
    // The node path exists again but now leads to the other disk's image. Open must refuse it, or
    // the caller would go on reading a different disk under the same number.
    EXPECT_FALSE(disk.Open());
}

TEST_F(FakeDiskTest, IdentityFromSysfs) {
    struct Case {
        int number;
        u32 bus;
        const char* busText;
        const char* vendor;
        const char* product;
        const char* revision;
        const char* serial;
    };
    const Case cases[] = {
        {0, 3, "ATA Bus", "ATA ", "WDC WD10EZEX-08W", "1A01", "WD-WCC6Y1234567"},
        {1, 7, "USB Device", "", "", "", "0123456789AB"},  // the USB device's serial
    };
    for (const Case& c : cases) {
        CDiskDevice disk(c.number, tree.Roots());
        DiskIdentity id;
        // The record starts full of nonzero bytes, so a field that GetDiskIdentity leaves unset or
        // unterminated shows up in the comparisons below.
        std::memset(static_cast<void*>(&id), 0x55, sizeof id);
        ASSERT_TRUE(disk.GetDiskIdentity(&id));
        EXPECT_EQ(id.busType, c.bus);
        EXPECT_STREQ(id.busTypeText, c.busText);
        // The second disk has no vendor, model or revision file. Missing attributes give empty
        // texts and do not make the whole call fail.
        EXPECT_STREQ(id.vendor, c.vendor);
        EXPECT_STREQ(id.product, c.product);
        EXPECT_STREQ(id.revision, c.revision);
        EXPECT_STREQ(id.serial, c.serial);
        EXPECT_EQ(id.serial[259], 0);
    }
}

TEST(VolumeDevice, OpensThroughTheLetterTable) {
    FakeSystemTree tree;
    const std::string floppy = tree.AddDisk("fd0", 2880);
    const std::string volume = tree.AddDisk("sdb1", 100000);
    DriveLetterTable& table = DriveLetterTable::Instance();
    // The letter table is one shared instance, so it is emptied before and after the test to keep
    // assignments from leaking between tests.
    table.Clear();
    table.Assign('a', floppy);
    // Only this letter gets a folder as its third argument, and only this volume is expected to be
    // accessible. The two assignments and the two opens also mix upper and lower case.
    table.Assign('E', volume, tree.Root());

    CVolumeDevice a('A');
    ASSERT_TRUE(a.IsOpen());
    EXPECT_EQ(a.GetSectorCount(), 2880u);  // 80 cylinders of 2 heads of 18 sectors
    EXPECT_EQ(a.GetMediaType(), 2u);
    EXPECT_FALSE(a.IsAccessible());        // not mounted

    CVolumeDevice e('e');
    ASSERT_TRUE(e.IsOpen());
    // The count is rounded down to whole cylinders: 100000 / 16065 is 6, which gives 96390
    // sectors.
    EXPECT_EQ(e.GetSectorCount(), 100000u / (255 * 63) * (255 * 63));
    EXPECT_TRUE(e.IsAccessible());
    std::vector<u8> buffer(kSectorSize);
    // Sector 99999 lies beyond that rounded count and can still be read, so the volume does not
    // limit reads to it. A read that crosses the real end fails outright, where a disk would
    // shorten it.
    EXPECT_TRUE(e.ReadSectors(buffer.data(), 99999, 1));
    EXPECT_FALSE(e.ReadSectors(buffer.data(), 99999, 2));

    // C is a letter with nothing assigned. The punctuation marks are the direct neighbours of A,
    // Z, a and z in ASCII, which catches a range check that is off by one.
    for (char letter : {'C', '1', '@', '[', '`', '{', '\0'}) {
        CVolumeDevice v(letter);
        EXPECT_FALSE(v.IsOpen()) << static_cast<int>(letter);
        EXPECT_FALSE(v.Open());
        EXPECT_EQ(v.GetSectorCount(), 0u);
        EXPECT_EQ(v.GetMediaType(), 0u);
    }
    table.Clear();
}

// A real block device: a read-only loop device over an image, when the machine lets us make one.
TEST(DiskDevice, LoopDeviceOverAnImage) {
    if (::geteuid() != 0 || std::system("command -v losetup >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs root and losetup";
    }
    const std::string folder = MakeTempFolder("sv_loop_");
    const std::string image = folder + "/disk.img";
    std::string content(2048 * kSectorSize, '\0');
    // Each sector holds three times its number, so sector 2046 must read back as 6138.
    for (u64 s = 0; s < 2048; ++s) StoreLE64(content.data() + s * kSectorSize, s * 3);
    WriteWholeFile(image, content);

    std::string node;
    {
        const std::string command = "losetup -r -f --show '" + image + "' 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        char line[256] = {};
        if (out != nullptr) {
            // When losetup prints nothing, the line is emptied and the empty node name leads to
            // the skip below.
            if (std::fgets(line, sizeof line, out) == nullptr) line[0] = '\0';
            ::pclose(out);
        }
        node = line;
        while (!node.empty() && (node.back() == '\n' || node.back() == ' ')) node.pop_back();
    }
    if (node.empty()) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "this machine gives no loop device";
    }
    const std::string name = node.substr(node.rfind('/') + 1);

    SystemRoots roots;  // the real system
    int number = -1;
    std::vector<DiskEntry> disks = ListDisks(roots);
    // A disk's position in this list is the number that CDiskDevice expects.
    for (size_t i = 0; i < disks.size(); ++i) {
        if (disks[i].name == name) number = static_cast<int>(i);
    }
    bool checked = false;
    if (number >= 0) {
        CDiskDevice disk(number, roots);
        // Other loop devices may come and go meanwhile; only check the one we made.
        if (disk.NodePath() == node) {
            checked = true;
            ASSERT_TRUE(disk.IsOpen());
            // The image is smaller than one cylinder of 16065 sectors, so rounding down would give
            // 0.
            EXPECT_EQ(disk.GetSectorCount(), 2048u);  // the length, not whole cylinders
            std::vector<u8> buffer(4 * kSectorSize);
            EXPECT_TRUE(disk.ReadSectors(buffer.data(), 2046, 4));  // clamped to two sectors
            EXPECT_EQ(LoadLE64(buffer.data()), 2046u * 3);
            EXPECT_EQ(LoadLE64(buffer.data() + kSectorSize), 2047u * 3);
            DiskIdentity id;
            EXPECT_TRUE(disk.GetDiskIdentity(&id));
            EXPECT_EQ(id.busType, 15u);  // a file-backed virtual disk has no bus text
            EXPECT_STREQ(id.busTypeText, "");
            // A loop device does not take SCSI commands.
            int fd = OpenReadOnly(node.c_str());
            EXPECT_EQ(ReadCapacity10(fd), 0u);
            CloseFd(fd);
        }
    } else if (disks.size() < static_cast<size_t>(kMaxDisks)) {
        // Absence counts as a failure only while the table has room, since a full table may have
        // left the device out.
        ADD_FAILURE() << name << " is missing from the disk table";
    }
    // The loop device is detached before the image behind it is deleted.
    std::system(("losetup -d '" + node + "'").c_str());
    std::filesystem::remove_all(folder);
    if (!checked) GTEST_SKIP() << "the disk table changed while the test ran";
}

}  // namespace
