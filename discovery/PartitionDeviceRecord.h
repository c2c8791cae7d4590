// One volume the user may choose: the device to read it through, its file system, drive letter,
// label and the disk extents it occupies. Records are stored in scan-state files in a fixed
// 1,277-byte layout (WritePartitionDeviceRecord); in memory they also keep the Linux name of the
// volume (its mount point, else its device node) for display.
#pragma once

#include <string>
#include <vector>

#include "storage/StorageDevice.h"

constexpr u32 kPartitionDeviceRecordSize = 1277;
constexpr u32 kMaxMemberExtents = 32;
constexpr u32 kRecordLabelSize = 100;
constexpr u32 kRecordTextSize = 512;

enum PartitionRecordKind : u32 { kRecordVolume = 0, kRecordImage = 1 };

struct MemberExtent {
    u64 firstSector = 0;
    u64 sectorCount = 0;
    IStorageDevice* disk = nullptr;  // the disk (or disk image) the extent lies on; null: slot unused
    i32 diskNumber = -1;             // the disk's number in the disk list, for overlap tests
};

struct PartitionDeviceRecord {
    u32 kind = kRecordVolume;
    IStorageDevice* device = nullptr;  // owned by the list's owner
    u32 dynamic = 0;
    u32 fileSystemType = 7;
    char driveLetter = 0;
    char label[kRecordLabelSize] = {};
    u32 floppy = 0;
    u32 usb = 0;
    MemberExtent extents[kMaxMemberExtents];
    char text[kRecordTextSize] = {};
    // Not part of the stored layout: where the volume shows on this machine.
    std::string linuxName;
};

using PartitionDeviceList = std::vector<PartitionDeviceRecord>;

// Writes the 1,277-byte layout field by field. Pointer slots are 4 bytes wide in the layout and
// carry no address: 1 when the device or disk is present, 0 when not.
void WritePartitionDeviceRecord(const PartitionDeviceRecord& record, u8* out);
// Reads the layout back; the pointers stay null, a present disk slot keeps its extent.
PartitionDeviceRecord ReadPartitionDeviceRecord(const u8* in, bool* diskSlotsSet = nullptr);

// The first record with that drive letter, or null.
PartitionDeviceRecord* FindPartitionDeviceRecord(char letter, PartitionDeviceList& list);
// A member extent of a and one of b lie on the same disk and their sector ranges intersect.
BOOL DoPartitionDevicesOverlap(const PartitionDeviceRecord& a, const PartitionDeviceRecord& b);
