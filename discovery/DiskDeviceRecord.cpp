/*
 * Converts a disk-page row to and from its fixed little-endian bytes. Writer and reader branch on
 * the kind in the first field, because offsets 12 and 16 mean different things for disks and
 * images; both must change together or stored states no longer load.
 */
#include "discovery/DiskDeviceRecord.h"

namespace {

constexpr u32 kOffKind = 0;
constexpr u32 kOffDevice = 4;
constexpr u32 kOffHeads = 8;
constexpr u32 kOffUsb = 12;      // disks
constexpr u32 kOffImageId = 12;  // images
constexpr u32 kOffDiskAgain = 16;
constexpr u32 kOffRowName = 20;
constexpr u32 kOffCaption = 16;
constexpr u32 kOffSectors = 276;
constexpr u32 kOffPath = 284;
// The disk row name ends exactly at 548 (20 + 528). An image path ends at 544 (284 + 260), so its
// last four bytes stay zero.
static_assert(kOffRowName + kDiskRowNameSize == kDiskDeviceRecordSize);
static_assert(kOffCaption + kDiskCaptionSize == kOffSectors);
static_assert(kOffPath + kDiskPathSize <= kDiskDeviceRecordSize);

void StoreText(u8* out, const char* text, u32 size) {
    // Looks at no more than size - 1 characters, which leaves room for the null. Bytes after it
    // rely on the caller having cleared the record.
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

void LoadText(char* out, const u8* in, u32 size) {
    std::memcpy(out, in, size);
    // Stored bytes may lack a null, so the last one is forced.
    out[size - 1] = 0;
}

}  // namespace

void WriteDiskDeviceRecord(const DiskDeviceRecord& r, u8* out) {
    std::memset(out, 0, kDiskDeviceRecordSize);
    StoreLE32(out + kOffKind, r.kind);
    StoreLE32(out + kOffDevice, r.device ? 1u : 0u);
    StoreLE32(out + kOffHeads, r.heads);
    if (r.kind == kDiskRecordImage) {
        StoreLE32(out + kOffImageId, r.imageId);
        StoreText(out + kOffCaption, r.caption, kDiskCaptionSize);
        StoreLE64(out + kOffSectors, r.imageSectors);
        StoreText(out + kOffPath, r.imagePath, kDiskPathSize);
        return;
    }
    StoreLE32(out + kOffUsb, r.usb);
    // The disk is kept a second time: saved states compare disks by it.
    StoreLE32(out + kOffDiskAgain, r.device ? 1u : 0u);
    StoreText(out + kOffRowName, r.rowName, kDiskRowNameSize);
}

DiskDeviceRecord ReadDiskDeviceRecord(const u8* in, bool* devicePresent) {
    DiskDeviceRecord r;
    r.kind = LoadLE32(in + kOffKind);
    if (devicePresent) *devicePresent = LoadLE32(in + kOffDevice) != 0;
    r.heads = LoadLE32(in + kOffHeads);
    if (r.kind == kDiskRecordImage) {
        r.imageId = LoadLE32(in + kOffImageId);
        LoadText(r.caption, in + kOffCaption, kDiskCaptionSize);
        r.imageSectors = LoadLE64(in + kOffSectors);
        LoadText(r.imagePath, in + kOffPath, kDiskPathSize);
        return r;
    }
    r.usb = LoadLE32(in + kOffUsb);
    LoadText(r.rowName, in + kOffRowName, kDiskRowNameSize);
    return r;
}
