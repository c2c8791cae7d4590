/*
 * Turns volume and image records into their fixed byte layout and back, finds a record by drive
 * letter and tests whether two records share disk sectors. Writer and reader use one offset table,
 * and the kind, stored first, decides how the bytes behind the device slot are read. Disk pointers
 * do not survive the trip: the reader only reports which extent slots had one. The overlap test
 * counts extents by those pointers, so a record fresh from the reader overlaps nothing until its
 * disks are filled in.
 */
#include "discovery/PartitionDeviceRecord.h"

namespace {
constexpr u32 kOffKind = 0;
constexpr u32 kOffDevice = 4;
constexpr u32 kOffDynamic = 8;
constexpr u32 kOffType = 12;
constexpr u32 kOffLetter = 16;
constexpr u32 kOffLabel = 17;
constexpr u32 kOffFloppy = 117;
constexpr u32 kOffUsb = 121;
constexpr u32 kOffExtents = 125;
constexpr u32 kExtentSize = 20;
constexpr u32 kOffText = 765;
// The offsets are packed without alignment, so a changed array size would shift the fields behind
// it. These checks stop the build instead: 125 + 32 * 20 = 765, and 765 + 512 = 1277.
static_assert(kOffExtents + kMaxMemberExtents * kExtentSize == kOffText);
static_assert(kOffText + kRecordTextSize == kPartitionDeviceRecordSize);

// The image layout: the bytes after the device pointer are the device page's own.
constexpr u32 kOffImageId = 8;
constexpr u32 kOffImageCaption = 12;
constexpr u32 kOffImageSectors = 272;
constexpr u32 kOffImagePath = 280;
static_assert(kOffImageCaption + kRecordCaptionSize == kOffImageSectors);
static_assert(kOffImagePath + kRecordPathSize <= kPartitionDeviceRecordSize);

// A text field of the stored layout: at most size - 1 bytes and a terminator.
void StoreText(u8* out, const char* text, u32 size) {
    // strnlen bounds the read as well as the copy, so a text that fills its field without a
    // terminator is cut, not overrun.
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}
void LoadText(char* out, const u8* in, u32 size) {
    std::memcpy(out, in, size);
    out[size - 1] = 0;
}

// The number of leading extents that have a disk.
u32 UsedExtents(const PartitionDeviceRecord& r) {
    // Counting stops at the first slot without a disk: with disks in slots 0, 1 and 3 the answer
    // is 2.
    u32 n = 0;
    while (n < kMaxMemberExtents && r.extents[n].disk) ++n;
    return n;
}
}  // namespace

void WritePartitionDeviceRecord(const PartitionDeviceRecord& r, u8* out) {
    // Clearing first gives the skipped extents, the bytes behind short texts and the tail of an
    // image record their zeros.
    std::memset(out, 0, kPartitionDeviceRecordSize);
    StoreLE32(out + kOffKind, r.kind);
    StoreLE32(out + kOffDevice, r.device ? 1u : 0u);
    if (r.kind == kRecordImage) {
        StoreLE32(out + kOffImageId, r.imageId);
        StoreText(out + kOffImageCaption, r.caption, kRecordCaptionSize);
        StoreLE64(out + kOffImageSectors, r.imageSectors);
        StoreText(out + kOffImagePath, r.imagePath, kRecordPathSize);
        // The two layouts share offsets (the image id sits where a volume has its dynamic flag),
        // so an image must leave before the volume fields are written.
        return;
    }
    StoreLE32(out + kOffDynamic, r.dynamic);
    StoreLE32(out + kOffType, r.fileSystemType);
    out[kOffLetter] = static_cast<u8>(r.driveLetter);
    std::memcpy(out + kOffLabel, r.label, kRecordLabelSize);
    out[kOffLabel + kRecordLabelSize - 1] = 0;
    StoreLE32(out + kOffFloppy, r.floppy);
    StoreLE32(out + kOffUsb, r.usb);
    for (u32 i = 0; i < kMaxMemberExtents; ++i) {
        const RecordExtent& e = r.extents[i];
        u8* p = out + kOffExtents + i * kExtentSize;
        // An extent without a disk but with a range is still written, with disk flag 0.
        if (!e.disk && e.firstSector == 0 && e.sectorCount == 0) continue;  // unused slots stay zero
        StoreLE64(p, e.firstSector);
        StoreLE64(p + 8, e.sectorCount);
        StoreLE32(p + 16, e.disk ? 1u : 0u);
    }
    std::memcpy(out + kOffText, r.text, kRecordTextSize);
    out[kOffText + kRecordTextSize - 1] = 0;
}

