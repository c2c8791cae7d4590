/*
 * Keeps a partition candidate's size and start, turns an ext2 or ext3 superblock into such a
 * candidate, and moves candidates to and from a scan state. A stream carries bare values without
 * names or lengths, so each Load must read the same widths in the same order as its Save. The
 * derived classes call the base version first and append their own fields. For loading,
 * CreateSearchedPartitionInfo makes an empty record from the tag, whose virtual Load then fills
 * it; Save doesn't write that tag itself.
 */
#include "filesystems/SearchedPartitionInfo.h"

#include <cstring>

// Both fields must change together, as GetTotalSectors weighs one against the other. For
// 0x100000005 sectors the 32-bit field gets 0xFFFFFFFF and the 64-bit one the full number.
void CSearchedPartitionInfo::SetTotalSectors(u64 sectors) {
    m_u64TotalSect = sectors;
    m_dwTotalSect = sectors > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<u32>(sectors);
}

u64 CSearchedPartitionInfo::GetTotalSectors() const {
    // The whole size counts only while the stored field still says "too large for 32 bits";
    // a searcher that wrote the field directly is taken at its word.
    if (m_dwTotalSect == 0xFFFFFFFFU && m_u64TotalSect > 0xFFFFFFFFULL) return m_u64TotalSect;
    return m_dwTotalSect;
}

// Only the 32-bit size goes into the stream, so a candidate of 2^32 sectors or more comes back
// from Load as 0xFFFFFFFF sectors.
void CSearchedPartitionInfo::Save(IRSData* data) const {
    RSWrite<u32>(data, m_dwFileSystemType);
    RSWrite<u8>(data, m_bClstSize);
    RSWrite<u64>(data, m_u64DtAreaSect);
    RSWrite<u64>(data, m_u64StartSect);
    RSWrite<u64>(data, m_u64MFiles);
    RSWrite<u64>(data, m_u64MFolders);
    RSWrite<u32>(data, 0);  // reserved: nothing depends on it
    RSWrite<u32>(data, m_dwTotalSect);
    RSWrite<u64>(data, m_u64Confidence);
    RSWrite<double>(data, m_dSuggestion);
    RSWrite<u32>(data, m_dwChosen);
}

void CSearchedPartitionInfo::Load(IRSData* data) {
    m_dwFileSystemType = RSRead<u32>(data);
    m_bClstSize = RSRead<u8>(data);
    m_u64DtAreaSect = RSRead<u64>(data);
    m_u64StartSect = RSRead<u64>(data);
    m_u64MFiles = RSRead<u64>(data);
    m_u64MFolders = RSRead<u64>(data);
    m_dwReserved = RSRead<u32>(data);
    m_dwTotalSect = RSRead<u32>(data);
    // Replaces any larger size the record held before loading; otherwise a stored 0xFFFFFFFF would
    // make GetTotalSectors answer with that old size.
    m_u64TotalSect = m_dwTotalSect;
    m_u64Confidence = RSRead<u64>(data);
    m_dSuggestion = RSRead<double>(data);
    m_dwChosen = RSRead<u32>(data);
}

void CSearchedNTFSPartitionInfo::Save(IRSData* data) const {
    CSearchedPartitionInfo::Save(data);
    RSWrite<u64>(data, m_u64VolumeSerial);
    RSWrite<u32>(data, m_dwSectorsPerFileRecord);
    RSWrite<u32>(data, m_dwEvidenceFlags);
    RSWrite<u32>(data, m_bUseMft);
    RSWrite<u32>(data, m_bMftFilesOnly);
    for (u64 v : {m_u64TotalClusters, m_u64LogFileMatch, m_u64AttrDefMatch, m_u64UpcaseMatch, m_u64MFTSector,
                  m_u64LogFileSector, m_u64AttrDefSector, m_u64UpcaseSector, m_u64SectorsFromSystemFiles})
        RSWrite<u64>(data, v);
}

void CSearchedNTFSPartitionInfo::Load(IRSData* data) {
    CSearchedPartitionInfo::Load(data);
    m_u64VolumeSerial = RSRead<u64>(data);
    m_dwSectorsPerFileRecord = RSRead<u32>(data);
    m_dwEvidenceFlags = RSRead<u32>(data);
    m_bUseMft = RSRead<u32>(data);
    m_bMftFilesOnly = RSRead<u32>(data);
    // The pointers must stand in the order of the values in Save: all nine are u64, so a swap
    // would go unnoticed and mix up clusters, matches and sectors. kNotFound passes through as an
    // ordinary value.
    for (u64* v : {&m_u64TotalClusters, &m_u64LogFileMatch, &m_u64AttrDefMatch, &m_u64UpcaseMatch, &m_u64MFTSector,
                   &m_u64LogFileSector, &m_u64AttrDefSector, &m_u64UpcaseSector, &m_u64SectorsFromSystemFiles})
        *v = RSRead<u64>(data);
}

void CFATSearchedPartitionInfo::Save(IRSData* data) const {
    CSearchedPartitionInfo::Save(data);
    RSWrite<u16>(data, m_wReservedSectors);
    RSWrite<u32>(data, m_dwSectorsPerFat);
    RSWrite<u32>(data, m_dwClusterCount);
    RSWrite<u32>(data, m_dwRoot);
    RSWrite<u32>(data, m_dwEvidenceFlags);
}

void CFATSearchedPartitionInfo::Load(IRSData* data) {
    CSearchedPartitionInfo::Load(data);
    m_wReservedSectors = RSRead<u16>(data);
    m_dwSectorsPerFat = RSRead<u32>(data);
    m_dwClusterCount = RSRead<u32>(data);
    m_dwRoot = RSRead<u32>(data);
    m_dwEvidenceFlags = RSRead<u32>(data);
}

