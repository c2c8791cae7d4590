// The boot-sector and directory-entry tests the volume probes and the FAT label reader need.
#pragma once

#include "filesystems/FileSystemType.h"

// The FAT kind of a boot sector (FS_FAT12, FS_FAT16, FS_FAT32) or FS_NONE.
FileSystemType DetectFatKind(const u8* sector);

// Geometry of a FAT boot sector, each field as the detected kind gives it.
struct FatGeometry {
    FileSystemType kind = FS_NONE;
    u32 sectorsPerCluster = 0;
    u32 reservedSectors = 0;
    u32 fatCount = 0;
    u32 rootEntryCount = 0;
    u32 sectorsPerFat = 0;
    u32 totalSectors = 0;
    u32 rootCluster = 0;
};
FatGeometry ReadFatGeometry(const u8* sector);

// A 32-byte directory entry is plausible as a FAT directory entry (names, dates, times and
// attributes; the cluster and size are not looked at).
bool IsPlausibleFatDirEntry(const u8* entry);
// The short name of an entry without the dot between base and extension.
void GetFatShortNameNoDot(const u8* entry, char* out /* at least 13 bytes */);

// The NTFS boot-sector test.
bool IsValidNtfsBootSector(const u8* sector);
