// Discovery on partitioned images made by sfdisk with FAT, NTFS and EXT volumes placed by the
// mkfs tools: the volumes one disk yields, and the whole collection over a fake system tree whose
// disks are those images, with partition nodes and a mount table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DriveLetters.h"
#include "platform/Log.h"
#include "discovery/BasicVolumes.h"
#include "discovery/DeviceDiscovery.h"
#include "storage/DiskDevice.h"
#include "storage/ImageFileDevice.h"
#include "tests/support/DiscoveryImages.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

struct Expected {
    u64 start;
    u64 count;
    u32 type;
    const char* label;
};

void ExpectVolumes(IStorageDevice& disk, const std::vector<Expected>& expected) {
    std::vector<BasicVolumeInfo> found;
    EXPECT_EQ(EnumerateBasicVolumes(&disk, found), expected.size());
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("volume " + std::to_string(i));
        EXPECT_EQ(found[i].startSector, expected[i].start);
        EXPECT_EQ(found[i].sectorCount, expected[i].count);
        EXPECT_EQ(found[i].fileSystemType, expected[i].type);
        EXPECT_STREQ(found[i].label, expected[i].label);
        EXPECT_EQ(found[i].driveLetter, 0);
        // The window reads the volume's own first sector.
        ASSERT_NE(found[i].device, nullptr);
        EXPECT_EQ(found[i].device->GetSectorCount(), expected[i].count);
        u8 viaWindow[kSectorSize], direct[kSectorSize];
        ASSERT_TRUE(found[i].device->ReadSectors(viaWindow, 0, 1));
        ASSERT_TRUE(disk.ReadSectors(direct, expected[i].start, 1));
        EXPECT_EQ(std::memcmp(viaWindow, direct, kSectorSize), 0);
    }
}

