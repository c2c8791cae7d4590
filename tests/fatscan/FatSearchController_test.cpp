// The FAT searcher on hand-laid sectors in memory: boot sectors and their FAT copies, the FAT32
// backup copy, directory sectors, and geometry that would start before sector 0 or run past the
// device.
#include <gtest/gtest.h>

#include "filesystems/ScanOptions.h"
#include "scan/FatSearchController.h"
#include "state/MemoryRSData.h"
#include "tests/support/MemoryDevice.h"

namespace {

struct BootFields {
    const char* type;  // "FAT16   " or "FAT32   "
    u32 total;
    u8 spc;
    u16 reserved;
    u32 spf;
    u16 rootEntries;  // FAT16
    u32 rootCluster;  // FAT32
};

void LayBoot(MemoryDevice& d, u64 s, const BootFields& f) {
    u8* b = d.Sector(s);
    std::memset(b, 0, 512);
    b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
    StoreLE16(b + 11, 512);
    b[13] = f.spc;
    StoreLE16(b + 14, f.reserved);
    b[16] = 2;
    b[21] = 0xF8;
    const bool fat32 = std::strncmp(f.type, "FAT32", 5) == 0;
    if (fat32) {
        StoreLE32(b + 32, f.total);
        StoreLE32(b + 36, f.spf);
        StoreLE32(b + 44, f.rootCluster);
        std::memcpy(b + 82, f.type, 8);
    } else {
        StoreLE16(b + 17, f.rootEntries);
        StoreLE32(b + 32, f.total);
        StoreLE16(b + 22, static_cast<u16>(f.spf));
        std::memcpy(b + 54, f.type, 8);
    }
    b[510] = 0x55, b[511] = 0xAA;
}

void LayFatStart(MemoryDevice& d, u64 s, bool fat32) {
    u8* b = d.Sector(s);
    if (fat32) {
        StoreLE32(b, 0x0FFFFFF8);
        StoreLE32(b + 4, 0x0FFFFFFF);
    } else {
        StoreLE32(b, 0xFFFFFFF8);
    }
}

void LayEntry(u8* e, const char* name11, u8 attr, u32 cluster, u32 size) {
    std::memcpy(e, name11, 11);
    e[11] = attr;
    StoreLE16(e + 20, static_cast<u16>(cluster >> 16));
    StoreLE16(e + 26, static_cast<u16>(cluster));
    StoreLE32(e + 28, size);
}

// The first sector of a directory at cluster c whose parent is p, with the given files.
void LayDirStart(MemoryDevice& d, u64 s, u32 c, u32 p, const std::vector<std::pair<const char*, u32>>& files) {
    u8* b = d.Sector(s);
    std::memset(b, 0, 512);
    LayEntry(b, ".          ", 0x10, c, 0);
    LayEntry(b + 32, "..         ", 0x10, p, 0);
    u32 i = 2;
    for (auto& [name, cluster] : files) LayEntry(b + 32 * i++, name, 0x20, cluster, 1000);
}

std::vector<CSearchedPartitionInfo*> HandOver(CFATSearchController& fat) {
    std::vector<CSearchedPartitionInfo*> out;
    fat.GetSearchedPartitions(out);
    return out;
}

struct Owned {
    std::vector<CSearchedPartitionInfo*> list;
    ~Owned() {
        for (auto* c : list) delete c;
    }
};

const BootFields kFat16 = {"FAT16   ", 65536, 4, 4, 64, 512, 0};

TEST(FatSearchController, Fat16BootSectorNeedsItsFats) {
    struct Case {
        bool fat1, fat2;
        size_t survivors;
        u64 confidence;
        u32 flags;
    } cases[] = {
        {false, false, 0, 0, 0},
        {true, false, 1, 95, 0x002 | 0x040 | 0x080},
        {false, true, 1, 95, 0x002 | 0x100 | 0x200},
        {true, true, 1, 100, 0x002 | 0x040 | 0x080 | 0x100 | 0x200},
    };
    for (const Case& c : cases) {
        MemoryDevice device(70000);
        LayBoot(device, 100, kFat16);
        if (c.fat1) LayFatStart(device, 104, false);
        if (c.fat2) LayFatStart(device, 168, false);
        CFATSearchController fat;
        fat.SetDevice(&device);
        SearchStatistics stats;
        fat.Search(0, device.GetSectorCount(), &stats);
        EXPECT_EQ(stats.FATBootRecords, 1u);
        Owned out{HandOver(fat)};
        ASSERT_EQ(out.list.size(), c.survivors) << c.fat1 << c.fat2;
        if (!c.survivors) continue;
        auto* p = static_cast<CFATSearchedPartitionInfo*>(out.list[0]);
        EXPECT_EQ(p->m_u64Confidence, c.confidence);
        EXPECT_EQ(p->m_dwEvidenceFlags, c.flags);
        EXPECT_EQ(p->m_u64StartSect, 100u);
        EXPECT_EQ(p->m_u64DtAreaSect, 100u + 4 + 128 + 32);
        EXPECT_EQ(p->GetTotalSectors(), 65536u);
        EXPECT_EQ(p->m_dwClusterCount, (65536u - 164) / 4);
        EXPECT_EQ(p->m_dwRoot, 32u);
        EXPECT_TRUE(HandOver(fat).empty()) << "a second call hands over nothing";
    }
}

TEST(FatSearchController, Fat32BackupBootSectorJoinsItsPrimary) {
    MemoryDevice device(140000);
    const BootFields f32 = {"FAT32   ", 135000, 1, 32, 1040, 0, 2};
    LayBoot(device, 10, f32);
    LayBoot(device, 16, f32);  // the backup copy
    LayFatStart(device, 42, true);
    CFATSearchController fat;
    fat.SetDevice(&device);
    SearchStatistics stats;
    fat.Search(0, device.GetSectorCount(), &stats);
    // Starts 10 (both bits), 4 (the primary read as a backup) and 16 (the backup read as a primary).
    EXPECT_EQ(fat.CandidateCount(), 3u);
    Owned out{HandOver(fat)};
    ASSERT_EQ(out.list.size(), 1u);
    auto* p = static_cast<CFATSearchedPartitionInfo*>(out.list[0]);
    EXPECT_EQ(p->m_u64StartSect, 10u);
    EXPECT_EQ(p->m_dwEvidenceFlags & 0x00F, 0x00Cu);
    EXPECT_EQ(p->m_u64Confidence, 45u + 50u);
}

// Geometry that would put a partition before sector 0 or past the device gives no candidate,
// instead of a start that wraps round to a huge sector number.
TEST(FatSearchController, GeometryThatLeavesTheDeviceIsRefused) {
    MemoryDevice device(70000);
    CFATSearchController fat;
    fat.SetDevice(&device);
    LayBoot(device, 3, {"FAT32   ", 135000, 1, 32, 1040, 0, 2});
    const u8* boot = device.Sector(3);
    EXPECT_EQ(fat.BuildFatCandidateFromBootSector(70000, boot, false), nullptr) << "start at the device end";
    EXPECT_EQ(fat.BuildFatCandidateFromBootSector(~0ULL - 5, boot, true), nullptr) << "a wrapped start";
    EXPECT_EQ(fat.BuildFatCandidateFromBootSector(69990, boot, false), nullptr) << "clipped to 10 sectors";
    // "." clusters that place the data area before sector 0 or after the directory itself.
    for (u32 dot : {0u, 1u, 0xFFFFFFF0u, 40000u}) {
        EXPECT_EQ(fat.BuildFatCandidateFromFolder(5000, dot, 1), nullptr) << dot;
        fat.AnalyzeFatFolder(5000, dot);
    }
    EXPECT_EQ(fat.CandidateCount(), 0u);
    // A data area at sector 10 leaves no room for one reserved sector and two FATs.
    EXPECT_EQ(fat.BuildFatCandidateFromFolder(10, 2, 1), nullptr);

    // A FAT32 boot sector at sector 3 cannot be the backup of a partition at sector -3.
    SearchStatistics stats;
    fat.Search(0, 10, &stats);
    EXPECT_EQ(stats.FATBootRecords, 1u);
    EXPECT_EQ(fat.CandidateCount(), 1u);
    Owned out{HandOver(fat)};
    for (auto* c : out.list) EXPECT_EQ(c->m_u64StartSect, 3u);
}

TEST(FatSearchController, FolderEvidenceFindsTheClusterSize) {
    MemoryDevice device(100000);
    // Two directories of one FAT16 volume with 4-sector clusters whose data area starts at 4988.
    LayDirStart(device, 5000, 5, 0, {{"IMG_0001JPG", 7}, {"NOTES   TXT", 8}});
    LayDirStart(device, 5016, 9, 5, {{"IMG_0002JPG", 10}});
    // The third entry is implausible: the entries after it are not noted.
    u8* third = device.Sector(5016) + 3 * 32;
    LayEntry(third, "BAD     JPG", 0x40, 11, 10);
    LayEntry(third + 32, "IMG_0003JPG", 0x20, 12, 10);
    CFATSearchController fat;
    fat.SetDevice(&device);
    SearchStatistics stats;
    fat.Search(0, device.GetSectorCount(), &stats);
    EXPECT_EQ(stats.FATFolders, 2u);
    EXPECT_EQ(fat.DirSectorRecords().size(), 2u);
    EXPECT_EQ(fat.DirSectorRecords()[1].firstCluster, 9u);
    EXPECT_EQ(fat.DirSectorRecords()[1].parentCluster, 5u);
    ASSERT_EQ(fat.FoundEntries().Size(), 2u) << "the two JPG files before the implausible entry";
    EXPECT_EQ(fat.FoundEntries().Records()[0].m_u64Cluster, 5u);
    EXPECT_EQ(fat.FoundEntries().Records()[1].m_u64Sector, 5016u);
    Owned out{HandOver(fat)};
    ASSERT_EQ(out.list.size(), 1u) << "the other cluster sizes found no second folder";
    auto* p = static_cast<CFATSearchedPartitionInfo*>(out.list[0]);
    EXPECT_EQ(p->m_bClstSize, 4u);
    EXPECT_EQ(p->m_u64DtAreaSect, 4988u);
    EXPECT_EQ(p->m_dwFileSystemType, static_cast<u32>(FS_FAT16));
    EXPECT_EQ(p->m_u64MFolders, 1u);
    EXPECT_EQ(p->m_u64Confidence, 20u);
    EXPECT_LE(p->m_u64StartSect + p->GetTotalSectors(), device.GetSectorCount());
    EXPECT_EQ(fat.FoundEntries().Size(), 0u) << "handing over empties the list";
}

TEST(FatSearchController, BootRecordsOptionOff) {
    ScanOptions& options = GetScanOptions();
    const u32 saved = options.m_bUseBootRecords;
    options.m_bUseBootRecords = 0;
    MemoryDevice device(70000);
    LayBoot(device, 100, kFat16);
    LayFatStart(device, 104, false);
    CFATSearchController fat;
    fat.SetDevice(&device);
    SearchStatistics stats;
    fat.Search(0, device.GetSectorCount(), &stats);
    options.m_bUseBootRecords = saved;
    EXPECT_EQ(stats.FATBootRecords, 0u);
    EXPECT_EQ(fat.CandidateCount(), 0u);
}

TEST(FatSearchController, DirectorySectorsSurviveASavedState) {
    MemoryDevice device(20000);
    LayDirStart(device, 3000, 5, 0, {});
    LayDirStart(device, 3100, 7, 5, {});
    CFATSearchController fat;
    fat.SetDevice(&device);
    fat.Search(0, device.GetSectorCount(), nullptr);
    const GUID section{1, 2, 3, {4}};
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(section);
    fat.SaveState(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(section);
    EXPECT_EQ(reader.GetSectionLength(), 4u + 2 * 16);
    CFATSearchController restored;
    restored.LoadState(&reader);
    ASSERT_EQ(restored.DirSectorRecords().size(), 2u);
    EXPECT_EQ(restored.DirSectorRecords()[1].sector, 3100u);
    EXPECT_EQ(restored.DirSectorRecords()[1].firstCluster, 7u);
    EXPECT_EQ(restored.DirSectorRecords()[1].parentCluster, 5u);

    // A count far beyond what the section holds ends in the state file's error, not in a huge
    // allocation.
    CMemoryRSData bad(RS_MODE_WRITE);
    bad.BeginSection(section);
    RSWrite<u32>(&bad, 0xFFFFFFFF);
    RSWrite<u64>(&bad, 1);
    bad.EndSection();
    CMemoryRSData badReader = CMemoryRSData::ReaderOf(bad);
    badReader.BeginSection(section);
    EXPECT_THROW(restored.LoadState(&badReader), IRSException);
}

}  // namespace

namespace {

// The type a folder's data-area start implies when the partition runs to the device end.
TEST(FatSearchController, GuessedFatTypes) {
    struct Case {
        u64 dataStart;
        u32 k;
        u64 deviceSectors;
        bool fits;
        u32 type;
        u64 clusters, spf;
    } cases[] = {
        {1292, 1, 81920, true, FS_FAT32, 80628, 630},
        {4988, 4, 100000, true, FS_FAT16, 23753, 93},
        {30, 4, 8192, true, FS_FAT12, 2040, 6},
        // Too little room before the data area for two FATs of that size: fewer clusters, and the
        // sectors per FAT of the larger count, so no folder candidate can come of it.
        {40, 4, 65536, true, FS_FAT16, 5120, 64},
        {10, 1, 81920, false, 0, 0, 0},
        {90000, 1, 81920, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        u32 type = 99;
        u64 clusters = 0, spf = 0;
        ASSERT_EQ(GuessFatType(c.dataStart, c.k, c.deviceSectors, &type, &clusters, &spf), c.fits) << c.dataStart;
        if (!c.fits) continue;
        EXPECT_EQ(type, c.type) << c.dataStart;
        EXPECT_EQ(clusters, c.clusters) << c.dataStart;
        EXPECT_EQ(spf, c.spf) << c.dataStart;
    }
    MemoryDevice device(65536);
    CFATSearchController fat;
    fat.SetDevice(&device);
    EXPECT_EQ(fat.BuildFatCandidateFromFolder(40 + 4 * 3, 5, 4), nullptr);
}

}  // namespace
