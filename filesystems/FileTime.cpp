/*
 * Turns a packed FAT date and time into a FILETIME by checking the fields, counting whole days
 * since 1601 and adding the seconds of the day.
 */
#include "filesystems/FileTime.h"

namespace {

bool IsLeapYear(u32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

u32 DaysInMonth(u32 year, u32 month) {
    static const u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
u64 DaysSince1601(u32 year, u32 month, u32 day) {
    u64 y = year - 1601;
    // y counts completed years, so only leap days before this year are added: for 1980, y is 379
    // and 94 - 3 + 0 gives 91.
    u64 days = y * 365 + y / 4 - y / 100 + y / 400;
    for (u32 m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + (day - 1);
}

}  // namespace

bool DosDateTimeToFileTime(u16 date, u16 time, FILETIME* out) {
    if (out == nullptr) return false;
    *out = 0;
    u32 day = date & 0x1F;
    u32 month = (date >> 5) & 0x0F;
    u32 year = 1980 + (date >> 9);
    u32 seconds = (time & 0x1F) * 2;
    u32 minutes = (time >> 5) & 0x3F;
    u32 hours = time >> 11;
    if (month < 1 || month > 12) return false;
    // Needs the month check above first, because DaysInMonth indexes its table with month - 1.
    if (day < 1 || day > DaysInMonth(year, month)) return false;
    if (hours > 23 || minutes > 59 || seconds > 59) return false;
    u64 secs = DaysSince1601(year, month, day) * 86400ull + hours * 3600ull + minutes * 60ull + seconds;
    *out = secs * 10000000ull;
    return true;
}
