// Compound files (the container of Word and Excel documents) built byte by byte for the tests:
// either sector size, a table that continues past the header's 109 entries, and a directory chain
// that loops when asked.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/Types.h"

// Lays out a minimal compound file in a byte vector: a header, the allocation table, an extension
// sector if needed, and one directory sector. BuildCompound writes fields at fixed offsets with
// Put16 and Put32, and RootWith supplies a ready directory of a root and two streams. Callers must
// keep offsets inside the vector, as the writers do not check them.
struct CompoundEntry {
    std::u16string name;
    u8 type;
    u32 left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
};

inline void Put32(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(&b[at], &v, 4); }
inline void Put16(std::vector<u8>& b, size_t at, u16 v) { std::memcpy(&b[at], &v, 2); }

// Sectors: 0..fatCount-1 the table, then one extension sector when fatCount > 109, then the
// directory.
inline std::vector<u8> BuildCompound(u32 sectorSize, u32 fatCount, const std::vector<CompoundEntry>& entries, bool loopDirectory = false) {
    const bool extended = fatCount > 109;
    const u32 dirSector = fatCount + (extended ? 1 : 0);
    const u32 sectors = dirSector + 1;
    // One sector more than counted, for the header: a fatCount of 1 with 512-byte sectors gives
    // 1536 bytes.
    std::vector<u8> b(static_cast<size_t>(sectorSize) * (sectors + 1), 0);
    const u8 sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    Put16(b, 0x18, 0x3E);
    Put16(b, 0x1A, sectorSize == 512 ? 3 : 4);
    Put16(b, 0x1C, 0xFFFE);
    // The sector size as a power of two: 9 for 512, 12 for 4096.
    Put16(b, 0x1E, sectorSize == 512 ? 9 : 12);
    Put16(b, 0x20, 6);
    Put32(b, 0x2C, fatCount);
    Put32(b, 0x30, dirSector);
    Put32(b, 0x38, 4096);
    Put32(b, 0x3C, 0xFFFFFFFE);
    Put32(b, 0x44, extended ? fatCount : 0xFFFFFFFE);
    Put32(b, 0x48, extended ? 1 : 0);
    for (u32 i = 0; i < 109; ++i) Put32(b, 0x4C + 4 * i, i < fatCount ? i : 0xFFFFFFFF);
    const auto sector = [&](u32 s) { return static_cast<size_t>(s + 1) * sectorSize; };
    for (u32 f = 0; f < fatCount; ++f)
        for (u32 i = 0; i < sectorSize / 4; ++i) Put32(b, sector(f) + 4 * i, 0xFFFFFFFF);
    // With 512-byte sectors a table sector holds 128 entries, so entry 130 is the third in table
    // sector 1.
    const auto setFat = [&](u32 s, u32 v) { Put32(b, sector(s / (sectorSize / 4)) + 4 * (s % (sectorSize / 4)), v); };
    for (u32 f = 0; f < fatCount; ++f) setFat(f, 0xFFFFFFFD);
    if (extended) {
        setFat(fatCount, 0xFFFFFFFC);
        for (u32 i = 0; i < sectorSize / 4; ++i) Put32(b, sector(fatCount) + 4 * i, 0xFFFFFFFF);
        // The last word is kept for the chain's end, which leaves 127 places at 512 bytes and a
        // highest fatCount of 236.
        for (u32 f = 109; f < fatCount; ++f) Put32(b, sector(fatCount) + 4 * (f - 109), f);
        Put32(b, sector(fatCount) + sectorSize - 4, 0xFFFFFFFE);
    }
    // Pointing the directory sector at itself means a reader following the chain never meets the
    // end mark.
    setFat(dirSector, loopDirectory ? dirSector : 0xFFFFFFFE);
    // Entries beyond the single directory sector are dropped: 4 fit in 512 bytes, 32 in 4096.
    for (size_t e = 0; e < entries.size() && e < sectorSize / 128; ++e) {
        const size_t at = sector(dirSector) + 128 * e;
        for (size_t c = 0; c < entries[e].name.size() && c < 31; ++c) Put16(b, at + 2 * c, entries[e].name[c]);
        // Counts bytes including the terminator, so "Root Entry" gives 22.
        Put16(b, at + 0x40, static_cast<u16>(2 * (entries[e].name.size() + 1)));
        b[at + 0x42] = entries[e].type;
        Put32(b, at + 0x44, entries[e].left);
        Put32(b, at + 0x48, entries[e].right);
        Put32(b, at + 0x4C, entries[e].child);
        Put32(b, at + 0x74, 0xFFFFFFFE);
    }
    return b;
}

inline std::vector<CompoundEntry> RootWith(std::u16string a, std::u16string b) {
    // The root's child is entry 1, whose right sibling is entry 2.
    return {{u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {a, 2, 0xFFFFFFFF, 2}, {b, 2}};
}
