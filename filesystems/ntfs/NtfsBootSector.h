// The NTFS boot sector: the validity test and the wrapper that the tree builders, the searchers and
// the volume probes read the geometry from.
#pragma once

#include "platform/Types.h"

// "NTFS    " at offset 3, compared without regard to case.
bool HasNtfsOemId(const u8* sector);

// Every test of the boot sector: OEM id, 512 bytes per sector, a power-of-two cluster of at most
// 128 sectors, zero in every field that only FAT uses and the 0x55 0xAA signature. The FILE-record
// size is not part of the test (the volume is still NTFS); readers refuse a size that
// DecodeFileRecordSize does not accept.
bool IsValidNtfsBootSector(const u8* sector);

// The size in bytes of one FILE record as the boot sector states it, or 0 when the stated size
// is not one these readers handle (below 1024 or above 4096 bytes, or not a whole number of
// sectors).
u32 DecodeFileRecordSize(const u8* sector);

class CNTFSDBR {
public:
    CNTFSDBR();

    // Copies the sector in only when IsValidNtfsBootSector accepts it.
    bool Load(const u8* sector);

    u8 GetSectorsPerCluster() const { return m_sector[13]; }
    // The whole 64-bit sector count; volumes of 2 TiB and more keep their size.
    u64 GetTotalSectors() const { return LoadLE64(m_sector + 40); }
    // The low 32 bits, for the stored layouts that keep the count in 32 bits.
    u32 GetTotalSectors32() const { return static_cast<u32>(GetTotalSectors()); }
    u64 GetMftCluster() const { return LoadLE64(m_sector + 48); }
    u64 GetMftMirrCluster() const { return LoadLE64(m_sector + 56); }
    // Bytes per FILE record, 1024..4096; 0 before a load and for a size the readers refuse.
    u32 GetFileRecordSize() const { return DecodeFileRecordSize(m_sector); }
    u64 GetVolumeSerialNumber() const { return LoadLE64(m_sector + 72); }
    const u8* GetSector() const { return m_sector; }

private:
    u8 m_sector[kSectorSize];
};
