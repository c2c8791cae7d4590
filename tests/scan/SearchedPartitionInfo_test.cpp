/*
 * Checks how partition candidates found by a scan are stored in a state section and read back.
 * Most tests save a record through an in-memory writer, close the section, open a reader on the
 * same data and compare either raw bytes at fixed offsets or the reloaded fields. The section must
 * be ended before the reader is made and begun again before anything is read. The rest pins the
 * ext2 placement arithmetic, the 32-bit size limit, the error for a short section and the evidence
 * texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "state/MemoryRSData.h"
#include "filesystems/SearchedPartitionInfo.h"

namespace {

const GUID kSection{0x5EA4C4ED, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};

// Saves a record into a fresh section and returns the bytes written.
std::vector<u8> Saved(const CSearchedPartitionInfo& info) {
    // Save works inside a section the caller has opened, so each helper frames the call with
    // BeginSection and EndSection. The section length then equals exactly what Save wrote.
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kSection);
    info.Save(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kSection);
    std::vector<u8> bytes(reader.GetSectionLength());
    reader.Read(bytes.data(), static_cast<u32>(bytes.size()));
    return bytes;
}

std::unique_ptr<CSearchedPartitionInfo> RoundTrip(const CSearchedPartitionInfo& info) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kSection);
    // Save does not write the kind itself: the first four bytes of a saved record are its file
    // system type. The kind goes in front here so that the factory can choose the class before
    // Load runs.
    RSWrite<u32>(&writer, info.GetKind());
    info.Save(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kSection);
    auto loaded = CreateSearchedPartitionInfo(RSRead<u32>(&reader));
    // ASSERT macros need a function returning void, so this check does not stop the helper and the
    // next line tests the pointer again.
    EXPECT_NE(loaded, nullptr);
    if (loaded) loaded->Load(&reader);
    // Load must consume as many bytes as Save produced. A leftover would shift whatever record
    // follows in the same section.
    EXPECT_EQ(reader.Remaining(), 0u);
    return loaded;
}

// Gives the stored base fields clearly different values, so that two swapped fields would show up
// after a round trip. m_dwReserved is left alone because it is not kept.
void FillBase(CSearchedPartitionInfo& info) {
    info.m_dwFileSystemType = FS_FAT32;
    info.m_bClstSize = 8;
    info.m_u64DtAreaSect = 0x1122334455667788ULL;
    info.m_u64StartSect = 63;
    info.m_u64MFiles = 1000;
    info.m_u64MFolders = 40;
    info.m_dwTotalSect = 0xFEDCBA98;
    info.m_u64Confidence = 95;
    info.m_dSuggestion = 0.1 + 0.2;  // not a short binary fraction: must come back bit for bit
    info.m_dwChosen = 1;
}

void ExpectBaseEqual(const CSearchedPartitionInfo& a, const CSearchedPartitionInfo& b) {
    EXPECT_EQ(a.m_dwFileSystemType, b.m_dwFileSystemType);
    EXPECT_EQ(a.m_bClstSize, b.m_bClstSize);
    EXPECT_EQ(a.m_u64DtAreaSect, b.m_u64DtAreaSect);
    EXPECT_EQ(a.m_u64StartSect, b.m_u64StartSect);
    EXPECT_EQ(a.m_u64MFiles, b.m_u64MFiles);
    EXPECT_EQ(a.m_u64MFolders, b.m_u64MFolders);
    EXPECT_EQ(a.m_dwTotalSect, b.m_dwTotalSect);
    EXPECT_EQ(a.m_u64Confidence, b.m_u64Confidence);
    // Compares the bit patterns, since a plain comparison of doubles would accept 0.0 for -0.0 and
    // could not prove an exact copy.
    EXPECT_EQ(std::memcmp(&a.m_dSuggestion, &b.m_dSuggestion, sizeof(double)), 0);
    EXPECT_EQ(a.m_dwChosen, b.m_dwChosen);
}

TEST(SearchedPartitionInfo, DefaultsAndStoredLayout) {
    CSearchedPartitionInfo base;
    EXPECT_EQ(base.m_dwFileSystemType, FS_NONE);
    EXPECT_EQ(base.m_u64Confidence, 1u);
    FillBase(base);
    base.m_dwReserved = 77;  // never stored: new writers write 0
    std::vector<u8> bytes = Saved(base);
    // The base record is packed without padding: 4 bytes of type, 1 of cluster size, then 64-bit
    // values from the odd offset 5 on. The last field starts at 61, and 61 + 4 = 65. The check is
    // an ASSERT because the lines below index into the buffer.
    ASSERT_EQ(bytes.size(), 65u);
    EXPECT_EQ(LoadLE32(&bytes[0]), (u32)FS_FAT32);
    EXPECT_EQ(bytes[4], 8);
    EXPECT_EQ(LoadLE64(&bytes[5]), 0x1122334455667788ULL);
    EXPECT_EQ(LoadLE64(&bytes[13]), 63u);
    // Offset 37 is the slot of m_dwReserved. It holds 0 although the record was given 77.
    EXPECT_EQ(LoadLE32(&bytes[37]), 0u);
    EXPECT_EQ(LoadLE32(&bytes[41]), 0xFEDCBA98u);
    EXPECT_EQ(LoadLE32(&bytes[61]), 1u);

    CSearchedNTFSPartitionInfo ntfs;
    EXPECT_EQ(Saved(ntfs).size(), 161u);
    // The temporary vector lives until the end of the full expression, so the pointer into it is
    // still valid while LoadLE64 reads. The NTFS part adds 96 bytes to the 65 of the base, and its
    // last eight, 153 to 160, default to all ones.
    EXPECT_EQ(LoadLE64(&Saved(ntfs)[153]), ~0ULL);
    CFATSearchedPartitionInfo fat;
    fat.m_wReservedSectors = 32;
    fat.m_dwEvidenceFlags = 0x2C4;
    bytes = Saved(fat);
    // The FAT part adds 18 bytes: a 16-bit value at 65 and four 32-bit values, the last of them at
    // 79.
    ASSERT_EQ(bytes.size(), 83u);
    EXPECT_EQ(LoadLE16(&bytes[65]), 32u);
    EXPECT_EQ(LoadLE32(&bytes[79]), 0x2C4u);
    EXPECT_EQ(Saved(CExt2SearchedPartitionInfo()).size(), 77u);
}

TEST(SearchedPartitionInfo, EveryClassRoundTripsThroughItsTag) {
    CSearchedPartitionInfo base;
    FillBase(base);
    auto loadedBase = RoundTrip(base);
    ASSERT_EQ(loadedBase->GetKind(), (u32)SPI_KIND_BASE);
    ExpectBaseEqual(base, *loadedBase);

    CSearchedNTFSPartitionInfo ntfs;  // system files never found: all-ones must survive
    FillBase(ntfs);
    ntfs.SetVolumeSerial(0xABCDEF0123456789ULL);
    ntfs.SetEvidenceFlags(NTFS_EVIDENCE_FIRST_BOOT);
    // Adding must keep the flag set just before. The expected 0x11 holds both bits.
    ntfs.AddEvidenceFlags(NTFS_EVIDENCE_MFT_MIRR);
    ntfs.m_u64MFTSector = 6291456;
    auto loadedNtfs = RoundTrip(ntfs);
    // The cast proves that the factory built the derived class for this tag, which comparing base
    // fields alone would not show.
    auto* n = dynamic_cast<CSearchedNTFSPartitionInfo*>(loadedNtfs.get());
    ASSERT_NE(n, nullptr);
    ExpectBaseEqual(ntfs, *n);
    EXPECT_EQ(n->GetVolumeSerial(), 0xABCDEF0123456789ULL);
    EXPECT_EQ(n->GetEvidenceFlags(), 0x11u);
    // The test never assigns this field, so 2 is the value a new record starts with.
    EXPECT_EQ(n->m_dwSectorsPerFileRecord, 2u);
    EXPECT_EQ(n->m_u64MFTSector, 6291456u);
    for (u64 v : {n->m_u64TotalClusters, n->m_u64LogFileMatch, n->m_u64AttrDefMatch, n->m_u64UpcaseMatch,
                  n->m_u64LogFileSector, n->m_u64AttrDefSector, n->m_u64UpcaseSector,
                  n->m_u64SectorsFromSystemFiles})
        EXPECT_EQ(v, ~0ULL);

    CFATSearchedPartitionInfo fat;
    FillBase(fat);
    fat.m_wReservedSectors = 0xFFFF;
    fat.m_dwSectorsPerFat = 1009;
    fat.m_dwClusterCount = 129000;
    fat.m_dwRoot = 2;
    fat.m_dwEvidenceFlags = FAT_EVIDENCE_FAT32_DBR | FAT_EVIDENCE_FAT1 | FAT_EVIDENCE_USE_FAT1;
    auto loadedFat = RoundTrip(fat);
    auto* f = dynamic_cast<CFATSearchedPartitionInfo*>(loadedFat.get());
    ASSERT_NE(f, nullptr);
    ExpectBaseEqual(fat, *f);
    EXPECT_EQ(f->m_wReservedSectors, 0xFFFF);
    EXPECT_EQ(f->m_dwSectorsPerFat, 1009u);
    EXPECT_EQ(f->m_dwClusterCount, 129000u);
    EXPECT_EQ(f->m_dwRoot, 2u);
    EXPECT_EQ(f->m_dwEvidenceFlags, 0xC4u);

    // A tag that belongs to no class gives null instead of a base record, so whoever reads a tag
    // from a file has to check the result.
    EXPECT_EQ(CreateSearchedPartitionInfo(4), nullptr);
}

// Fills in just the superblock fields that the placement depends on, at their ext2 offsets and in
// little-endian order. Taking the array by reference keeps its size in the type, so sizeof sb is
// 1024 and not the size of a pointer.
u8* Superblock(u8 (&sb)[1024], u32 blocks, u32 firstDataBlock, u32 logBlockSize, u32 perGroup, u16 group,
               u32 journal) {
    std::memset(sb, 0, sizeof sb);
    StoreLE32(sb + 4, blocks);
    StoreLE32(sb + 20, firstDataBlock);
    StoreLE32(sb + 24, logBlockSize);
    StoreLE32(sb + 32, perGroup);
    StoreLE16(sb + 0x5A, group);
    StoreLE32(sb + 0xE0, journal);
    return sb;
}

// The start is the superblock's sector minus its distance from the volume start. For group 1 with
// 1 KiB blocks the copy lies in block 1 + 1 * 8192 = 8193, which is 16386 sectors in, so sector
// 18434 gives 2048. The total is 65536 blocks * 2 sectors = 131072. A nonzero journal inode makes
// the type FS_EXT3.
TEST(SearchedPartitionInfo, Ext2RecordPlacesItsPartitionFromTheSuperblock) {
    struct Case {
        const char* what;
        u32 blocks, firstDataBlock, logBlockSize, perGroup;
        u16 group;
        u32 journal;
        u64 sector;
        u32 type;
        u8 clusterSize;
        u64 start, total;
    } cases[] = {
        {"primary, 1 KiB blocks", 65536, 1, 0, 8192, 0, 0, 2048 + 2, FS_EXT2, 2, 2048, 131072},
        {"backup in group 1, 1 KiB blocks", 65536, 1, 0, 8192, 1, 8, 2048 + 16384 + 2, FS_EXT3, 2, 2048, 131072},
        {"backup in group 3, 4 KiB blocks", 32768, 0, 2, 8192, 3, 0, 100 + 8 * 3 * 8192, FS_EXT2, 8, 100, 262144},
        {"backup nearer than its group says", 32768, 0, 2, 8192, 3, 0, 1000, FS_EXT2, 8, 0, 0},
        {"block size shift out of range", 32768, 0, 20, 8192, 0, 0, 1000, FS_EXT2, 0, 0, 0},
    };
    // The last two cases cannot be placed and leave start and total at 0. Group 3 with 4 KiB
    // blocks needs 3 * 8192 * 8 = 196608 sectors in front of it, but the copy sits at sector 1000.
    // With a shift of 20 the cluster size stays 0 as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u8 sb[1024];
        CExt2SearchedPartitionInfo info(Superblock(sb, c.blocks, c.firstDataBlock, c.logBlockSize, c.perGroup,
                                                   c.group, c.journal),
                                        c.sector);
        EXPECT_EQ(info.m_dwFileSystemType, c.type);
        EXPECT_EQ(info.m_bClstSize, c.clusterSize);
        EXPECT_EQ(info.m_u64StartSect, c.start);
        EXPECT_EQ(info.GetTotalSectors(), c.total);
        EXPECT_EQ(info.m_u64DtAreaSect, c.sector);
        EXPECT_EQ(info.m_u64SuperblockSector, c.sector);
        EXPECT_EQ(info.m_dwSuperblockCount, 1u);
        EXPECT_EQ(std::memcmp(info.m_Superblock, sb, 1024), 0);
    }
}

TEST(SearchedPartitionInfo, RestoredExt2RecordHasNoSuperblockOrDescriptors) {
    u8 sb[1024];
    CExt2SearchedPartitionInfo info(Superblock(sb, 65536, 1, 0, 8192, 0, 0), 2050);
    // The numbers fit together: 65536 blocks at 8192 per group make 8 groups, each with a 32-byte
    // descriptor, and the table follows the superblock two sectors later, at 2052.
    info.m_dwDescriptorCount = 8;
    info.m_pGroupDescriptors.assign(8 * 32, 0x5A);
    info.m_u64DescriptorSector = 2052;
    info.m_dwSuperblockValid = 1;
    auto loaded = RoundTrip(info);
    auto* e = dynamic_cast<CExt2SearchedPartitionInfo*>(loaded.get());
    ASSERT_NE(e, nullptr);
    ExpectBaseEqual(info, *e);
    EXPECT_EQ(e->m_u64DescriptorSector, 2052u);
    EXPECT_EQ(e->m_dwSuperblockValid, 1u);
    EXPECT_EQ(e->m_dwSuperblockCount, 0u);
    EXPECT_EQ(e->m_dwDescriptorCount, 0u);
    EXPECT_EQ(e->m_u64SuperblockSector, 0u);
    EXPECT_TRUE(e->m_pGroupDescriptors.empty());
    const u8 zero[1024] = {};
    EXPECT_EQ(std::memcmp(e->m_Superblock, zero, 1024), 0);
}

TEST(SearchedPartitionInfo, SizesBeyond32BitsSaturateInsteadOfWrapping) {
    CSearchedPartitionInfo info;
    info.SetTotalSectors((1ULL << 32) + 5);  // 2 TiB and 5 sectors
    EXPECT_EQ(info.GetTotalSectors(), (1ULL << 32) + 5);
    EXPECT_EQ(info.m_dwTotalSect, 0xFFFFFFFFu);
    // Only the 32-bit field is stored, so a size above the limit reaches the file as 0xFFFFFFFF,
    // whereas wrapping would have left 5.
    EXPECT_EQ(LoadLE32(&Saved(info)[41]), 0xFFFFFFFFu);
    info.m_dwTotalSect = 1000;  // written directly by a searcher: that value counts
    EXPECT_EQ(info.GetTotalSectors(), 1000u);
}

TEST(SearchedPartitionInfo, ShortStreamThrowsOutOfLoad) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kSection);
    CSearchedPartitionInfo().Save(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kSection);
    CFATSearchedPartitionInfo fat;  // asks for 18 bytes more than the base wrote
    // Caught by hand because the error code matters too. The section holds 65 bytes and the FAT
    // record wants 83.
    try {
        fat.Load(&reader);
        FAIL() << "no exception";
    } catch (const IRSException& e) {
        EXPECT_EQ(e.GetErrorCode(), (u32)RS_ERROR_SHORT_SECTION);
    }
}

// The texts are compared byte for byte, including the two leading spaces of the NTFS ones. A flag
// without a FAT text gives null, which callers must handle before printing.
TEST(SearchedPartitionInfo, EvidenceTexts) {
    EXPECT_STREQ(NtfsEvidenceFlagText(0x020), "  From index/folder comparision");
    EXPECT_STREQ(NtfsEvidenceFlagText(0x100), "  From files analysis");
    EXPECT_STREQ(FatEvidenceFlagText(0x008), "From FAT32 Backup DBR");
    EXPECT_STREQ(FatEvidenceFlagText(0x100), "Found FAT2");
    EXPECT_EQ(FatEvidenceFlagText(0x080), nullptr);
    EXPECT_EQ(FatEvidenceFlagText(0x200), nullptr);
}

}  // namespace
