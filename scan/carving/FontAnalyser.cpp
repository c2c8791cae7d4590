// TrueType fonts: the table directory in the first sector tells the size of every table.
#include <cstring>

#include "scan/carving/DocumentAnalysers.h"
#include "scan/carving/RawFileInfo.h"

namespace {
const char kKnownTags[][5] = {"DSIG", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name",
                              "post", "OS/2", "cvt ", "EBDT", "EBLC", "EBSC", "fpgm", "gasp", "hdmx",
                              "kern", "LTSH", "prep", "PCLT", "VDMX", "vhea", "vmtx"};
constexpr u32 kMaxTables = 31;  // the directory stays inside the first sector

bool IsKnownTag(const u8* tag) {
    for (const char* known : kKnownTags) {
        if (std::memcmp(tag, known, 4) == 0) return true;
    }
    return false;
}
}  // namespace

void FileTTFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x00); }

int FileTTFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0 || sector[1] != 1 || sector[2] != 0 || sector[3] != 0) return 0;
    const u32 tables = LoadBE16(sector + 4);
    if (tables < 1 || tables > kMaxTables) return 0;
    u32 known = 0;
    u64 length = 12 + 16ULL * tables;
    for (u32 i = 0; i < tables; ++i) {
        const u8* entry = sector + 12 + 16 * i;
        if (IsKnownTag(entry)) ++known;
        length += (static_cast<u64>(LoadBE32(entry + 12)) + 3) / 4 * 4;
    }
    // At least half of the tags must be known ones; exactly half is enough.
    if (2 * known < tables) return 0;
    record->m_dwTypeId = RawTypeId("TTF");
    record->m_u64Length = length;
    return 1;
}
