/*
 * Reads names out of raw 32-byte directory entries and judges whether such bytes can be an entry
 * at all. Both name readers produce UTF-8 through AppendUtf8, short names by way of the code page
 * table and long-name pieces from their UTF-16 units. IsPlausible runs its tests from attributes
 * to cluster and size, dates, times and finally the name, and stops at the first that decides. The
 * entry is borrowed and read without a null check, so a valid one has to be attached first.
 */
#include "filesystems/fat/FATDirEntry.h"

#include <cstring>

#include "filesystems/fat/FatEntryChecks.h"

namespace {

// The upper half of code page 437, the OEM code page short names are written in.
const u16 kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Does no range check: callers pass table values, single units that are not surrogates, or code
// points joined from a full pair.
void AppendUtf8(std::string& out, u32 cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendOem(std::string& out, u8 c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        AppendUtf8(out, kCp437High[c - 0x80]);
    }
}

// The day is in bits 0-4 and the month in bits 5-8: 0x5A21 gives day 1, month 1. A zero date
// counts as not set and passes. The year is not looked at, and the day is not matched to the
// month, so 31 February passes too.
bool DateOk(u16 date) {
    if (date == 0) return true;
    u32 day = date & 0x1F, month = (date >> 5) & 0x0F;
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Seconds are stored in steps of two, so the largest valid value, 29, stands for 58 seconds.
// Midnight is 0 and passes at once.
bool TimeOk(u16 time) {
    if (time == 0) return true;
    return (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

}  // namespace

// Only trailing blanks are cut, so blanks inside a name stay. "README  TXT" gives "README.TXT", or
// "READMETXT" with noDot; without an extension no dot is added either way.
std::string CFATDirEntry::GetShortName(bool noDot) const {
    int baseLen = 8, extLen = 3;
    while (baseLen > 0 && m_entry[baseLen - 1] == ' ') --baseLen;
    while (extLen > 0 && m_entry[8 + extLen - 1] == ' ') --extLen;
    std::string name;
    for (int i = 0; i < baseLen; ++i) {
        // The deletion mark has overwritten the first character, so the real one cannot be shown.
        if (i == 0 && m_entry[0] == 0xE5) {
            name += '#';
        } else {
            AppendOem(name, m_entry[i]);
        }
    }
    if (extLen > 0) {
        if (!noDot) name += '.';
        for (int i = 0; i < extLen; ++i) AppendOem(name, m_entry[8 + i]);
    }
    return name;
}

int CFATDirEntry::GetLongNamePart(std::string& out) const {
    // The units lie in three runs, because bytes 11-13 hold the attribute, type and checksum and
    // bytes 26-27 the cluster field.
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    out.clear();
    for (int i = 0; i < 13; ++i) {
        u32 unit = LoadLE16(m_entry + kOffsets[i]);
        if (unit == 0) break;
        // A pair is joined only within this piece. When its high half is the 13th unit, the low
        // half sits in another piece, and each half becomes '_' on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < 13) {
            u32 low = LoadLE16(m_entry + kOffsets[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += '_';  // half of a pair: no character to show
        } else {
            AppendUtf8(out, unit);
        }
    }
    return 1;
}

// Compares the bytes as stored, so both arguments have to be padded with blanks and match in case.
bool CFATDirEntry::HasName(const char name8[8], const char ext3[3]) const {
    return std::memcmp(m_entry, name8, 8) == 0 && std::memcmp(m_entry + 8, ext3, 3) == 0;
}

bool CFATDirEntry::IsPlausible(int checkClusterAndSize) const {
    FatEntryChecks checks = CurrentFatEntryChecks();
    return IsPlausible(checkClusterAndSize, checks.checkDate, checks.checkTime);
}

bool CFATDirEntry::IsPlausible(int checkClusterAndSize, bool checkDate, bool checkTime) const {
    const u8 attr = Attributes();
    // A long-name piece has name characters where a short entry keeps its times, dates and size,
    // so none of the later tests can apply to it.
    if (attr == FAT_ATTR_LONG_NAME) return true;
    if (checkClusterAndSize) {
        const u32 size = GetFileSize();
        if (attr & FAT_ATTR_DIRECTORY) {
            // A directory is refused only when both its size and its high cluster word are
            // non-zero; either one alone passes.
            if (size != 0 && ClusterHigh() != 0) return false;
        } else if ((GetFirstCluster() == 0) != (size == 0)) {
            // A file needs both a first cluster and a size, or neither: size 0 with cluster 5
            // fails, as does size 100 with cluster 0.
            return false;
        }
    }
    if (checkDate && (!DateOk(CreationDate()) || !DateOk(LastWriteDate()) || !DateOk(LastAccessDate())))
        return false;
    if (checkTime && (!TimeOk(CreationTime()) || !TimeOk(LastWriteTime()))) return false;
    if (attr & FAT_ATTR_NEVER_VALID) return false;
    // An entry whose attribute is exactly the label bit passes whatever its name bytes are; with
    // another bit set as well, such as 0x28, it still has to pass the name test.
    if (attr == FAT_ATTR_VOLUME_LABEL) return true;
    return IsValidShortName(m_entry);
}

bool IsDotEntry(const u8* entry) {
    CFATDirEntry e(entry);
    return e.HasName(".       ", "   ") && e.IsDirectory();
}

bool IsDotDotEntry(const u8* entry) {
    CFATDirEntry e(entry);
    return e.HasName("..      ", "   ") && e.IsDirectory();
}

// Stricter than IsEndOfDirectory, which looks at the first byte alone: here all 32 bytes have to
// be 0.
bool IsZeroDirEntry(const u8* entry) {
    for (u32 i = 0; i < kFatDirEntrySize; ++i)
        if (entry[i] != 0) return false;
    return true;
}

// A deleted entry can pass, since 0xE5 is within the accepted range, while an end-of-directory
// entry fails on its leading 0. Lower case letters are accepted.
bool IsValidShortName(const u8* entry) {
    if (entry[0] == ' ') return false;
    for (int i = 0; i < 11; ++i) {
        const u8 c = entry[i];
        if (c < 0x1A || c == 0xFF) return false;
        switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            return false;
        default: break;
        }
    }
    return true;
}

// Unlike IsValidShortName it lets control characters and blanks through. Bytes of multi-byte UTF-8
// characters pass as well, because none of them equals an ASCII character.
int IsValidFileNameChar(char c) {
    switch (c) {
    case '?': case '*': case '|': case '\\': case '/': case ':': case '"': case '<': case '>':
        return 0;
    default: return 1;
    }
}

// A null or empty text is not a valid name; otherwise the first forbidden character decides.
int IsValidFileName(const char* text) {
    if (text == nullptr || *text == 0) return 0;
    for (; *text; ++text)
        if (!IsValidFileNameChar(*text)) return 0;
    return 1;
}
