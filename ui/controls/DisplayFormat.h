// How sizes, times and file-system kinds are written in the windows.
#pragma once

#include <QString>

#include "platform/Types.h"

// "%.2f KB" up to 1 MiB (and for negative counts), "%.2f MB" up to 1 GiB, "%.2f GB" above.
QString FormatByteSize(i64 bytes);
// A count of 512-byte sectors as a size. The count is 64 bits wide, so disks of 2 TiB and more
// show their real size.
QString FormatSectorSize(u64 sectors);
// "year-month-day hour:minute:second" without leading zeros, of the FILETIME as it is (no time
// zone applied). A time the calendar conversion refuses (2^63 or more, as a damaged disk may
// hold) gives an empty text.
QString FormatFileTime(u64 fileTime);
// The name of a file-system kind: FAT12, FAT16, FAT32, NTFS, EXT2, EXT3, RAW, Unknown; any other
// value gives an empty text.
QString FileSystemTypeName(u32 kind);

// The calendar fields of a FILETIME (UTC, proleptic Gregorian); false for values of 2^63 or more.
struct CivilTime {
    int year, month, day, hour, minute, second, millisecond;
};
bool FileTimeToCivil(u64 fileTime, CivilTime* out);