PartitionDeviceRecord ReadPartitionDeviceRecord(const u8* in, bool* diskSlotsSet) {
    PartitionDeviceRecord r;
    r.kind = LoadLE32(in + kOffKind);
    if (r.kind == kRecordImage) {
        r.imageId = LoadLE32(in + kOffImageId);
        LoadText(r.caption, in + kOffImageCaption, kRecordCaptionSize);
        r.imageSectors = LoadLE64(in + kOffImageSectors);
        LoadText(r.imagePath, in + kOffImagePath, kRecordPathSize);
        return r;
    }
    r.dynamic = LoadLE32(in + kOffDynamic);
    r.fileSystemType = LoadLE32(in + kOffType);
    r.driveLetter = static_cast<char>(in[kOffLetter]);
    std::memcpy(r.label, in + kOffLabel, kRecordLabelSize);
    r.label[kRecordLabelSize - 1] = 0;
    r.floppy = LoadLE32(in + kOffFloppy);
    r.usb = LoadLE32(in + kOffUsb);
    for (u32 i = 0; i < kMaxMemberExtents; ++i) {
        const u8* p = in + kOffExtents + i * kExtentSize;
        r.extents[i].firstSector = LoadLE64(p);
        r.extents[i].sectorCount = LoadLE64(p + 8);
        // Needs room for kMaxMemberExtents flags. An image record returned earlier, leaving the
        // caller's array untouched.
        if (diskSlotsSet) diskSlotsSet[i] = LoadLE32(p + 16) != 0;
    }
    std::memcpy(r.text, in + kOffText, kRecordTextSize);
    r.text[kRecordTextSize - 1] = 0;
    return r;
}

PartitionDeviceRecord* FindPartitionDeviceRecord(char letter, PartitionDeviceList& list) {
    for (PartitionDeviceRecord& r : list) {
        // Letter 0 finds the first record without a letter. The pointer goes into the vector, so
        // it dies when the list grows.
        if (r.driveLetter == letter) return &r;
    }
    return nullptr;
}

BOOL DoPartitionDevicesOverlap(const PartitionDeviceRecord& a, const PartitionDeviceRecord& b) {
    const u32 na = UsedExtents(a);
    const u32 nb = UsedExtents(b);
    for (u32 i = 0; i < na; ++i) {
        const RecordExtent& x = a.extents[i];
        for (u32 j = 0; j < nb; ++j) {
            const RecordExtent& y = b.extents[j];
            // Disks are compared by number, not by pointer. Two extents still at the default -1
            // count as one disk, so the numbers must be set before this test.
            if (x.diskNumber != y.diskNumber) continue;
            // [first, first + count) ranges, compared without forming sums that could wrap.
            const bool xBeforeY = y.firstSector >= x.firstSector && y.firstSector - x.firstSector >= x.sectorCount;
            // The order test comes first so the unsigned difference cannot wrap. For x = 100 + 50
            // sectors, y at 150 only touches (50 >= 50), while y at 149 overlaps (49 < 50).
            const bool yBeforeX = x.firstSector >= y.firstSector && x.firstSector - y.firstSector >= y.sectorCount;
            if (!xBeforeY && !yBeforeX) return TRUE;
        }
    }
    return FALSE;
}
