#include "filesystems/ntfs/NtfsBootSector.h"

#include <cctype>
#include <initializer_list>

bool HasNtfsOemId(const u8* sector) {
    static const char kOem[8] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
    for (int i = 0; i < 8; ++i) {
        if (std::toupper(sector[3 + i]) != kOem[i]) return false;
    }
    return true;
}

u32 DecodeFileRecordSize(const u8* sector) {
    // The byte at 64 is signed: a negative n means 2^-n bytes, a positive n that many clusters.
    const i8 n = static_cast<i8>(sector[64]);
    u64 bytes;
    if (n == 0) {
        bytes = 1024;
    } else if (n < 0) {
        const int shift = -static_cast<int>(n);
        if (shift > 12) return 0;  // also keeps -128 from shifting past the width
        bytes = u64{1} << shift;
    } else {
        bytes = static_cast<u64>(n) * sector[13] * LoadLE16(sector + 11);
    }
    // Records below 1024 bytes give no room for the attributes the readers walk (and a size of
    // 0 sectors would divide by zero); records above 4096 bytes would overrun the record buffers.
    if (bytes < 1024 || bytes > 4096 || bytes % kSectorSize != 0) return 0;
    return static_cast<u32>(bytes);
}

bool IsValidNtfsBootSector(const u8* sector) {
    if (!HasNtfsOemId(sector)) return false;
    if (LoadLE16(sector + 11) != 512) return false;
    const u8 spc = sector[13];
    if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0) return false;
    if (LoadLE16(sector + 14) != 0) return false;
    // Fields that only FAT uses must be zero; the media byte at 21 may hold anything.
    for (int off : {16, 17, 18, 19, 20, 22, 23, 32, 33, 34, 35}) {
        if (sector[off] != 0) return false;
    }
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

CNTFSDBR::CNTFSDBR() : m_sector{} {}

bool CNTFSDBR::Load(const u8* sector) {
    if (!IsValidNtfsBootSector(sector)) return false;
    std::memcpy(m_sector, sector, kSectorSize);
    return true;
}
