#include "ui/controls/DisplayFormat.h"

#include <cstdio>

QString FormatByteSize(i64 bytes) {
    char text[64];
    if (bytes < 0 || bytes <= 0x100000)
        std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(bytes) / 1024.0);
    else if (bytes <= 0x40000000)
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return QString::fromLatin1(text);
}

QString FormatSectorSize(u64 sectors) {
    // Beyond 2^54 sectors the byte count no longer fits a signed 64-bit count; such a count is
    // shown through floating point so it still reads as huge rather than negative.
    if (sectors > (static_cast<u64>(INT64_MAX) / 512)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(sectors) * 512.0 / (1024.0 * 1024.0 * 1024.0));
        return QString::fromLatin1(text);
    }
    return FormatByteSize(static_cast<i64>(sectors * 512));
}

bool FileTimeToCivil(FILETIME fileTime, CivilTime* out) {
    if (fileTime >= (1ull << 63)) return false;
    const u64 ticksPerSecond = 10000000ull;
    u64 seconds = fileTime / ticksPerSecond;
    const int millisecond = static_cast<int>((fileTime % ticksPerSecond) / 10000);
    const i64 daysSince1601 = static_cast<i64>(seconds / 86400);
    const int secondOfDay = static_cast<int>(seconds % 86400);
    // Days from 0000-03-01 (the start of a 400-year era whose leap day falls at its end) to
    // 1601-01-01 are 584694; the era arithmetic below then needs no special case for leap years.
    const i64 z = daysSince1601 + 584694;
    const i64 era = z / 146097;
    const i64 dayOfEra = z - era * 146097;
    const i64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const i64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const i64 mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const i64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out->year = static_cast<int>(year);
    out->month = month;
    out->day = day;
    out->hour = secondOfDay / 3600;
    out->minute = (secondOfDay / 60) % 60;
    out->second = secondOfDay % 60;
    out->millisecond = millisecond;
    return true;
}

QString FormatFileTime(FILETIME fileTime) {
    CivilTime t{};
    if (!FileTimeToCivil(fileTime, &t)) return QString();
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return QString::fromLatin1(text);
}
