// One row of the partition recovery's disk page: a physical disk, or a disk image the user made
// or opened there. The record is also stored in scan-state files, in a fixed 548-byte layout
// whose bytes after the device pointer differ by kind (all little-endian, unlisted bytes zero):
//   disk (kind 0):  0 kind, 4 device, 8 heads per cylinder, 12 USB flag, 16 the device again,
//                   20 row name, to the end of the record
//   image (kind 1): 0 kind, 4 device, 8 heads per cylinder of the imaged source, 12 item id,
//                   16 caption[260], 276 u64 sector count, 284 index-file path[260]
// Pointer slots are 4 bytes wide and carry no address: 1 when the device is present, 0 when not.
#pragma once

#include "storage/StorageDevice.h"

constexpr u32 kDiskDeviceRecordSize = 548;
constexpr u32 kDiskRowNameSize = kDiskDeviceRecordSize - 20;  // at most 527 characters
constexpr u32 kDiskCaptionSize = 260;
constexpr u32 kDiskPathSize = 260;

enum DiskRecordKind : u32 { kDiskRecordDisk = 0, kDiskRecordImage = 1 };

struct DiskDeviceRecord {
    u32 kind = kDiskRecordDisk;
    IStorageDevice* device = nullptr;  // owned by the record's holder
    u32 heads = 255;
    u32 usb = 0;      // disks: 1 on the USB bus
    u32 imageId = 0;  // images: the id the disk page gave the item
    char rowName[kDiskRowNameSize] = {};  // disks
    char caption[kDiskCaptionSize] = {};  // images: the name of the imaged source
    u64 imageSectors = 0;                 // images
    char imagePath[kDiskPathSize] = {};   // images: the path of the index file
};

// Writes the layout of the record's kind into out[kDiskDeviceRecordSize].
void WriteDiskDeviceRecord(const DiskDeviceRecord& record, u8* out);
// Reads a stored record by its kind; the device stays null and every text is cut at the end of
// its field, whatever the bytes hold. *devicePresent (when given) tells whether the stored
// device slot was set.
DiskDeviceRecord ReadDiskDeviceRecord(const u8* in, bool* devicePresent = nullptr);
