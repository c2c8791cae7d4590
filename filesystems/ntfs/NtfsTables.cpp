/*
 * Builds two byte images once, on first use, and hands out read-only pointers into them that stay
 * valid until the program ends. A function-local static holds both, so the first call of any of
 * the three public functions pays for building both. Later calls only read, which lets callers on
 * several threads share the images.
 */
#include "filesystems/ntfs/NtfsTables.h"

#include <cstring>

namespace {

struct AttrDefinition {
    const char* name;
    u32 type;
    u32 flags;  // 0x02 indexed, 0x40 always resident, 0x80 logged when non-resident
    u64 minimumSize;
    u64 maximumSize;
};

constexpr u64 kNoLimit = ~0ULL;

constexpr AttrDefinition kDefinitions[] = {
    {"$STANDARD_INFORMATION", 0x10, 0x40, 0x30, 0x48},
    {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, kNoLimit},
    {"$FILE_NAME", 0x30, 0x42, 0x44, 0x242},
    {"$OBJECT_ID", 0x40, 0x40, 0, 0x100},
    {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, kNoLimit},
    {"$VOLUME_NAME", 0x60, 0x40, 2, 0x100},
    {"$VOLUME_INFORMATION", 0x70, 0x40, 0x0C, 0x0C},
    {"$DATA", 0x80, 0x00, 0, kNoLimit},
    {"$INDEX_ROOT", 0x90, 0x40, 0, kNoLimit},
    {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, kNoLimit},
    {"$BITMAP", 0xB0, 0x80, 0, kNoLimit},
    {"$REPARSE_POINT", 0xC0, 0x80, 0, 0x4000},
    {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {"$EA", 0xE0, 0x00, 0, 0x10000},
    {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 0x10000},
};
// The image has room for 2560 / 160 = 16 entries. A sixteenth definition would overwrite the zero
// entry that ends the list, and a seventeenth would run past the array.
static_assert(sizeof(kDefinitions) / sizeof(kDefinitions[0]) == 15);

constexpr u32 kEntrySize = 160;

// Covers the characters first, first + step and so on, count in number, each mapped to itself plus
// delta. For example, first 0x61, count 26, step 1, delta -32 would map a to z onto A to Z.
struct UpcaseRun {
    u16 first;
    u16 count;
    u16 step;
    i32 delta;
};

constexpr UpcaseRun kUpcaseRuns[] = {
#include "filesystems/ntfs/NtfsUpcaseRuns.inc"
};

void PutLE32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
void PutLE64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

struct Tables {
    u8 attrDef[kNtfsAttrDefImageSize] = {};
    u8 upcase[kNtfsUpcaseImageSize] = {};

    void Put(u32 c, u32 upper) {
        upcase[2 * c] = static_cast<u8>(upper);
        upcase[2 * c + 1] = static_cast<u8>(upper >> 8);
    }

    Tables() {
        u8* e = attrDef;
        for (const AttrDefinition& d : kDefinitions) {
            // 64 UTF-16 characters of name, then type, display rule, collation rule, flags and
            // the two sizes.
            for (size_t i = 0; d.name[i] != '\0'; ++i) e[2 * i] = static_cast<u8>(d.name[i]);
            PutLE32(e + 128, d.type);
            PutLE32(e + 140, d.flags);
            PutLE64(e + 144, d.minimumSize);
            PutLE64(e + 152, d.maximumSize);
            e += kEntrySize;
        }
        // Identity comes first, because the runs list only characters that change and must
        // overwrite it.
        for (u32 c = 0; c < 65536; ++c) Put(c, c);
        for (const UpcaseRun& r : kUpcaseRuns) {
            for (u32 i = 0; i < r.count; ++i) {
                const u32 c = r.first + i * r.step;
                Put(c, static_cast<u32>(static_cast<i32>(c) + r.delta));
            }
        }
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

const u8* StandardAttrDefImage() { return GetTables().attrDef; }

const u8* StandardUpcaseImage() { return GetTables().upcase; }

u16 StandardUpcase(u16 c) { return LoadLE16(GetTables().upcase + 2 * u32{c}); }
