// Drawing formats: AutoCAD drawings (DWG) and exchange files (DXF), and FreeHand documents.
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {
// Only the first six bytes are compared, so the order of the entries does not matter. AC1018 is
// the one version that ComputeLength measures by a search; the other five go through the section
// locators.
const char* const kDwgVersions[] = {"AC1018", "AC1015", "AC1014", "AC1013", "AC1009", "AC1012"};
const u8 kDwg2004Sentinel[16] = {0x68, 0x40, 0xF8, 0xF7, 0x92, 0x2A, 0xB5, 0xEF,
                                 0x18, 0xDD, 0x0B, 0xF1, 0xF1, 0xBB, 0xE9, 0xEB};
const u8 kDwgSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                             0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
// The last offset the search may look at, inclusive; MaxCarvedSize() can lower it further.
constexpr u64 kDwgSearchLimit = 524287999;
const char kDxfHeader[] = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n";
const u8 kFh11Signature[16] = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C,
                               0x01, 0x14, 0x00, 0x02, 0x00, 0x14, 0x1C, 0x01};
}  // namespace

// ---- DWG ------------------------------------------------------------------------------------

void FileDWGAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('A'); }

// Sets the type only. Bytes 6 and 7 must be zero as well, because the version strings are compared
// without a terminator.
int FileDWGAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[6] != 0 || sector[7] != 0) return 0;
    for (const char* version : kDwgVersions) {
        if (std::memcmp(sector, version, 6) == 0) {
            record->m_dwTypeId = RawTypeId("DWG");
            return 1;
        }
    }
    return 0;
}

// AC1018 files are measured by finding the second copy of the sentinel at offset 128, other
// versions by the section that lies furthest into the file. Returns 0 when the structure does not
// hold, which leaves the length unset.
int FileDWGAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, 25);
    if (head == nullptr) return 0;
    if (std::memcmp(head, "AC1018", 6) == 0) {
        const u8* sentinel = window.Lookup(128, 16);
        if (sentinel == nullptr || std::memcmp(sentinel, kDwg2004Sentinel, 16) != 0) return 0;
        u64 limit = MaxCarvedSize();
        if (limit > kDwgSearchLimit) limit = kDwgSearchLimit;
        // Starts just past the first sentinel (128 + 16), which would otherwise be found again at
        // once.
        u64 offset = 144;
        while (offset <= limit) {
            u64 available = 0;
            const u8* p = window.LookupSpan(offset, &available);
            // Nothing more can be read: what was passed so far becomes the length, unless that is
            // no more than 512 bytes.
            if (p == nullptr) {
                if (offset <= 512) return 0;
                record->m_u64Length = offset;
                return 1;
            }
            u64 n = available;
            // The limit is inclusive, hence the + 1: at offset 1000 with limit 1009, ten bytes may
            // still be searched.
            if (n > limit - offset + 1) n = limit - offset + 1;
            const u8* hit = static_cast<const u8*>(std::memchr(p, kDwg2004Sentinel[0], n));
            if (hit == nullptr) {
                offset += n;
                continue;
            }
            offset += static_cast<u64>(hit - p);
            // Looked up afresh, since the span may end before the 16 bytes of the candidate do.
            const u8* candidate = window.Lookup(offset, 16);
            if (candidate == nullptr) {
                if (offset <= 512) return 0;
                record->m_u64Length = offset;
                return 1;
            }
            if (std::memcmp(candidate, kDwg2004Sentinel, 16) == 0) {
                // The file ends 108 bytes after the start of the second sentinel: one found at
                // 10000 gives a length of 10108.
                record->m_u64Length = offset + 108;
                return 1;
            }
            ++offset;
        }
        record->m_u64Length = offset;
        return 1;
    }
    const u32 address = LoadLE32(head + 13);
    const u32 records = LoadLE32(head + 21);
    // The upper bound also keeps a garbage count from driving the loop below.
    if (address == 0 || records < 1 || records > 100) return 0;
    const u8* sentinel = window.Lookup(address, 16);
    if (sentinel == nullptr || std::memcmp(sentinel, kDwgSentinel, 16) != 0) return 0;
    u32 bestAddress = 0, bestSize = 0;
    for (u32 i = 0; i < records; ++i) {
        // Locators are 9 bytes each from offset 25: one byte not used here, then a 32-bit address
        // and a 32-bit size.
        const u8* locator = window.Lookup(25 + 9ULL * i, 9);
        if (locator == nullptr) return 0;
        const u32 at = LoadLE32(locator + 1);
        // Locators need not be in address order. With (5000, 300) and (2000, 400) the first is
        // kept and the length is 5300.
        if (i == 0 || at > bestAddress) {
            bestAddress = at;
            bestSize = LoadLE32(locator + 5);
        }
    }
    if (bestAddress == 0 || bestSize == 0) return 0;
    // Widened before adding, as the sum of two 32-bit values may not fit in 32 bits.
    record->m_u64Length = static_cast<u64>(bestAddress) + bestSize;
    return 1;
}

// ---- DXF ------------------------------------------------------------------------------------

void FileDXFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(' '); }

int FileDXFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    // The terminating zero of the literal is left out of the comparison; line ends must be CR LF.
    if (std::memcmp(sector, kDxfHeader, sizeof kDxfHeader - 1) != 0) return 0;
    record->m_dwTypeId = RawTypeId("DXF");
    return 1;
}

int FileDXFAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    EndMarker marker;
    // The CR LF belongs to the marker, so "EOF" inside other text does not match.
    std::memcpy(marker.bytes, "EOF\r\n", 5);
    marker.length = 5;
    return FindEndMarker(record, device, marker);
}

// ---- FreeHand -------------------------------------------------------------------------------

void FileFH11Analyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x1C); }

int FileFH11Analyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    // 0x3131 is the ASCII text "11"; both bytes are equal, so byte order has no effect.
    if (std::memcmp(sector, kFh11Signature, 16) != 0 || LoadLE16(sector + 34) != 0x3131) return 0;
    record->m_dwTypeId = RawTypeId("FH11");
    return 1;
}

int FileFH11Analyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    EndMarker marker;
    // Holds a zero byte, so it is copied by size and not as a string.
    static const u8 kEnd[11] = {'D', 'e', 'c', 'o', 'd', 'e', 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(marker.bytes, kEnd, sizeof kEnd);
    marker.length = sizeof kEnd;
    return FindEndMarker(record, device, marker);
}