CExt2SearchedPartitionInfo::CExt2SearchedPartitionInfo() = default;

// The caller must supply 1024 readable bytes, which are copied in whole. Fields are decoded as
// little-endian at fixed offsets, and the partition start is found by counting back from the
// sector where the superblock was seen.
CExt2SearchedPartitionInfo::CExt2SearchedPartitionInfo(const u8* superblock, u64 superblockSector) {
    std::memcpy(m_Superblock, superblock, kSuperblockSize);
    const u64 blocksCount = LoadLE32(superblock + 4);
    const u32 firstDataBlock = LoadLE32(superblock + 20);
    const u32 logBlockSize = LoadLE32(superblock + 24);
    const u64 blocksPerGroup = LoadLE32(superblock + 32);
    const u64 group = LoadLE16(superblock + 0x5A);
    const u32 journalInode = LoadLE32(superblock + 0xE0);

    // A superblock that names a journal inode is taken as ext3.
    m_dwFileSystemType = journalInode != 0 ? FS_EXT3 : FS_EXT2;
    m_u64DtAreaSect = superblockSector;
    m_u64SuperblockSector = superblockSector;
    m_dwSuperblockCount = 1;
    // Block sizes run from 1 KiB to 64 KiB; a larger shift is a damaged superblock and gives a
    // record without size or start, which no choice will take.
    if (logBlockSize > 6) return;
    const u64 blockSize = 1024ULL << logBlockSize;
    const u64 sectorsPerBlock = blockSize / 512;
    // At most 128 sectors, from the largest allowed shift of 6, so the value fits the u8.
    m_bClstSize = static_cast<u8>(sectorsPerBlock);
    SetTotalSectors(blockSize * blocksCount / 512);

    // The superblock lies 1024 bytes into its group (2 sectors); a backup copy in a volume of
    // larger blocks starts its block instead.
    u64 back = 2;
    // A backup lies whole groups further on. With 1 KiB blocks, 8192 blocks per group and group 1,
    // back is 2 * 8192 + 2 = 16386, so a copy at sector 18434 gives start 2048.
    if (group != 0) {
        back = sectorsPerBlock * group * blocksPerGroup + 2;  // at most 2^7 * 2^16 * 2^32: no wrap
        // First data block 0 means groups count from block 0, so the backup has no 2-sector
        // offset: 4 KiB blocks, 32768 per group and group 1 give 8 * 32768 = 262144.
        if (firstDataBlock == 0) back -= 2;
    }
    if (back <= superblockSector) {
        m_u64StartSect = superblockSector - back;
    } else {
        SetTotalSectors(0);  // the partition would start before the device: not a candidate
    }
}

// The superblock bytes, both counts, the superblock's sector and the group descriptors are not
// stored; a freshly created record keeps their defaults after Load.
void CExt2SearchedPartitionInfo::Save(IRSData* data) const {
    CSearchedPartitionInfo::Save(data);
    RSWrite<u64>(data, m_u64DescriptorSector);
    RSWrite<u32>(data, m_dwSuperblockValid);
}

void CExt2SearchedPartitionInfo::Load(IRSData* data) {
    CSearchedPartitionInfo::Load(data);
    m_u64DescriptorSector = RSRead<u64>(data);
    m_dwSuperblockValid = RSRead<u32>(data);
}

// Expects one bit at a time: a mask of several bits, such as 0x003, matches no case and gives
// null.
const char* NtfsEvidenceFlagText(u32 bit) {
    switch (bit) {
    case NTFS_EVIDENCE_FIRST_BOOT: return "  From first boot record";
    case NTFS_EVIDENCE_LAST_BOOT: return "  From last boot record";
    case NTFS_EVIDENCE_MFT_PAIR: return "  From mft files pair";
    case NTFS_EVIDENCE_SINGLE_MFT: return "  From single $mft";
    case NTFS_EVIDENCE_MFT_MIRR: return "  From $mftMirr";
    case NTFS_EVIDENCE_INDEX_FOLDER: return "  From index/folder comparision";
    case NTFS_EVIDENCE_FIRST_RSTR: return "  From First RSTR";
    case NTFS_EVIDENCE_SECOND_RSTR: return "  From Second RSTR";
    case NTFS_EVIDENCE_FILES: return "  From files analysis";
    default: return nullptr;
    }
}

const char* FatEvidenceFlagText(u32 bit) {
    switch (bit) {
    case FAT_EVIDENCE_FAT12_DBR: return "From FAT12 DBR";
    case FAT_EVIDENCE_FAT16_DBR: return "From FAT16 DBR";
    case FAT_EVIDENCE_FAT32_DBR: return "From FAT32 DBR";
    case FAT_EVIDENCE_FAT32_BACKUP_DBR: return "From FAT32 Backup DBR";
    case FAT_EVIDENCE_FOLDERS: return "From folders analysis";
    case FAT_EVIDENCE_FILES: return "From files analysis";
    case FAT_EVIDENCE_FAT1: return "Found FAT1";
    case FAT_EVIDENCE_FAT2: return "Found FAT2";
    default: return nullptr;
    }
}

// The tag comes from stored data, so a caller must check for null before calling Load.
std::unique_ptr<CSearchedPartitionInfo> CreateSearchedPartitionInfo(u32 kind) {
    switch (kind) {
    case SPI_KIND_NTFS: return std::make_unique<CSearchedNTFSPartitionInfo>();
    case SPI_KIND_FAT: return std::make_unique<CFATSearchedPartitionInfo>();
    case SPI_KIND_EXT2: return std::make_unique<CExt2SearchedPartitionInfo>();
    case SPI_KIND_BASE: return std::make_unique<CSearchedPartitionInfo>();
    default: return nullptr;
    }
}
