// Times as the found-file tree keeps them: a FILETIME is the count of 100-nanosecond intervals since
// 1601-01-01 00:00, held as a plain u64. FAT and EXT2 times are local times in this form, NTFS
// times are UTC.
#pragma once

#include "platform/Types.h"

using FILETIME = u64;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;

// Converts an FAT directory-entry date and time into a FILETIME of the same wall-clock reading
// (no time-zone shift). The date packs day (bits 0-4), month (5-8) and years since 1980 (9-15);
// the time packs seconds / 2 (0-4), minutes (5-10) and hours (11-15). Answers false and leaves
// *out 0 for an impossible date or time: month outside 1..12, a day not in that month, hour over
// 23, minute over 59 or seconds over 59.
bool DosDateTimeToFileTime(u16 date, u16 time, FILETIME* out);
