// A partition that a file-system searcher believes it has found: where it lies, its cluster
// geometry, the evidence for it and its score. Records are saved into scan states field by field.
#pragma once

#include <memory>
#include <vector>

#include "storage/FileSystemType.h"
#include "platform/Types.h"
#include "state/RSData.h"

// Tags written before each record in a scan state; a loader creates the tagged class.
enum SearchedPartitionKind : u32 {
    SPI_KIND_NTFS = 0,
    SPI_KIND_FAT = 1,
    SPI_KIND_EXT2 = 2,
    SPI_KIND_BASE = 3,
};

class CSearchedPartitionInfo {
public:
    CSearchedPartitionInfo() = default;
    virtual ~CSearchedPartitionInfo() = default;
    virtual u32 GetKind() const { return SPI_KIND_BASE; }
    // Write or read the fields in their stored order; a short stream throws IRSException.
    virtual void Save(IRSData* data) const;
    virtual void Load(IRSData* data);

    // The size in sectors. The stored field holds 32 bits; SetTotalSectors keeps a size of 2^32
    // sectors or more whole in memory and saturates the stored field at 0xFFFFFFFF, where keeping
    // the low 32 bits would describe a small, wrong partition.
    u64 GetTotalSectors() const;
    void SetTotalSectors(u64 sectors);

    u32 m_dwFileSystemType = FS_NONE;
    u8 m_bClstSize = 0;
    u64 m_u64DtAreaSect = 0;
    u64 m_u64StartSect = 0;
    u64 m_u64MFiles = 0;
    u64 m_u64MFolders = 0;
    u32 m_dwReserved = 0;
    u32 m_dwTotalSect = 0;
    u64 m_u64Confidence = 1;
    double m_dSuggestion = 0.0;
    u32 m_dwChosen = 0;

protected:
    u64 m_u64TotalSect = 0;
};

// Evidence bits of an NTFS candidate.
enum NtfsEvidenceFlags : u32 {
    NTFS_EVIDENCE_FIRST_BOOT = 0x001,
    NTFS_EVIDENCE_LAST_BOOT = 0x002,
    NTFS_EVIDENCE_MFT_PAIR = 0x004,
    NTFS_EVIDENCE_SINGLE_MFT = 0x008,
    NTFS_EVIDENCE_MFT_MIRR = 0x010,
    NTFS_EVIDENCE_INDEX_FOLDER = 0x020,
    NTFS_EVIDENCE_FIRST_RSTR = 0x040,
    NTFS_EVIDENCE_SECOND_RSTR = 0x080,
    NTFS_EVIDENCE_FILES = 0x100,
};

class CSearchedNTFSPartitionInfo : public CSearchedPartitionInfo {
public:
    u32 GetKind() const override { return SPI_KIND_NTFS; }
    void Save(IRSData* data) const override;
    void Load(IRSData* data) override;

    void SetEvidenceFlags(u32 flags) { m_dwEvidenceFlags = flags; }
    void AddEvidenceFlags(u32 flags) { m_dwEvidenceFlags |= flags; }
    u32 GetEvidenceFlags() const { return m_dwEvidenceFlags; }
    u64 GetVolumeSerial() const { return m_u64VolumeSerial; }
    void SetVolumeSerial(u64 serial) { m_u64VolumeSerial = serial; }

    static constexpr u64 kNotFound = ~0ULL;  // an item of evidence that was never seen

    u64 m_u64VolumeSerial = 0;
    u32 m_dwSectorsPerFileRecord = 2;
    u32 m_dwEvidenceFlags = 0;
    u32 m_bUseMft = 0;
    u32 m_bMftFilesOnly = 0;
    u64 m_u64TotalClusters = kNotFound;
    u64 m_u64LogFileMatch = kNotFound;
    u64 m_u64AttrDefMatch = kNotFound;
    u64 m_u64UpcaseMatch = kNotFound;
    u64 m_u64MFTSector = kNotFound;
    u64 m_u64LogFileSector = kNotFound;
    u64 m_u64AttrDefSector = kNotFound;
    u64 m_u64UpcaseSector = kNotFound;
    u64 m_u64SectorsFromSystemFiles = kNotFound;
};

// Evidence bits of a FAT candidate. 0x080 and 0x200 carry no text: a FAT copy was found while
// the option to use it was on, which tells the tree builder which copy to load.
enum FatEvidenceFlags : u32 {
    FAT_EVIDENCE_FAT12_DBR = 0x001,
    FAT_EVIDENCE_FAT16_DBR = 0x002,
    FAT_EVIDENCE_FAT32_DBR = 0x004,
    FAT_EVIDENCE_FAT32_BACKUP_DBR = 0x008,
    FAT_EVIDENCE_FOLDERS = 0x010,
    FAT_EVIDENCE_FILES = 0x020,
    FAT_EVIDENCE_FAT1 = 0x040,
    FAT_EVIDENCE_USE_FAT1 = 0x080,
    FAT_EVIDENCE_FAT2 = 0x100,
    FAT_EVIDENCE_USE_FAT2 = 0x200,
};

class CFATSearchedPartitionInfo : public CSearchedPartitionInfo {
public:
    u32 GetKind() const override { return SPI_KIND_FAT; }
    void Save(IRSData* data) const override;
    void Load(IRSData* data) override;

    u16 m_wReservedSectors = 0;
    u32 m_dwSectorsPerFat = 0;
    u32 m_dwClusterCount = 0;
    u32 m_dwRoot = 0;  // FAT32: root cluster; FAT12/16: root directory size in sectors
    u32 m_dwEvidenceFlags = 0;
};

class CExt2SearchedPartitionInfo : public CSearchedPartitionInfo {
public:
    static constexpr u32 kSuperblockSize = 1024;

    // An empty record, as a loader creates it.
    CExt2SearchedPartitionInfo();
    // A record for the superblock (1024 bytes) found at device sector superblockSector.
    CExt2SearchedPartitionInfo(const u8* superblock, u64 superblockSector);

    u32 GetKind() const override { return SPI_KIND_EXT2; }
    void Save(IRSData* data) const override;
    void Load(IRSData* data) override;

    u8 m_Superblock[kSuperblockSize] = {};
    u32 m_dwSuperblockCount = 0;
    u32 m_dwDescriptorCount = 0;
    u64 m_u64DescriptorSector = 0;
    u64 m_u64SuperblockSector = 0;
    u32 m_dwSuperblockValid = 0;
    std::vector<u8> m_pGroupDescriptors;  // 32 bytes per group; empty when none was read
};

// The texts of the properties list for each evidence bit, in bit order; null for a bit
// without text.
const char* NtfsEvidenceFlagText(u32 bit);
const char* FatEvidenceFlagText(u32 bit);

// An empty record of the class a stored tag names; null for an unknown tag.
std::unique_ptr<CSearchedPartitionInfo> CreateSearchedPartitionInfo(u32 kind);
