/*
 * Converts a disk's identity to and from its fixed-size record and prepares the texts that go into
 * it. SetIdentityText leaves a field NUL-terminated and zero-padded; ToBytes then copies whole
 * fields, padding included, and FromBytes restores them from the same offsets.
 */
#include "storage/DiskIdentity.h"

#include <cstring>

namespace {

// The texts follow the 4-byte bus type at steps of 260; the last one ends at 1044 + 260 = 1304,
// the record's size.
constexpr size_t kVendorOffset = 4;
constexpr size_t kProductOffset = 264;
constexpr size_t kRevisionOffset = 524;
constexpr size_t kSerialOffset = 784;
constexpr size_t kBusTextOffset = 1044;

void ReadText(char (&field)[kIdentityTextSize], const u8* from) {
    std::memcpy(field, from, kIdentityTextSize);
    field[kIdentityTextSize - 1] = '\0';
}

}  // namespace

void DiskIdentity::ToBytes(u8* out) const {
    std::memset(out, 0, kDiskIdentitySize);
    StoreLE32(out, busType);
    std::memcpy(out + kVendorOffset, vendor, kIdentityTextSize);
    std::memcpy(out + kProductOffset, product, kIdentityTextSize);
    std::memcpy(out + kRevisionOffset, revision, kIdentityTextSize);
    std::memcpy(out + kSerialOffset, serial, kIdentityTextSize);
    std::memcpy(out + kBusTextOffset, busTypeText, kIdentityTextSize);
}

DiskIdentity DiskIdentity::FromBytes(const u8* in) {
    DiskIdentity id;
    id.busType = LoadLE32(in);
    ReadText(id.vendor, in + kVendorOffset);
    ReadText(id.product, in + kProductOffset);
    ReadText(id.revision, in + kRevisionOffset);
    ReadText(id.serial, in + kSerialOffset);
    ReadText(id.busTypeText, in + kBusTextOffset);
    return id;
}

const char* BusTypeText(u32 busType) {
    switch (busType) {
        case 1: return "SCSI Disk Device";
        case 2: return "ATAPI Bus";
        case 3: return "ATA Bus";
        case 4: return "1394 Disk Device";
        case 5: return "SSA Disk Device";
        case 6: return "FIBER Disk Device";
        case 7: return "USB Device";
        case 8: return "RAID Disk Device";
        default: return "";
    }
}

std::string TrimIdentityText(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    text.remove_prefix(start);
    size_t run = text.find("  ");
    // One blank of the run is kept: "  AB12   " becomes "AB12   " and then "AB12 ". Single blanks,
    // between words or at the end, stay as they are.
    if (run != std::string_view::npos) text = text.substr(0, run + 1);
    return std::string(text);
}

void SetIdentityText(char (&field)[kIdentityTextSize], std::string_view text) {
    // Clearing first supplies the NUL and the padding, so text must not point into field.
    std::memset(field, 0, kIdentityTextSize);
    size_t n = text.size() < kIdentityTextSize - 1 ? text.size() : kIdentityTextSize - 1;
    std::memcpy(field, text.data(), n);
}
