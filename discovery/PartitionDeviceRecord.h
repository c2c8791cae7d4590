// One volume the user may choose: the device to read it through, its file system, drive letter,
// label and the disk extents it occupies; or one disk image the user opened on the complete
// recovery's device page. Records are stored in scan-state files in a fixed 1,277-byte layout
// (WritePartitionDeviceRecord) that differs by kind:
//   volume (kind 0): 0 kind, 4 device, 8 dynamic flag, 12 file-system type, 16 drive letter,
//                    17 label[100], 117 floppy flag, 121 USB flag, 125 32 extents of 20 bytes
//                    (u64 first sector, u64 count, disk), 765 text[512]
//   image (kind 1):  0 kind, 4 device, 8 item id, 12 caption[260], 272 u64 sector count,
//                    280 index-file path[260], the rest zero
// In memory a volume also keeps its Linux name (its mount point, else its device node) for
// display.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "storage/StorageDevice.h"

constexpr u32 kPartitionDeviceRecordSize = 1277;
constexpr u32 kMaxMemberExtents = 32;
constexpr u32 kRecordLabelSize = 100;
constexpr u32 kRecordTextSize = 512;
constexpr u32 kRecordCaptionSize = 260;
constexpr u32 kRecordPathSize = 260;

enum PartitionRecordKind : u32 { kRecordVolume = 0, kRecordImage = 1 };

struct RecordExtent {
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
    RecordExtent extents[kMaxMemberExtents];
    char text[kRecordTextSize] = {};
    // Image items only: the id the device page gave the item, the caption it shows (the name of
    // the imaged source), the image's sector count and the path of its index file.
    u32 imageId = 0;
    char caption[kRecordCaptionSize] = {};
    u64 imageSectors = 0;
    char imagePath[kRecordPathSize] = {};
    // Not part of the stored layout: where the volume shows on this machine.
    std::string linuxName;
};

// Copies text into a fixed field, cut to leave room for the terminator.
template <size_t N>
void SetRecordText(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

using PartitionDeviceList = std::vector<PartitionDeviceRecord>;

// Writes the 1,277-byte layout of the record's kind field by field. Pointer slots are 4 bytes
// wide in the layout and carry no address: 1 when the device or disk is present, 0 when not.
void WritePartitionDeviceRecord(const PartitionDeviceRecord& record, u8* out);
// Reads the layout back by its kind; the pointers stay null, a present disk slot keeps its
// extent. Texts are cut at the end of their fields, whatever the bytes hold.
PartitionDeviceRecord ReadPartitionDeviceRecord(const u8* in, bool* diskSlotsSet = nullptr);

// The first record with that drive letter, or null.
PartitionDeviceRecord* FindPartitionDeviceRecord(char letter, PartitionDeviceList& list);
// A member extent of a and one of b lie on the same disk and their sector ranges intersect.
BOOL DoPartitionDevicesOverlap(const PartitionDeviceRecord& a, const PartitionDeviceRecord& b);
