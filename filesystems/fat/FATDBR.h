// The FAT boot sector (the "DOS boot record") and the quick tests that tell whether a sector may
// be one, or may be the first sector of a FAT.
#pragma once

#include "storage/FileSystemType.h"
#include "platform/Types.h"

// Byte 0 (the jump instruction) is non-zero and the sector ends with 0x55 0xAA.
int IsBootSectorCandidate(const u8* sector);

// The sector starts like a FAT: the FAT32, FAT16 or FAT12 media pattern, tested in that order.
int IsFatStartSector(const u8* sector);

// A cluster number that may address data: 2 .. 0x0FFFFFEF.
int IsValidClusterNumber(u64 n);

// A wrapper over a 512-byte boot sector that it borrows and never copies. Attach decides the FAT
// kind from the type text and the geometry fields; the getters answer 0 for a sector that is not
// a FAT boot sector unless they say otherwise.
class CFATDBR {
public:
    CFATDBR() = default;
    explicit CFATDBR(const u8* sector) { Attach(sector); }

    void Attach(const u8* sector);
    u32 GetFatType() const { return m_type; }
    bool IsValid() const { return m_type != FS_NONE; }

    u32 GetSectorsPerCluster() const;
    u32 GetReservedSectors() const;
    u32 GetReservedSectorsRaw() const;  // whatever the kind
    u32 GetFatCount() const;
    u32 GetRootEntryCount() const;      // whatever the kind
    u32 GetSectorsPerFat() const;
    u32 GetTotalSectors() const;
    u32 GetRootCluster() const;

private:
    const u8* m_sector = nullptr;
    u32 m_type = FS_NONE;
};
