// The probes of the lost-partition search on volumes made by mkfs.vfat, mkntfs and mke2fs, with
// the boot sectors and records they rely on damaged or altered in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesystems/fat/FATDBR.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "scan/LostPartitionProbes.h"
#include "tests/lost/LostTestDisks.h"
#include "tests/support/DiscoveryImages.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/MemoryDevice.h"

namespace {

struct Answer {
    int hit;
    u64 start, count;
    u32 type;
    std::string label;
    u64 windowStart, windowCount;
    bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.hit << ", " << a.start << ", " << a.count << ", " << a.type << ", \"" << a.label << "\", "
              << a.windowStart << ", " << a.windowCount << "}";
}

// Probes the sector at lba of the device as the search does, and frees the window it made.
Answer ProbeAt(IPartitionFileSystemSearchController& probe, IStorageDevice* device, u64 lba) {
    probe.SetDevice(device);
    u8 sector[512] = {};
    device->ReadSectors(sector, lba, 1);
    LostPartitionRecord record;
    record.firstSector = 777;  // a reject leaves the record as it was
    Answer a{probe.Probe(sector, lba, &record), record.firstSector, record.sectorCount, record.fileSystemType,
             record.label, 0, 0};
    if (record.device) {
        a.windowStart = record.device->GetStartSector();
        a.windowCount = record.device->GetSectorCount();
        delete record.device;
    }
    return a;
}

const Answer kNoHit{0, 777, 0, FS_NONE, "", 0, 0};

// A 16 MiB NTFS volume "PROBE" with 4096-byte clusters and 1024-byte FILE records.
class NtfsProbe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("mkntfs") || !HaveTool("truncate")) GTEST_SKIP() << "mkntfs is not installed";
        const std::string path = m_dir.File("ntfs.img");
        if (!RunQuiet("truncate -s 16M '" + path + "' && mkntfs -F -Q -q -s 512 -c 4096 -L PROBE '" + path + "'"))
            GTEST_SKIP() << "mkntfs failed";
        m_bytes = ReadImageFile(path);
        ASSERT_EQ(m_bytes.size(), 16u << 20);
        CNTFSDBR dbr;
        ASSERT_TRUE(dbr.Load(m_bytes.data()));
        m_total = dbr.GetTotalSectors();
        m_mft = dbr.GetMftCluster() * 8;
        m_mirr = dbr.GetMftMirrCluster() * 8;
    }
    FatTempDir m_dir;
    std::vector<u8> m_bytes;
    u64 m_total = 0, m_mft = 0, m_mirr = 0;
};

// The four system records are judged as 1024-byte records whatever FILE-record size the boot
// sector states. The read covers them even when the stated size is below 1024 bytes (four
// records of it would end inside the third); a size no record can have is no volume at all.
TEST_F(NtfsProbe, JudgesTheFourRecordsWhateverRecordSizeTheBootSectorStates) {
    struct Case {
        u8 sizeByte;
        int found;
        const char* label;  // record 3 lies 3 stated records after the $MFT's start
    };
    const Case cases[] = {
        {0xF6, 1, "PROBE"},  // 2^10: as mkntfs writes it
        {0x00, 1, "PROBE"},  // taken as 1024
        {0xF7, 1, ""},       // 512: record 3 would be the second half of record 1
        {0xF8, 1, ""},       // 256: less than a sector, so record 3 is read at the $MFT's start
        {0xF9, 1, ""},       // 128
        {0x01, 1, ""},       // one 4096-byte cluster
        {0xF0, 1, ""},       // 2^16, the largest accepted
        {0xEF, 0, ""},       // 2^17
        {0x7F, 0, ""},       // 127 clusters
        {0x80, 0, ""},       // 2^128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record size byte 0x" << std::hex << int(c.sizeByte));
        std::vector<u8> bytes = m_bytes;
        bytes[64] = c.sizeByte;
        // A heap copy of exactly the bytes the device holds, so a read past any buffer shows.
        MemoryDevice device(std::move(bytes));
        CPartitionNTFSSearchController probe;
        const Answer expected =
            c.found ? Answer{1, 0, m_total, FS_NTFS, c.label, 0, m_total} : kNoHit;
        EXPECT_EQ(ProbeAt(probe, &device, 0), expected);
    }
}

