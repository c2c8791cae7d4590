// Compound files: the allocation table tells how many 512-byte sectors the file uses, and the
// names of the first directory entries tell which program wrote it.
#include <cstring>
#include <initializer_list>

#include "scan/carving/DocumentAnalysers.h"
#include "scan/carving/RawFileInfo.h"

namespace {

const u8 kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr u32 kFreeSector = 0xFFFFFFFF;
constexpr u32 kEndOfChain = 0xFFFFFFFE;
constexpr u64 kUnreadDirectoryLimit = 10485760;
constexpr u32 kHeaderAllocationEntries = 109;
constexpr u32 kEntrySize = 128;

// Sector k of the file lies in the device sector after the header's.
bool ReadFileSector(IStorageDevice* device, u64 startSector, u32 k, u8* out) {
    return ReadFileSectors(device, out, startSector + static_cast<u64>(k) + 1, 1) != FALSE;
}

// The name of a directory entry (UTF-16, up to 32 units) is exactly the text, or begins with it.
bool NameIs(const u8* entry, const char* text, bool prefix = false) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
        if (LoadLE16(entry + 2 * i) != static_cast<u8>(text[i])) return false;
    }
    return prefix || n >= 32 || LoadLE16(entry + 2 * n) == 0;
}

bool AnyNameIs(std::initializer_list<const u8*> entries, const char* text) {
    for (const u8* entry : entries) {
        if (NameIs(entry, text)) return true;
    }
    return false;
}

u32 KindFromNames(const u8* directory, u64* length) {
    const u8* e0 = directory;
    const u8* e1 = directory + kEntrySize;
    const u8* e2 = directory + 2 * kEntrySize;
    const u8* e3 = directory + 3 * kEntrySize;

    const u32 document = AnyNameIs({e0, e1, e2, e3}, "WordDocument") ? RawTypeId("DOC") : RawTypeId("MOF");
    u32 kind = document;
    if (AnyNameIs({e1, e2, e3}, "PowerPoint Document")) {
        kind = RawTypeId("PPT");
    } else if (AnyNameIs({e1, e2}, "Workbook") || AnyNameIs({e1, e2}, "Book")) {
        kind = RawTypeId("XLS");
    }
    if (NameIs(e1, "VisioDocument")) {
        kind = RawTypeId("VSD");
        *length += 1024;
    } else if (NameIs(e1, "Scene")) {
        kind = RawTypeId("MAX");
    } else if (NameIs(e1, "Pictures", true) || NameIs(e1, "PP40")) {
        kind = RawTypeId("PPT");
    }
    if (NameIs(e1, "PerfectOffice_MAIN") && NameIs(e2, "PerfectOffice_OBJECTS")) {
        if (NameIs(e3, "\x05SummaryInformation")) {
            kind = RawTypeId("SHW");
        } else {
            bool zeroClass = true;
            for (int i = 0; i < 16; ++i) zeroClass = zeroClass && e0[80 + i] == 0;
            kind = zeroClass ? RawTypeId("WPG") : RawTypeId("WPD");
        }
    }
    if (NameIs(e1, "Objects") && NameIs(e2, "Quill") && NameIs(e3, "Escher")) kind = RawTypeId("PUB");
    if (NameIs(e1, "NativeContent_MAIN")) kind = RawTypeId("QPW");
    if (NameIs(e1, "\x01" "CompObj") && NameIs(e2, "   19") && NameIs(e3, "   29")) kind = RawTypeId("MPP");
    if (NameIs(e1, "PropData") && NameIs(e2, "Forms") && NameIs(e3, "Reports")) kind = RawTypeId("ADP");
    return kind;
}

}  // namespace

void FileOLEAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0xD0); }

void FileOLEAnalyser::GetTypeIds(std::vector<u32>& out) const {
    out.insert(out.end(), {RawTypeId("OLE"), RawTypeId("ADP"), RawTypeId("DOC"), RawTypeId("MAX"), RawTypeId("MOF"),
                           RawTypeId("MPP"), RawTypeId("PPT"), RawTypeId("PUB"), RawTypeId("QPW"), RawTypeId("SHW"),
                           RawTypeId("VSD"), RawTypeId("WPD"), RawTypeId("WPG"), RawTypeId("XLS")});
}

int FileOLEAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kCompoundSignature, sizeof kCompoundSignature) != 0) return 0;
    record->m_dwTypeId = RawTypeId("OLE");
    return 1;
}

int FileOLEAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    const u64 start = record->m_u64StartSector;
    u8 header[kSectorSize];
    {
        RawSectorWindow window(device, start);
        const u8* p = window.Lookup(0, kSectorSize);
        if (p == nullptr) return 0;
        std::memcpy(header, p, sizeof header);
    }

    // The allocation sectors: the header's list, then the chain of extension sectors.
    u64 allocationSectors = 0;
    bool haveLast = false;
    u32 last = 0;
    for (u32 i = 0; i < kHeaderAllocationEntries; ++i) {
        const u32 entry = LoadLE32(header + 76 + 4 * i);
        if (entry == kFreeSector) continue;
        ++allocationSectors;
        last = entry;
        haveLast = true;
    }
    const u64 maximum = MaxCarvedSize();
    u8 sector[kSectorSize];
    u32 next = LoadLE32(header + 68);
    // A free-sector mark stands for "no extension" as well as the end-of-chain mark. The chain
    // climbs through the file, so it cannot reach past the largest carved size.
    while (next != kEndOfChain && next != kFreeSector && (static_cast<u64>(next) + 1) * kSectorSize <= maximum) {
        if (!ReadFileSector(device, start, next, sector)) return 0;
        for (u32 i = 0; i < 127; ++i) {
            const u32 entry = LoadLE32(sector + 4 * i);
            if (entry == kFreeSector) continue;
            ++allocationSectors;
            last = entry;
            haveLast = true;
        }
        const u32 following = LoadLE32(sector + 4 * 127);
        if (following == kFreeSector || following == kEndOfChain || following <= next) break;
        next = following;
    }
    // No allocation sector: the count below would run negative.
    if (allocationSectors == 0) return 0;

    u64 used = 0;  // entries of the last allocation sector up to its last used one
    if (haveLast) {
        if (!ReadFileSector(device, start, last, sector)) return 0;
        used = 128;
        while (used > 0 && LoadLE32(sector + 4 * (used - 1)) == kFreeSector) --used;
    }
    u64 length = (allocationSectors * 128 + used - 127) * kSectorSize;

    if (!ReadFileSector(device, start, LoadLE32(header + 48), sector)) {
        if (length > kUnreadDirectoryLimit) return 0;
        record->m_dwTypeId = RawTypeId("MOF");
        record->m_u64Length = length;
        return 1;
    }
    record->m_dwTypeId = KindFromNames(sector, &length);
    record->m_u64Length = length;
    return 1;
}
