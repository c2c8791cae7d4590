// The probes of the lost-partition search: each looks at the sector read at a candidate position
// and at what the file system there must hold besides its boot sector, so that a stray copy of a
// boot sector is not taken for a partition.
#pragma once

#include "scan/LostPartitionSearch.h"

// A FAT12/16/32 boot sector whose first FAT follows its reserved sectors.
class CPartitionFATSearchController : public IPartitionFileSystemSearchController {
public:
    int Probe(const u8* sector, u64 lba, LostPartitionRecord* record) override;
};

// An NTFS boot sector that is not the backup copy at the end of a volume, and whose $MFT (or
// $MFTMirr) begins with the records of $MFT, $MFTMirr, $LogFile and $Volume.
class CPartitionNTFSSearchController : public IPartitionFileSystemSearchController {
public:
    int Probe(const u8* sector, u64 lba, LostPartitionRecord* record) override;
};

// An EXT2/EXT3 volume whose block 0 is at lba. Built with the others but not registered by the
// lost-partition recovery, so lost EXT2/EXT3 partitions are not reported there.
class CPartitionEXT2SearchController : public IPartitionFileSystemSearchController {
public:
    int Probe(const u8* sector, u64 lba, LostPartitionRecord* record) override;
};

// The largest FILE record the NTFS probe accepts: records are never larger than the largest
// cluster. A boot sector stating more is not taken for a volume.
constexpr u64 kLostNtfsMaxRecordBytes = 64 * 1024;
// The FILE-record size a boot sector states (the signed byte at 64: a negative n means 2^-n
// bytes, a positive n that many clusters), or 0 when it states none the probe can use.
u64 StatedFileRecordBytes(const u8* bootSector);
