/*
 * Checks how drive geometry, bus type, identity texts, memory figures and drive letters are
 * derived from raw system data. Geometry is read from sector 0 images, some built byte by byte
 * with Mbr and StoreChs, others taken from an image file that fdisk or sfdisk has partitioned.
 * Identity texts and drive letters come from a FakeSystemTree, which has to be filled before the
 * call under test reads it. Memory figures come from small text files, with one last read of the
 * running system.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/BlockDevice.h"
#include "platform/DiskInfo.h"
#include "platform/DriveLetters.h"
#include "platform/MemoryStatus.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

struct TestEntry {
    u32 start, size;
    u32 heads, sectors;  // the geometry its CHS addresses are written in
};

// Writes a CHS address of lba in a geometry, saturated past cylinder 1023 as partitioners do.
void StoreChs(u8* chs, u64 lba, u32 heads, u32 sectors) {
    // Sector numbers count from 1, cylinders and heads from 0. With 240 heads and 63 sectors, lba
    // 2048 gives cylinder 0, head 2048 / 63 = 32 and sector 2048 % 63 + 1 = 33.
    u64 c = lba / (heads * sectors);
    u32 h = static_cast<u32>(lba / sectors % heads), s = static_cast<u32>(lba % sectors + 1);
    if (c > 1023) {
        c = 1023;
        h = heads - 1;
        s = sectors;
    }
    chs[0] = static_cast<u8>(h);
    // The cylinder has ten bits: bits 8 and 9 go into the top two bits of the sector byte, the
    // rest into the last byte. Cylinder 1023 with sector 63 gives 0xFF in both.
    chs[1] = static_cast<u8>(s | ((c >> 2) & 0xC0));
    chs[2] = static_cast<u8>(c);
}

// Takes at most four entries: the table starts at 446 and 446 + 4 * 16 = 510 is where the
// signature goes. Slots without an entry stay zero and so count as unused.
std::vector<u8> Mbr(const std::vector<TestEntry>& entries, bool signature = true) {
    std::vector<u8> s(kSectorSize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        u8* e = s.data() + 446 + 16 * i;
        const TestEntry& t = entries[i];
        e[4] = 0x0C;
        StoreChs(e + 1, t.start, t.heads, t.sectors);
        // The end address is that of the last sector inside the partition, hence the - 1.
        StoreChs(e + 5, t.start + t.size - 1, t.heads, t.sectors);
        StoreLE32(e + 8, t.start);
        StoreLE32(e + 12, t.size);
    }
    if (signature) {
        s[510] = 0x55;
        s[511] = 0xAA;
    }
    return s;
}

// Sector 0 of an image partitioned by a real partitioner.
std::vector<u8> PartitionedBy(const std::string& command) {
    const std::string folder = MakeTempFolder("sv_mbr_");
    const std::string image = folder + "/disk.img";
    std::vector<u8> sector(kSectorSize, 0);
    const std::string full = "truncate -s 64M '" + image + "' && " + command + " '" + image + "' >/dev/null 2>&1";
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. After a failure the code goes on and still removes the folder.
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    int fd = OpenReadOnly(image.c_str());
    EXPECT_TRUE(ReadSectorsAt(fd, sector.data(), 0, 1));
    CloseFd(fd);
    std::filesystem::remove_all(folder);
    return sector;
}

TEST(DeviceFacts, GeometryFromTheMbrWhenItsEntriesAgree) {
    // The doubled backslashes leave \n for the shell's printf to expand. The answers make a 20 MiB
    // partition at sector 2048 and a second one with the default start and end.
    const std::string twoPartitions = "n\\np\\n1\\n2048\\n+20M\\nn\\np\\n2\\n\\n\\nw\\n";
    struct Case {
        const char* what;
        std::vector<u8> sector0;
        u32 heads, sectors;
    };
    // 255 heads and 63 sectors are the fallback when the table gives no usable answer. The
    // cylinder-aligned entry ends at sector 63 + 151137 - 1 = 151199, which is cylinder 9, head
    // 239, sector 63. The entry at 20000000 lies in cylinder 1322, so both its addresses are
    // saturated and tell nothing of its true position.
    const Case cases[] = {
        {"fdisk, 240 heads",
         PartitionedBy("printf 'o\\n" + twoPartitions + "' | fdisk -H 240 -S 63"), 240, 63},
        {"fdisk, 16 heads of 32 sectors",
         PartitionedBy("printf 'o\\n" + twoPartitions + "' | fdisk -H 16 -S 32"), 16, 32},
        {"sfdisk", PartitionedBy("printf 'label: dos\\nstart=2048,size=40960,type=c\\n' | sfdisk -q"), 255, 63},
        {"cylinder-aligned, 240 heads", Mbr({{63, 240 * 63 * 10 - 63, 240, 63}}), 240, 63},
        {"entries of two geometries", Mbr({{2048, 40960, 240, 63}, {43008, 40960, 255, 63}}), 255, 63},
        {"no signature", Mbr({{2048, 40960, 240, 63}}, false), 255, 63},
        {"no used entry", Mbr({}), 255, 63},
        {"beyond cylinder 1023 only", Mbr({{20000000, 4000000, 240, 63}}), 255, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveGeometry g = BuildGeometry(1000000, c.sector0.data(), false);
        EXPECT_EQ(g.TracksPerCylinder, c.heads);
        EXPECT_EQ(g.SectorsPerTrack, c.sectors);
        // The rest of a cylinder is dropped: with 240 heads, 1000000 / 15120 gives 66.
        EXPECT_EQ(g.Cylinders, 1000000u / (c.heads * c.sectors));
        EXPECT_EQ(g.BytesPerSector, 512u);
        EXPECT_EQ(g.MediaType, kMediaTypeFixed);
    }
    std::vector<u8> badSector = Mbr({{2048, 40960, 240, 63}});
    // Byte 6 of the entry holds the end address's sector in its low six bits. Clearing them makes
    // an impossible address, and the fallback is expected although the start address is still
    // good.
    badSector[446 + 6] &= 0xC0;  // a CHS end with sector 0
    EXPECT_EQ(BuildGeometry(1000000, badSector.data(), false).TracksPerCylinder, 255u);
    // Without a sector 0 the fallback geometry applies, and 100 sectors do not fill one cylinder
    // of 255 * 63 = 16065.
    EXPECT_EQ(BuildGeometry(100, nullptr, true).MediaType, kMediaTypeRemovable);
    EXPECT_EQ(BuildGeometry(100, nullptr, true).Cylinders, 0u);

    DriveGeometry floppy;
    ASSERT_TRUE(FloppyGeometry(2880, &floppy));
    EXPECT_EQ(floppy.Cylinders * floppy.TracksPerCylinder * floppy.SectorsPerTrack, 2880u);
    EXPECT_EQ(floppy.MediaType, 2u);
    EXPECT_FALSE(FloppyGeometry(2881, &floppy));
}

TEST(DeviceFacts, BusTypeFromThePlaceInTheDeviceTree) {
    struct Case {
        const char* path;
        const char* name;
        u32 bus;
    };
    // USB, ATA and SAS disks also have host and target parts in their paths, so the more telling
    // part has to win; plain SCSI is what remains when there is none.
    const Case cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "sdb", kBusUsb},
        {"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda", kBusAta},
        {"/sys/devices/pci0000:00/0000:00:01.0/host0/port-0:0/end_device-0:0/target0:0:0/0:0:0:0/block/sda", "sda",
         kBusSas},
        {"/sys/devices/pci0000:00/0000:00:10.0/host2/target2:0:0/2:0:0:0/block/sdc", "sdc", kBusScsi},
        {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme0n1", kBusNvme},
        {"/sys/devices/pci0000:00/0000:00:05.0/virtio2/block/vda", "vda", kBusVirtual},
        {"/sys/devices/virtual/block/loop3", "loop3", kBusFileBackedVirtual},
        {"/sys/devices/platform/soc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "mmcblk0", kBusSd},
    };
    for (const Case& c : cases) EXPECT_EQ(BusTypeFromDevicePath(c.path, c.name), c.bus) << c.path;
}

TEST(DeviceFacts, IdentityTextsFromSysfs) {
    FakeSystemTree tree;
    tree.AddDisk("sdb", 64, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block");
    tree.WriteFile("sys/block/sdb/device/vendor", "Generic \n");
    tree.WriteFile("sys/block/sdb/device/model", "Flash Disk      \n");
    tree.WriteFile("sys/block/sdb/device/rev", "8.07\n");
    tree.WriteFile("sys/block/sdb/removable", "1\n");
    // The serial from the unit serial number page: code 0x80, length 12, right-aligned text.
    tree.WriteFile("sys/block/sdb/device/vpd_pg80", std::string("\x00\x80\x00\x0c", 4) + "    12345678");
    DiskInfo usb = ReadDiskInfo(tree.Roots().sysfs + "/block/sdb", "sdb");
    EXPECT_EQ(usb.busType, kBusUsb);
    EXPECT_EQ(usb.vendor, "Generic ");
    EXPECT_EQ(usb.product, "Flash Disk      ");
    EXPECT_EQ(usb.revision, "8.07");
    EXPECT_EQ(usb.serial, "    12345678");
    EXPECT_TRUE(usb.removable);

    tree.AddDisk("nvme0n1", 64, "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0");
    tree.WriteFile("sys/block/nvme0n1/device/model", "Fast SSD 1TB\n");
    tree.WriteFile("sys/block/nvme0n1/device/firmware_rev", "2B2QEXM7\n");
    tree.WriteFile("sys/block/nvme0n1/device/serial", "S4EWNX0R123456\n");
    tree.WriteFile("sys/block/nvme0n1/device/vendor", std::string(600, 'v'));  // bounded to 259 bytes
    DiskInfo nvme = ReadDiskInfo(tree.Roots().sysfs + "/block/nvme0n1", "nvme0n1");
    EXPECT_EQ(nvme.busType, kBusNvme);
    EXPECT_EQ(nvme.product, "Fast SSD 1TB");
    EXPECT_EQ(nvme.revision, "2B2QEXM7");
    EXPECT_EQ(nvme.serial, "S4EWNX0R123456");
    EXPECT_EQ(nvme.vendor.size(), 259u);
    EXPECT_FALSE(nvme.removable);
}

TEST(DeviceFacts, MemoryStatusFromMeminfo) {
    const std::string folder = MakeTempFolder("sv_meminfo_");
    struct Case {
        std::string text;
        bool ok;
        MemoryStatus expected;
    };
    // Figures in kB become bytes by << 10. The available page file is CommitLimit minus
    // Committed_AS, 20000000 - 5000000 = 15000000, and 0 where 10 - 20 would go below zero.
    // MemFree stands in when MemAvailable is absent; without MemTotal the query fails.
    const Case cases[] = {
        {"MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    8192000 kB\n"
         "CommitLimit:    20000000 kB\nCommitted_AS:    5000000 kB\n",
         true, {16384000ull << 10, 8192000ull << 10, 20000000ull << 10, 15000000ull << 10}},
        {"MemTotal: 2048 kB\nMemFree: 1024 kB\nCommitLimit: 10 kB\nCommitted_AS: 20 kB\n",  // over-committed
         true, {2048ull << 10, 1024ull << 10, 10ull << 10, 0}},
        {"MemFree: 1024 kB\n", false, {}},
        {"", false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder + "/meminfo" + std::to_string(n++);
        WriteWholeFile(path, c.text);
        MemoryStatus s;
        ASSERT_EQ(QueryMemoryStatus(&s, path.c_str()), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(s.totalPhysical, c.expected.totalPhysical);
        EXPECT_EQ(s.availablePhysical, c.expected.availablePhysical);
        EXPECT_EQ(s.totalPageFile, c.expected.totalPageFile);
        EXPECT_EQ(s.availablePageFile, c.expected.availablePageFile);
    }
    MemoryStatus missing;
    EXPECT_FALSE(QueryMemoryStatus(&missing, (folder + "/absent").c_str()));
    MemoryStatus real;
    EXPECT_TRUE(QueryMemoryStatus(&real));
    EXPECT_GT(real.totalPhysical, 0u);
    std::filesystem::remove_all(folder);
}

TEST(DeviceFacts, DriveLettersForMountedVolumesInDiskOrder) {
    FakeSystemTree tree;
    tree.AddDisk("sda", 100000);
    tree.AddPartition("sda", "sda1", 1, 2048, 2048, "8:1");
    tree.AddPartition("sda", "sda2", 2, 4096, 2048, "8:2");
    tree.AddDisk("sdb", 5000);
    tree.WriteFile("sys/block/sdb/dev", "8:16\n");
    tree.AddDisk("sdc", 5000);
    tree.WriteFile("sys/block/sdc/dev", "8:32\n");
    // sdb is mounted first here, yet sda2 gets C and sdb gets D: letters follow disk order. sda1
    // and sdc have no mount and take no letter.
    tree.AddMount("8:16", "/mnt/b");
    // The mount table writes a space as the octal escape \040; the entry must hold the real space.
    tree.AddMount("8:2", "/media/my\\040stick");
    tree.AddMount("8:2", "/elsewhere");  // a second mount of the same volume

    DriveLetterTable& table = DriveLetterTable::Instance();
    table.FillFromSystem(tree.Roots());
    auto entries = table.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, 'C');
    EXPECT_EQ(entries[0].second.node, tree.NodePath("sda2"));
    EXPECT_EQ(entries[0].second.mountPoint, "/media/my stick");
    EXPECT_EQ(entries[1].first, 'D');
    EXPECT_EQ(entries[1].second.node, tree.NodePath("sdb"));

    DriveLetterEntry e;
    EXPECT_TRUE(table.Lookup('d', &e));
    EXPECT_FALSE(table.Lookup('E', &e));
    EXPECT_FALSE(table.Lookup('1', &e));
    // The table is a shared instance, so it is emptied to keep the fake volumes out of later
    // tests.
    table.Clear();
    EXPECT_TRUE(table.Entries().empty());
}

}  // namespace