class DiscoveryImages : public ::testing::Test {
protected:
    void SetUp() override { m_dir = MakeTempFolder("sv_discovery_"); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string m_dir;
};

const std::vector<Expected> kMbrVolumes = {
    {2048, 40960, FS_FAT16, "PHOTOS"},
    // mkntfs leaves the last sector of the partition for the backup boot sector, and the file
    // system's size replaces the table's.
    {45056, 8191, FS_NTFS, "NTLBL"},
    {55296, 8192, FS_EXT3, "E3"},
};
const std::vector<Expected> kGptVolumes = {
    {2048, 100000, FS_FAT32, "GPTFAT"},
    {133120, 8192, FS_NONE, ""},
    {159744, 16384, FS_EXT2, "GPTEXT"},
};

TEST_F(DiscoveryImages, MbrWithAnExtendedChain) {
    std::string why;
    const std::string path = m_dir + "/mbr.img";
    if (!MakeMbrDiskImage(path, &why)) GTEST_SKIP() << why;
    CImageFileDevice disk(path.c_str());
    ExpectVolumes(disk, kMbrVolumes);
}

TEST_F(DiscoveryImages, GptFromEntryZeroWithTheTypeTable) {
    std::string why;
    const std::string path = m_dir + "/gpt.img";
    if (!MakeGptDiskImage(path, &why)) GTEST_SKIP() << why;
    CImageFileDevice disk(path.c_str());
    ExpectVolumes(disk, kGptVolumes);
}

TEST_F(DiscoveryImages, WholeDeviceFileSystemsAndDynamicDisks) {
    if (!HaveTool("mkfs.vfat") || !HaveTool("sfdisk") || !HaveTool("mke2fs")) GTEST_SKIP() << "tools missing";
    struct Case {
        const char* name;
        std::string build;
        std::vector<Expected> expected;
    };
    const std::string img = m_dir + "/w.img";
    const std::vector<Case> cases = {
        // A stick formatted without a partition table, bigger than its file system.
        {"superfloppy", "mkfs.vfat -C -n STICK --invariant '" + img + "' 16384 && truncate -s 20M '" + img + "'",
         {{0, 32768, FS_FAT16, "STICK"}}},
        // A file system that claims more sectors than the device holds is cut to the device.
        {"cut image", "mkfs.vfat -C -n CUT --invariant '" + img + "' 16384 && truncate -s 8M '" + img + "'",
         {{0, 16384, FS_FAT16, "CUT"}}},
        {"ext2 on the whole device", "truncate -s 8M '" + img + "' && mke2fs -q -F -t ext2 -I 128 -L WHOLE '" + img + "' 4096",
         {{0, 8192, FS_EXT2, "WHOLE"}}},
        {"dynamic disk", "truncate -s 8M '" + img + "' && printf 'label: dos\\nstart=63,size=8000,type=42\\n' | sfdisk -q '" + img + "'",
         {}},
        // A table whose partition runs past the device end: the volume ends with the device.
        {"partition past the end", "truncate -s 8M '" + img + "' && printf 'label: dos\\nstart=2048,size=14336,type=83\\n' | sfdisk -q '" +
             img + "' && truncate -s 4M '" + img + "'",
         {{2048, 6144, FS_NONE, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(img);
        ASSERT_TRUE(RunQuiet(c.build)) << c.build;
        CImageFileDevice disk(img.c_str());
        ExpectVolumes(disk, c.expected);
    }
}

// The collection over a fake system: disk sda holds the MBR image, sdb the GPT image. The
// kernel made nodes for two of sda's partitions, and sda1 is mounted.
TEST_F(DiscoveryImages, CollectionOverAFakeSystemTree) {
    if (!HaveTool("sfdisk") || !HaveTool("mkfs.vfat") || !HaveTool("mkntfs") || !HaveTool("mke2fs"))
        GTEST_SKIP() << "tools missing";
    FakeSystemTree tree;
    std::string why;
    tree.AddDisk("sda", 131072);
    // sdb hangs on a USB bridge and tells its vendor and model.
    tree.AddDisk("sdb", 262144, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block");
    tree.WriteFile("sys/block/sdb/device/vendor", "SanDisk \n");
    tree.WriteFile("sys/block/sdb/device/model", "Cruzer Blade    \n");
    ASSERT_TRUE(MakeMbrDiskImage(tree.NodePath("sda"), &why)) << why;
    ASSERT_TRUE(MakeGptDiskImage(tree.NodePath("sdb"), &why)) << why;
    tree.AddPartition("sda", "sda1", 1, 2048, 40960, "8:1");
    tree.AddPartition("sda", "sda5", 5, 45056, 8192, "8:5");
    tree.AddMount("8:1", "/media/photo\\040card");
    const SystemRoots roots = tree.Roots();

    StartLogCapture();
    ::setenv("SV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    DiskDeviceList disks;
    PartitionDeviceList volumes;
    CollectDiskDevices(disks, roots);
    CCollectAllBasicPartitionandDynamicVolume collect(disks, volumes, roots);
    const std::string debugOutput = ::testing::internal::GetCapturedStderr();
    ::unsetenv("SV_DEBUG_OUTPUT");
    const std::vector<std::string> log = StopLogCapture();

    ASSERT_EQ(disks.size(), 2u);
    struct Want {
        char letter;
        u64 start;
        u32 type;
        const char* label;
        int disk;
        std::string linuxName;
    };
    const std::vector<Want> want = {
        {'C', 2048, FS_FAT16, "PHOTOS", 0, "/media/photo card"},
        {'D', 45056, FS_NTFS, "NTLBL", 0, tree.NodePath("sda5")},
        {'E', 55296, FS_EXT3, "E3", 0, tree.NodePath("sda") + "@55296"},
        {'F', 2048, FS_FAT32, "GPTFAT", 1, tree.NodePath("sdb") + "@2048"},
        {'G', 159744, FS_EXT2, "GPTEXT", 1, tree.NodePath("sdb") + "@159744"},
        // An unrecognised volume gets no letter and sorts last.
        {0, 133120, FS_NONE, "", 1, tree.NodePath("sdb") + "@133120"},
    };
    ASSERT_EQ(volumes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const PartitionDeviceRecord& r = volumes[i];
        EXPECT_EQ(r.driveLetter, want[i].letter);
        EXPECT_EQ(r.fileSystemType, want[i].type);
        EXPECT_STREQ(r.label, want[i].label);
        EXPECT_EQ(r.extents[0].firstSector, want[i].start);
        EXPECT_EQ(r.extents[0].disk, disks[want[i].disk]);
        EXPECT_EQ(r.extents[1].disk, nullptr);
        EXPECT_EQ(r.linuxName, want[i].linuxName);
        EXPECT_EQ(r.kind, 0u);
        EXPECT_EQ(r.dynamic, 0u);
        EXPECT_EQ(r.floppy, 0u);
        EXPECT_EQ(r.usb, want[i].disk == 1 ? 1u : 0u);
        // The identity texts keep one blank of their padding, then two blanks join them.
        if (want[i].disk == 1) {
            EXPECT_STREQ(r.text, "SanDisk   Cruzer Blade   USB Device");
        }
        ASSERT_NE(r.device, nullptr);
        EXPECT_EQ(r.device->GetSectorCount(), r.extents[0].sectorCount);
    }
    // The letter table names the node where the kernel has one.
    DriveLetterEntry entry;
    ASSERT_TRUE(DriveLetterTable::Instance().Lookup('C', &entry));
    EXPECT_EQ(entry.node, tree.NodePath("sda1"));
    EXPECT_EQ(entry.mountPoint, "/media/photo card");
    EXPECT_FALSE(DriveLetterTable::Instance().Lookup('E', &entry));

    auto logged = [&](const std::string& line) {
        for (const std::string& l : log)
            if (l == line) return true;
        return false;
    };
    EXPECT_TRUE(logged("Disk    TotalSectors       Cylinders    Heads    Sectors/Track     DIskInfo"));
    bool diskRow = false;
    for (const std::string& l : log)
        diskRow = diskRow || (l.rfind("1            262144  ", 0) == 0 &&
                              l.size() >= 35 && l.compare(l.size() - 35, 35, "SanDisk   Cruzer Blade   USB Device") == 0);
    EXPECT_TRUE(diskRow) << "the row of disk 1 in the disk table";
    EXPECT_TRUE(logged("-----------------------------begin collect basic volume-----------------------------------"));
    EXPECT_TRUE(logged("C             FAT16              2048             40960                 0                PHOTOS\r\n"));
    EXPECT_TRUE(logged("*           UNKNOWN            133120              8192                 1" + std::string(22, ' ') + "\r\n"));
    EXPECT_TRUE(logged("-----------------------------end collect dynamic volume-------------------------------------\r\n"));
    for (const char* name : {"CCollectAllBasicPartitionandDynamicVolume::CollectAllBasicPartitionandDynamicVolume",
                             "CCollectAllBasicPartitionandDynamicVolume::sort",
                             "CCollectFloppyDiskDevice::CollectFloppyDiskDevice"})
        EXPECT_NE(debugOutput.find(std::string(name) + " dwElapsedTime "), std::string::npos) << name;

    DeletePartitionDevices(volumes);
    DeleteListItems(disks);
    EXPECT_TRUE(disks.empty());
}

TEST(DiscoveryCollection, AnEmptyDiskListAddsNothing) {
    FakeSystemTree tree;
    DiskDeviceList disks;
    PartitionDeviceList volumes;
    CollectDiskDevices(disks, tree.Roots());
    EXPECT_TRUE(disks.empty());
    CCollectAllBasicPartitionandDynamicVolume collect(disks, volumes, tree.Roots());
    EXPECT_TRUE(volumes.empty());
}

}  // namespace
