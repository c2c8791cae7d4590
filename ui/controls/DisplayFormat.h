// How sizes, times and file-system kinds are written in the windows.
#pragma once

#include <QString>

#include "app/controllers/FoundPartitionRows.h"
#include "filesystems/FileTime.h"
#include "platform/Types.h"

// "%.2f KB" up to 1 MiB (and for negative counts), "%.2f MB" up to 1 GiB, "%.2f GB" above.
QString FormatByteSize(i64 bytes);
// A count of 512-byte sectors as a size. The count is 64 bits wide, so disks of 2 TiB and more
// show their real size.
QString FormatSectorSize(u64 sectors);
// "year-month-day hour:minute:second" without leading zeros, of the FILETIME as it is (no time
// zone applied). A time the calendar conversion refuses (2^63 or more, as a damaged disk may
// hold) gives an empty text.
QString FormatFileTime(FILETIME fileTime);
// FileSystemTypeName, the name of a file-system kind as the windows show it (FAT12, FAT16, FAT32,
// NTFS, EXT2, EXT3, RAW, Unknown, "" for any other value), lives with the found-partition rows
// that the controllers build; the windows use that one.

// The calendar fields of a FILETIME (UTC, proleptic Gregorian); false for values of 2^63 or more.
struct CivilTime {
    int year, month, day, hour, minute, second, millisecond;
};
bool FileTimeToCivil(FILETIME fileTime, CivilTime* out);
