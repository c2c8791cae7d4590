// The identity of a physical disk, kept in scan-state files to recognise the disk in a later run.
// Its stored form is a fixed 1,304-byte record:
//   0  u32 bus type            4  vendor text[260]      264  product text[260]
//   524 revision text[260]     784  serial text[260]    1044 bus type text[260]
// Texts are NUL-terminated inside their 260 bytes; the record is zeroed before it is filled.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

constexpr size_t kDiskIdentitySize = 1304;
constexpr size_t kIdentityTextSize = 260;

struct DiskIdentity {
    u32 busType = 0;
    char vendor[kIdentityTextSize] = {};
    char product[kIdentityTextSize] = {};
    char revision[kIdentityTextSize] = {};
    char serial[kIdentityTextSize] = {};
    char busTypeText[kIdentityTextSize] = {};

    // Writes the record field by field into out[kDiskIdentitySize].
    void ToBytes(u8* out) const;
    // Reads a stored record; every text is cut at its 260th byte, whatever the record holds.
    static DiskIdentity FromBytes(const u8* in);
};

// "SCSI Disk Device" ... "RAID Disk Device" for bus types 1..8; empty for any other code.
const char* BusTypeText(u32 busType);

// Normalises a text reported by a drive: leading blanks are skipped (serial numbers are often
// right-aligned in their field), then the text is cut at the second blank of its first run of two
// or more blanks, which drops the padding behind it.
std::string TrimIdentityText(std::string_view text);

// Copies text into a 260-byte field, at most 259 bytes and a NUL.
void SetIdentityText(char (&field)[kIdentityTextSize], std::string_view text);