// Without the $MFT's first records the mirror's are taken (the label, which lives in the $MFT,
// is then missing); without either there is no volume.
TEST_F(NtfsProbe, FallsBackToTheMirrorAndNeedsOneOfTheTwo) {
    struct Case {
        bool wipeMft, wipeMirror;
        Answer expected;
    };
    const Case cases[] = {
        {false, false, {1, 0, m_total, FS_NTFS, "PROBE", 0, m_total}},
        {true, false, {1, 0, m_total, FS_NTFS, "", 0, m_total}},
        {false, true, {1, 0, m_total, FS_NTFS, "PROBE", 0, m_total}},
        {true, true, kNoHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wipe $MFT " << c.wipeMft << " mirror " << c.wipeMirror);
        std::vector<u8> bytes = m_bytes;
        if (c.wipeMft) std::memset(bytes.data() + m_mft * 512, 0, 4096);
        if (c.wipeMirror) std::memset(bytes.data() + m_mirr * 512, 0, 4096);
        MemoryDevice device(std::move(bytes));
        CPartitionNTFSSearchController probe;
        EXPECT_EQ(ProbeAt(probe, &device, 0), c.expected);
    }
}

// The boot-sector copy in the sector after the volume is no volume start; a volume larger than
// the disk gets the disk's size as its count while its window keeps the stated size.
TEST_F(NtfsProbe, RejectsTheBootCopyAndClampsACountLargerThanTheDisk) {
    MemoryDevice whole(m_bytes);
    CPartitionNTFSSearchController probe;
    u8 copy[512];
    ASSERT_TRUE(whole.ReadSectors(copy, m_total, 1));
    ASSERT_TRUE(IsValidNtfsBootSector(copy));
    EXPECT_EQ(ProbeAt(probe, &whole, m_total), kNoHit);

    std::vector<u8> half(m_bytes.begin(), m_bytes.begin() + m_bytes.size() / 2);
    MemoryDevice shorter(std::move(half));
    EXPECT_EQ(ProbeAt(probe, &shorter, 0), (Answer{1, 0, shorter.GetSectorCount(), FS_NTFS, "PROBE", 0, m_total}));
}

// A volume of 2^32 sectors and more keeps its whole size; its backup test looks back that far.
TEST_F(NtfsProbe, KeepsAllSixtyFourBitsOfTheVolumeSize) {
    const u64 total = (u64{1} << 32) + 5;
    std::vector<u8> bytes = m_bytes;
    StoreLE64(bytes.data() + 40, total);
    SparseDisk big(u64{1} << 33);
    big.Place(0, bytes);
    // A sector that looks like a whole volume's start, with its records behind it, where the
    // volume keeps its boot copy: only the look back of 2^32 + 5 sectors shows it is the copy.
    big.Place(total, bytes);
    CPartitionNTFSSearchController probe;
    EXPECT_EQ(ProbeAt(probe, &big, 0), (Answer{1, 0, total, FS_NTFS, "PROBE", 0, total}));
    EXPECT_EQ(ProbeAt(probe, &big, total), kNoHit);
}

TEST(FatProbe, NeedsTheFirstFatAfterTheReservedSectorsAndClampsTheCount) {
    if (!HaveTool("mkfs.vfat")) GTEST_SKIP() << "mkfs.vfat is not installed";
    FatTempDir dir;
    std::string why;
    struct Volume {
        const char* command;
        u32 type;
    };
    const Volume volumes[] = {
        {"mkfs.vfat -C -F 12 -n PROBEFAT --invariant", FS_FAT12},
        {"mkfs.vfat -C -F 16 -n PROBEFAT --invariant", FS_FAT16},
        {"mkfs.vfat -C -F 32 -s 1 -n PROBEFAT --invariant", FS_FAT32},
    };
    const u64 kBlocks[] = {2048, 16384, 40000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "FAT type " << volumes[i].type);
        const std::string path = dir.File("v" + std::to_string(i) + ".img");
        ASSERT_TRUE(RunQuiet(std::string(volumes[i].command) + " '" + path + "' " + std::to_string(kBlocks[i])));
        std::vector<u8> bytes = ReadImageFile(path);
        const u64 total = kBlocks[i] * 2;
        ASSERT_EQ(bytes.size(), total * 512);
        CFATDBR dbr(bytes.data());
        ASSERT_EQ(dbr.GetFatType(), volumes[i].type);
        const u64 firstFat = dbr.GetReservedSectorsRaw();
        CPartitionFATSearchController probe;

        // The volume at sector 0, and again one track into a disk of zeros before it.
        MemoryDevice plain(bytes);
        EXPECT_EQ(ProbeAt(probe, &plain, 0), (Answer{1, 0, total, volumes[i].type, "PROBEFAT", 0, total}));
        std::vector<u8> shifted(63 * 512, 0);
        shifted.insert(shifted.end(), bytes.begin(), bytes.end());
        MemoryDevice placed(std::move(shifted));
        EXPECT_EQ(ProbeAt(probe, &placed, 63), (Answer{1, 63, total, volumes[i].type, "PROBEFAT", 63, total}));

        // A boot sector whose first FAT is gone is a stray copy, not a volume.
        std::vector<u8> noFat = bytes;
        std::memset(noFat.data() + firstFat * 512, 0, 512);
        MemoryDevice withoutFat(std::move(noFat));
        EXPECT_EQ(ProbeAt(probe, &withoutFat, 0), kNoHit);

        // A disk shorter than the volume: the count is the disk's, the window the volume's.
        std::vector<u8> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
        MemoryDevice shorter(std::move(cut));
        EXPECT_EQ(ProbeAt(probe, &shorter, 0),
                  (Answer{1, 0, shorter.GetSectorCount(), volumes[i].type, "PROBEFAT", 0, total}));
    }
}

TEST(Ext2Probe, FindsAnExt2VolumeThoughTheSearchDoesNotAskIt) {
    if (!HaveTool("mke2fs")) GTEST_SKIP() << "mke2fs is not installed";
    FatTempDir dir;
    const std::string path = dir.File("e2.img");
    ASSERT_TRUE(RunQuiet("mke2fs -q -F -t ext2 -b 1024 -I 128 -L PROBEE2 '" + path + "' 4096"));
    std::vector<u8> bytes = ReadImageFile(path);
    MemoryDevice device(bytes);
    CPartitionEXT2SearchController probe;
    EXPECT_EQ(ProbeAt(probe, &device, 0), (Answer{1, 0, 8192, FS_EXT2, "PROBEE2", 0, 8192}));
    MemoryDevice zeros(8192);
    EXPECT_EQ(ProbeAt(probe, &zeros, 0), kNoHit);
}

}  // namespace
