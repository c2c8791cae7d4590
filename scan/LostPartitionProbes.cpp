#include "scan/LostPartitionProbes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filesystems/ext2/Ext2Volume.h"
#include "filesystems/fat/FATDBR.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/VolumeLabels.h"

namespace {

// The record's count: the volume's own size, or the disk's whole size when the volume states
// none or more than the disk has.
u64 ClampedCount(u64 volumeSectors, u64 diskSectors) {
    return volumeSectors == 0 || volumeSectors > diskSectors ? diskSectors : volumeSectors;
}

void FillRecord(LostPartitionRecord* record, u64 lba, u64 count, u32 type, const char* label,
                CBasicPartitionDevice* device) {
    record->firstSector = lba;
    record->sectorCount = count;
    record->fileSystemType = type;
    std::memset(record->label, 0, sizeof record->label);
    if (label) std::memcpy(record->label, label, sizeof record->label - 1);
    record->device = device;
}

// The records of $MFT, $MFTMirr, $LogFile and $Volume, 1024 bytes each, at the start of what was
// read at sector.
bool HasSystemRecords(IStorageDevice* disk, u64 sector, u64 readBytes) {
    std::vector<u8> buffer(readBytes);
    if (!disk->ReadSectors(buffer.data(), sector, readBytes / kSectorSize)) return false;
    const u8* b = buffer.data();
    return CheckFileRecordHeader(b, 1024) && IsMftRecordBuffer(b, 1024) &&
           CheckFileRecordHeader(b + 1024, 1024) && IsMftMirrRecordBuffer(b + 1024, 1024) &&
           CheckFileRecordHeader(b + 2048, 1024) && IsLogFileRecordBuffer(b + 2048, 1024) &&
           CheckFileRecordHeader(b + 3072, 1024) && IsVolumeRecordBuffer(b + 3072, 1024);
}

// lba + cluster x sectors per cluster, or false when it does not fit in 64 bits.
bool ClusterSector(u64 lba, u64 cluster, u64 sectorsPerCluster, u64* sector) {
    u64 offset = 0;
    return !__builtin_mul_overflow(cluster, sectorsPerCluster, &offset) && !__builtin_add_overflow(lba, offset, sector);
}

}  // namespace

u64 StatedFileRecordBytes(const u8* boot) {
    const i8 n = static_cast<i8>(boot[64]);
    u64 bytes = 0;
    if (n == 0) {
        bytes = 1024;
    } else if (n < 0) {
        const int shift = -static_cast<int>(n);
        if (shift > 16) return 0;  // beyond any record, and keeps the shift inside the width
        bytes = u64{1} << shift;
    } else {
        bytes = static_cast<u64>(n) * boot[13] * LoadLE16(boot + 11);
    }
    return bytes <= kLostNtfsMaxRecordBytes ? bytes : 0;
}

int CPartitionFATSearchController::Probe(const u8* sector, u64 lba, LostPartitionRecord* record) {
    if (!m_disk || !sector || !record) return 0;
    CFATDBR dbr(sector);
    if (!dbr.IsValid()) return 0;
    // The first FAT follows the reserved sectors, whichever kind the boot sector names.
    u8 fat[kSectorSize];
    const u64 fatSector = lba + dbr.GetReservedSectorsRaw();
    if (!m_disk->ReadSectors(fat, fatSector, 1) || !IsFatStartSector(fat)) return 0;

    const u64 total = dbr.GetTotalSectors();
    char label[kLabelBufferSize] = {};
    ReadFatVolumeLabel(m_disk, lba, dbr, label);
    label[kLabelBufferSize - 1] = '\0';
    // The window keeps the size the boot sector states, even where the disk is shorter.
    auto* device = new CBasicPartitionDevice(m_disk, lba, total);
    FillRecord(record, lba, ClampedCount(total, m_disk->GetSectorCount()), dbr.GetFatType(), label, device);
    return 1;
}

int CPartitionNTFSSearchController::Probe(const u8* sector, u64 lba, LostPartitionRecord* record) {
    if (!m_disk || !sector || !record) return 0;
    CNTFSDBR dbr;
    if (!HasNtfsOemId(sector) || !dbr.Load(sector)) return 0;
    // All 64 bits of the size: volumes of 2 TiB and more keep theirs.
    const u64 total = dbr.GetTotalSectors();
    const u64 spc = dbr.GetSectorsPerCluster();

    // NTFS keeps a copy of its boot sector in the sector after the volume. When the sector that
    // many sectors back holds the same boot sector, this is that copy, not a volume's start.
    if (total != 0 && lba >= total) {
        u8 earlier[kSectorSize];
        CNTFSDBR first;
        if (m_disk->ReadSectors(earlier, lba - total, 1) && first.Load(earlier) &&
            first.GetTotalSectors() == total && first.GetVolumeSerialNumber() == dbr.GetVolumeSerialNumber() &&
            first.GetMftCluster() == dbr.GetMftCluster())
            return 0;
    }

    // Four FILE records from the $MFT, or from its mirror. The four are judged as 1024-byte
    // records whatever size the boot sector states, so at least 4096 bytes are read.
    const u64 recordBytes = StatedFileRecordBytes(sector);
    if (recordBytes == 0) return 0;
    u64 readBytes = std::max<u64>(4 * recordBytes, 4096);
    readBytes = (readBytes + kSectorSize - 1) / kSectorSize * kSectorSize;
    u64 mftSector = 0, mirrSector = 0;
    const bool mftFits = ClusterSector(lba, dbr.GetMftCluster(), spc, &mftSector);
    const bool mirrFits = ClusterSector(lba, dbr.GetMftMirrCluster(), spc, &mirrSector);
    if (!(mftFits && HasSystemRecords(m_disk, mftSector, readBytes)) &&
        !(mirrFits && HasSystemRecords(m_disk, mirrSector, readBytes)))
        return 0;

    // The label is the $VOLUME_NAME of record 3 of the $MFT.
    char label[kLabelBufferSize] = {};
    if (mftFits) {
        const u64 labelSector = mftSector + 3 * (recordBytes / kSectorSize);
        u8 volumeRecord[1024];
        if (labelSector >= mftSector && m_disk->ReadSectors(volumeRecord, labelSector, 2))
            ReadVolumeNameAttribute(volumeRecord, label);
    }
    auto* device = new CBasicPartitionDevice(m_disk, lba, total);
    FillRecord(record, lba, ClampedCount(total, m_disk->GetSectorCount()), FS_NTFS, label, device);
    return 1;
}

int CPartitionEXT2SearchController::Probe(const u8* sector, u64 lba, LostPartitionRecord* record) {
    (void)sector;
    if (!m_disk || !record) return 0;
    CExt2Volume volume(m_disk, lba);
    if (volume.GetFileSystemKind() == FS_NONE) return 0;
    char label[kLabelBufferSize] = {};
    volume.GetVolumeLabel(label, sizeof label);
    const u64 count = ClampedCount(volume.GetTotalSectors(), m_disk->GetSectorCount());
    auto* device = new CBasicPartitionDevice(m_disk, lba, count);
    FillRecord(record, lba, count, volume.GetFileSystemKind(), label, device);
    return 1;
}
