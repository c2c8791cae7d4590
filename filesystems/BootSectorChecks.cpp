/*
 * Judges from raw bytes whether a sector is a FAT or NTFS boot sector and whether 32 bytes can be
 * a FAT directory entry. A type text must be backed by the end signature and by plausible layout
 * fields before a sector is accepted. ReadFatGeometry calls DetectFatKind first, because the kind
 * decides which of the 16-bit and 32-bit fields count. The code keeps no state, and boot-sector
 * callers must pass at least 512 bytes, as the signature is at 510.
 */
#include "filesystems/BootSectorChecks.h"

#include <cctype>
#include <initializer_list>

namespace {

bool TextEqualsNoCase(const u8* bytes, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(bytes[i]) != std::toupper(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// v & (v - 1) clears the lowest set bit, so only a single bit leaves 0: 8 & 7 = 0, but 12 & 11 =
// 8.
bool IsPowerOfTwoUpTo128(u32 v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

bool HasSignature(const u8* s) { return s[510] == 0x55 && s[511] == 0xAA; }

// Zero means no date and passes. The day is not checked against the month, so 31 February passes
// too.
bool IsValidDate(u16 date) {
    if (date == 0) return true;
    const u32 day = date & 0x1F;
    const u32 month = (date >> 5) & 0x0F;
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool IsValidTime(u16 time) {
    if (time == 0) return true;
    // FAT keeps seconds in steps of two, so 0 to 29 stands for 0 to 58.
    return (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

}  // namespace

FileSystemType DetectFatKind(const u8* s) {
    if (!HasSignature(s)) return FS_NONE;
    const u32 spc = s[13];
    const u32 fats = s[16];
    const u32 rootEntries = LoadLE16(s + 17);
    const u32 spf16 = LoadLE16(s + 22);
    // A root entry takes 32 bytes, so a multiple of 16 fills whole 512-byte sectors.
    const bool rootOk = rootEntries >= 224 && rootEntries <= 2048 && rootEntries % 16 == 0;
    if (TextEqualsNoCase(s + 54, "FAT12   ", 8) && fats == 2 && IsPowerOfTwoUpTo128(spc) && rootOk && spf16 >= 1 &&
        spf16 <= 200)
        return FS_FAT12;
    if (TextEqualsNoCase(s + 54, "FAT16   ", 8) && fats == 2 && IsPowerOfTwoUpTo128(spc) && rootOk && spf16 != 0)
        return FS_FAT16;
    // FAT32 has a longer parameter block: its type text moves to 82 and its FAT size to the 32-bit
    // field at 36. The root entry count is not tested, as the root is a cluster chain.
    if (TextEqualsNoCase(s + 82, "FAT32   ", 8) && fats == 2 && IsPowerOfTwoUpTo128(spc) && LoadLE32(s + 36) != 0)
        return FS_FAT32;
    return FS_NONE;
}

FatGeometry ReadFatGeometry(const u8* s) {
    FatGeometry g;
    g.kind = DetectFatKind(s);
    if (g.kind == FS_NONE) return g;
    g.sectorsPerCluster = s[13];
    g.reservedSectors = LoadLE16(s + 14);
    g.fatCount = s[16];
    g.rootEntryCount = LoadLE16(s + 17);
    g.sectorsPerFat = g.kind == FS_FAT32 ? LoadLE32(s + 36) : LoadLE16(s + 22);
    const u32 total16 = LoadLE16(s + 19);
    if (g.kind == FS_FAT12) g.totalSectors = total16;
    else if (g.kind == FS_FAT16) g.totalSectors = total16 ? total16 : LoadLE32(s + 32);
    else g.totalSectors = LoadLE32(s + 32);
    g.rootCluster = g.kind == FS_FAT32 ? LoadLE32(s + 44) : 0;
    return g;
}

bool IsPlausibleFatDirEntry(const u8* e) {
    const u8 attr = e[11];
    // A long-name entry keeps name characters where the dates and times would be, so it must pass
    // before those are tested.
    if (attr == 0x0F) return true;
    if (!IsValidDate(LoadLE16(e + 16)) || !IsValidDate(LoadLE16(e + 24)) || !IsValidDate(LoadLE16(e + 18))) return false;
    if (!IsValidTime(LoadLE16(e + 14)) || !IsValidTime(LoadLE16(e + 22))) return false;
    if (attr & 0x40) return false;
    // A volume label leaves before the name checks, so its characters are not restricted.
    if (attr == 0x08) return true;
    if (e[0] == ' ') return false;
    for (int i = 0; i < 11; ++i) {
        const u8 c = e[i];
        // This also refuses the zero entry that ends a directory, while the deleted mark 0xE5
        // passes.
        if (c < 0x1A || c == 0xFF) return false;
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

void GetFatShortNameNoDot(const u8* e, char* out) {
    int baseLen = 8;
    while (baseLen > 0 && e[baseLen - 1] == ' ') --baseLen;
    int extLen = 3;
    while (extLen > 0 && e[8 + extLen - 1] == ' ') --extLen;
    int n = 0;
    // Trailing padding is dropped from each part: "README  TXT" becomes "READMETXT". A deleted
    // entry's mark is shown as '#'.
    for (int i = 0; i < baseLen; ++i) out[n++] = (i == 0 && e[0] == 0xE5) ? '#' : static_cast<char>(e[i]);
    for (int i = 0; i < extLen; ++i) out[n++] = static_cast<char>(e[8 + i]);
    out[n] = '\0';
}

bool IsValidNtfsBootSector(const u8* s) {
    if (!HasSignature(s)) return false;
    if (!TextEqualsNoCase(s + 3, "NTFS    ", 8)) return false;
    if (LoadLE16(s + 11) != 512) return false;
    if (!IsPowerOfTwoUpTo128(s[13])) return false;
    if (LoadLE16(s + 14) != 0) return false;
    // NTFS keeps these FAT fields (FAT count, root entries, sector totals, FAT size) at zero. Byte
    // 21 is left out because it holds the media descriptor.
    for (int i : {16, 17, 18, 19, 20, 22, 23, 32, 33, 34, 35}) {
        if (s[i] != 0) return false;
    }
    return true;
}
