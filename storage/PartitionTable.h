// Partition tables read straight from a disk's sectors: the MBR with its chain of extended boot
// records, and the GPT entry array. Nothing here trusts the disk: every walk is iterative, every
// extended record is visited at most once, and entries that cannot describe a part of the device
// (starting at or past its end, or ending before they start) are dropped here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "storage/StorageDevice.h"

// One partition as a table describes it, in sectors of the device the table lies on.
struct PartitionSpan {
    u64 start = 0;
    u64 count = 0;
};

// Partition type bytes with a meaning for the walk.
constexpr u8 kMbrTypeExtendedChs = 0x05;
constexpr u8 kMbrTypeExtendedLba = 0x0F;
constexpr u8 kMbrTypeDynamicDisk = 0x42;
constexpr u8 kMbrTypeGptProtective = 0xEE;

// The longest extended chain followed. Real chains hold one record per logical partition; a
// few hundred is far beyond any partitioning tool, and the cap keeps a crafted chain cheap.
constexpr u32 kMaxExtendedRecords = 1024;

// GPT: the entry array is read from a fixed place, sector 2, as 128 entries of 128 bytes.
constexpr u64 kGptEntrySector = 2;
constexpr u32 kGptEntryCount = 128;
constexpr u32 kGptEntrySize = 128;
constexpr u32 kGptEntrySectors = kGptEntryCount * kGptEntrySize / kSectorSize;

// A sector ends with the 0x55 0xAA signature.
bool HasBootSignature(const u8* sector);
// Any of the four entries of sector 0 has the dynamic-disk type 0x42.
bool IsDynamicDiskMbr(const u8* sector0);
// Sector 0 is a protective MBR: signature, and the first entry has type 0xEE.
bool IsGptProtectiveMbr(const u8* sector0);
// A sector may hold a partition table: signature, and every entry's boot indicator is 0x00 or 0x80.
bool IsValidPartitionSector(const u8* sector);

// The type GUID of a GPT entry as upper-case text, "%08X-%04X-%04X-" then the last eight bytes
// as hex pairs with a dash after the second: "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7".
std::string FormatGuidText(const u8* guid16);
// The name of a recognised GPT partition type, or null when the type is not in the table.
const char* FindGptTypeName(const std::string& guidText);

// The entries of a GPT entry array (kGptEntrySectors sectors) whose type is recognised, in entry
// order, entry 0 included. deviceSectors bounds them: an entry that starts at or past the end,
// or whose last sector precedes its first, is dropped.
std::vector<PartitionSpan> ParseGptEntries(const u8* entries, u64 deviceSectors);
// Reads the entry array from the device and parses it; a failed read gives nothing.
std::vector<PartitionSpan> ReadGptPartitions(IStorageDevice& device, u64 deviceSectors);

// Walks the MBR at sector 0 and every extended boot record it leads to, depth first in table
// order, and hands each data partition to `add` (type 0x42 entries are skipped). In an extended
// record, an entry whose start (record sector + first sector) is already listed (`isListed`)
// ends that record's walk: this is how damaged chains that loop back are cut. A record that was
// already walked is not walked again, and at most kMaxExtendedRecords records are read.
void WalkMbrPartitions(IStorageDevice& device, u64 deviceSectors,
                       const std::function<bool(u64 start)>& isListed,
                       const std::function<void(const PartitionSpan&)>& add);
