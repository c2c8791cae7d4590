/*
 * Judges boot and FAT sectors by their bytes alone. The free functions are cheap tests that need
 * no object, while CFATDBR settles the FAT kind once, in Attach, and its getters read fields
 * straight from the borrowed sector afterwards. That buffer therefore has to outlive the object. A
 * sector that Attach rejects is still remembered, which is what lets the raw getters answer for
 * it.
 */
#include "filesystems/fat/FATDBR.h"

namespace {

// Folds just the byte from disk, so the text passed in has to be upper case and at least 8
// characters long.
bool TextIs(const u8* p, const char* text) {  // 8 bytes, ASCII case folded
    for (int i = 0; i < 8; ++i) {
        u8 c = p[i];
        if (c >= 'a' && c <= 'z') c = static_cast<u8>(c - 'a' + 'A');
        if (c != static_cast<u8>(text[i])) return false;
    }
    return true;
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
bool IsClusterSize(u8 spc) { return spc != 0 && (spc & (spc - 1)) == 0; }  // 1..128

bool HasSignature(const u8* s) { return s[510] == 0x55 && s[511] == 0xAA; }

// Sixteen 32-byte entries fill a 512-byte sector, so a multiple of 16 makes the root directory end
// on a sector boundary.
bool RootEntriesOk(u16 n) { return n >= 224 && n <= 2048 && n % 16 == 0; }

}  // namespace

int IsBootSectorCandidate(const u8* sector) {
    return sector != nullptr && sector[0] != 0 && HasSignature(sector);
}

int IsFatStartSector(const u8* sector) {
    if (sector == nullptr) return 0;
    u32 first = LoadLE32(sector);
    u32 second = LoadLE32(sector + 4);
    if ((first & 0x0FFFFFFF) == 0x0FFFFFF8 && (second & 0x0FFFFFF8) == 0x0FFFFFF8) return 1;
    if (first == 0xFFFFFFF8) return 1;
    // Tests three bytes: the first may be F0 to FF and the next two have to be FF. The fourth is
    // ignored, because FAT12 entries 0 and 1 take three bytes and entry 2 starts there.
    if ((first & 0xFFFFF0) == 0xFFFFF0) return 1;
    return 0;
}

int IsValidClusterNumber(u64 n) { return n >= 2 && n <= 0x0FFFFFEF; }

void CFATDBR::Attach(const u8* sector) {
    m_sector = sector;
    // Reset before any check, so an early return leaves no kind from a sector attached earlier.
    m_type = FS_NONE;
    if (sector == nullptr || !HasSignature(sector)) return;
    const u8 spc = sector[13];
    const u8 fats = sector[16];
    const u16 rootEntries = LoadLE16(sector + 17);
    const u16 spf16 = LoadLE16(sector + 22);
    if (fats != 2 || !IsClusterSize(spc)) return;
    if (TextIs(sector + 54, "FAT12   ") && RootEntriesOk(rootEntries) && spf16 >= 1 && spf16 <= 200) {
        m_type = FS_FAT12;
    } else if (TextIs(sector + 54, "FAT16   ") && RootEntriesOk(rootEntries) && spf16 != 0) {
        m_type = FS_FAT16;
    } else if (TextIs(sector + 82, "FAT32   ") && LoadLE32(sector + 36) != 0) {
        m_type = FS_FAT32;
    }
}

u32 CFATDBR::GetSectorsPerCluster() const { return IsValid() ? m_sector[13] : 0; }
u32 CFATDBR::GetReservedSectors() const { return IsValid() ? LoadLE16(m_sector + 14) : 0; }
u32 CFATDBR::GetReservedSectorsRaw() const { return m_sector ? LoadLE16(m_sector + 14) : 0; }
u32 CFATDBR::GetFatCount() const { return IsValid() ? m_sector[16] : 0; }
u32 CFATDBR::GetRootEntryCount() const { return m_sector ? LoadLE16(m_sector + 17) : 0; }

u32 CFATDBR::GetSectorsPerFat() const {
    if (m_type == FS_FAT12 || m_type == FS_FAT16) return LoadLE16(m_sector + 22);
    if (m_type == FS_FAT32) return LoadLE32(m_sector + 36);
    return 0;
}

u32 CFATDBR::GetTotalSectors() const {
    switch (m_type) {
    case FS_FAT12: return LoadLE16(m_sector + 19);
    case FS_FAT16: {
        // A 16-bit count of 0 means that the total is kept in the 32-bit field instead.
        u32 small = LoadLE16(m_sector + 19);
        return small != 0 ? small : LoadLE32(m_sector + 32);
    }
    case FS_FAT32: return LoadLE32(m_sector + 32);
    default: return 0;
    }
}

u32 CFATDBR::GetRootCluster() const { return m_type == FS_FAT32 ? LoadLE32(m_sector + 44) : 0; }
