// Images for complete recovery and partition recovery, made at test time with Debian's tools: a
// memory card formatted again over its photos, cards of several small FAT volumes, and the
// lost-partition disk (a FAT32 and an NTFS partition whose table is then wiped) with live and
// deleted files put in before the wipe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tests/support/FatTestImage.h"

// Path on a volume -> bytes.
using FileSet = std::map<std::string, std::vector<u8>>;

// A 40 MiB FAT32 card "OLDCARD" with photos in folders, then formatted again as "NEWCARD" with
// fewer reserved sectors, so the old data area lies elsewhere. False when a tool failed.
bool MakeReformattedCard(const FatTempDir& dir, std::string* image, FileSet* photos);

// count FAT12 volumes of 2 MiB each laid one after another, each holding one photo. False when a
// tool failed.
bool MakeCardOfSmallVolumes(const FatTempDir& dir, int count, std::string* image);

// The lost-partition disk: nine cylinders of 255 x 63 sectors, FAT32 "LOSTFAT" at sector 63 and
// NTFS "LOSTNTFS" at the start of cylinder 6.
constexpr u64 kLostDiskSectors = 9 * 16065;
constexpr u64 kLostFatStart = 63;
constexpr u64 kLostFatSectors = 80256;
constexpr u64 kLostNtfsStart = 6 * 16065;
constexpr u64 kLostNtfsPartitionSectors = 2 * 16065;

enum class LostTable { kWiped, kFatStillListed, kIntact };

struct LostDiskFixture {
    std::string image;
    // By the partition's first sector: the files that stayed and those that were deleted.
    std::map<u64, FileSet> live;
    std::map<u64, FileSet> deleted;
};

// Builds the disk; false (the caller skips) when a tool is missing or the NTFS volume cannot be
// mounted here. withNtfs false leaves cylinder 6 onward blank.
bool MakeLostDisk(const FatTempDir& dir, LostTable table, LostDiskFixture* fixture, bool withNtfs = true);
