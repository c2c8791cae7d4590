// Text documents: PDF (and the Illustrator files written as PDF), RTF, and web pages in ASCII or
// UTF-16. Their ends are found by searching the text span by span.
#include <cstring>

#include "scan/carving/DocumentAnalysers.h"
#include "scan/carving/RawFileInfo.h"

namespace {

constexpr u64 kPageLimit = 1048576;

bool IsText(u8 c) { return (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n'; }

// The bytes from the offset up to the end of its window (so a field of up to 512 bytes that
// begins in the span can be read through the same pointer when the device holds it), at most
// `most`; null when the device cannot give the offset.
const u8* Span(RawSectorWindow& window, u64 offset, u64 most, u64* n, u64* available) {
    const u8* p = window.LookupSpan(offset, available);
    if (p == nullptr) return nullptr;
    const u64 toWindowEnd = kWindowBytes - (offset & (kWindowBytes - 1));
    *n = *available < toWindowEnd ? *available : toWindowEnd;
    if (*n > most) *n = most;
    return p;
}

// UTF-16 little-endian text equal to the ASCII text, letters compared without case.
bool EqualUtf16NoCase(const u8* units, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (units[2 * i + 1] != 0 || !EqualNoCase(units + 2 * i, text + i, 1)) return false;
    }
    return true;
}

}  // namespace

// ---- PDF ------------------------------------------------------------------------------------

void FilePDFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('%'); }

void FilePDFAnalyser::GetTypeIds(std::vector<u32>& out) const {
    out.insert(out.end(), {RawTypeId("PDF"), RawTypeId("AI")});
}

int FilePDFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "%PDF-", 5) != 0) return 0;
    record->m_dwTypeId = RawTypeId("PDF");
    return 1;
}

// Every "%" from offset 4 on is looked at: a PostScript comment marks an Illustrator file; an
// end-of-file comment ends the document unless more text follows it (an incremental update); a
// second header begins the next document.
int FilePDFAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    bool illustrator = false;
    u64 position = 4;
    while (position <= maximum) {
        u64 n = 0, available = 0;
        const u8* p = Span(window, position, maximum - position + 1, &n, &available);
        if (p == nullptr) return 0;
        const u8* hit = static_cast<const u8*>(std::memchr(p, '%', n));
        if (hit == nullptr) {
            position += n;
            continue;
        }
        position += static_cast<u64>(hit - p);
        const u8* c = window.Lookup(position, 5);
        if (c == nullptr) return 0;
        if (std::memcmp(c, "%PDF-", 5) == 0) {
            record->m_u64Length = position;
            return 1;
        }
        if (std::memcmp(c, "%%EOF", 5) == 0) {
            const u64 next = position + (illustrator ? 7 : 6);
            const u8* after = window.Lookup(position + 5, 3);
            if (after == nullptr) return 0;
            if (IsText(after[0]) && IsText(after[1]) && IsText(after[2])) {
                position = next;
                continue;
            }
            record->m_u64Length = next;
            return 1;
        }
        if (c[1] == '!') {
            const u8* comment = window.Lookup(position, 10);
            if (comment != nullptr && std::memcmp(comment, "%!PS-Adobe", 10) == 0) {
                illustrator = true;
                record->m_dwTypeId = RawTypeId("AI");
            }
        }
        ++position;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- RTF ------------------------------------------------------------------------------------

void FileRTFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('{'); }

int FileRTFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "{\\rtf", 5) != 0) return 0;
    record->m_dwTypeId = RawTypeId("RTF");
    return 1;
}

// The document is one group: it ends at the brace that closes the opening one. A zero byte, or
// bytes that cannot be read, end it where they stand.
int FileRTFAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    i64 depth = 1;
    u64 position = 4;
    while (position <= maximum) {
        u64 n = 0, available = 0;
        const u8* p = Span(window, position, maximum - position + 1, &n, &available);
        if (p == nullptr) break;
        for (u64 k = 0; k < n; ++k) {
            const u8 c = p[k];
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth == 0) {
                    record->m_u64Length = position + k + 1;
                    return 1;
                }
            } else if (c == 0) {
                record->m_u64Length = position + k;
                return 1;
            }
        }
        position += n;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- HTM ------------------------------------------------------------------------------------

void FileHTMAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('<'); }

int FileHTMAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != '<') return 0;
    bool page = EqualNoCase(sector, "<HTML>", 6) || EqualNoCase(sector, "<!DOCTYPE HTML", 14);
    if (!page && sector[1] == '!') {
        for (u32 at = 0; at <= 504 && !page; ++at) page = EqualNoCase(sector + at, "<HTML>", 6);
    }
    if (!page) return 0;
    record->m_dwTypeId = RawTypeId("HTM");
    return 1;
}

namespace {
int MeasureUtf16Page(CRawFileInfo* record, IStorageDevice* device);

bool IsUtf16Page(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, 4);
    return head != nullptr && head[0] == 0xFF && head[1] == 0xFE && head[2] == 0x3C && head[3] == 0x00;
}

int MeasureAsciiPage(CRawFileInfo* record, IStorageDevice* device) {
    EndMarker marker;
    std::memcpy(marker.bytes, "</HTML>", 7);
    marker.length = 7;
    marker.limit = kPageLimit;
    return FindEndMarker(record, device, marker);
}
}  // namespace

// Both page analysers share one own id, so a record measured after the scan reaches whichever
// comes first in the list: each measures the page by the form its first bytes show.
int FileHTMAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    return IsUtf16Page(record, device) ? MeasureUtf16Page(record, device) : MeasureAsciiPage(record, device);
}

// ---- HTM in UTF-16 --------------------------------------------------------------------------

void FileUnicodeHTMAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0xFF); }

int FileUnicodeHTMAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0xFF || sector[1] != 0xFE || sector[2] != 0x3C || sector[3] != 0x00) return 0;
    record->m_dwTypeId = RawTypeId("HTM");
    return 1;
}

// UTF-16 units after the byte-order mark: the page ends after "</HTML>" and the unit after it, or
// at a unit that no text holds.
int FileUnicodeHTMAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    return IsUtf16Page(record, device) ? MeasureUtf16Page(record, device) : MeasureAsciiPage(record, device);
}

namespace {
int MeasureUtf16Page(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, kSectorSize);
    if (head == nullptr) return 0;
    if (!EqualUtf16NoCase(head + 2, "<HTML>", 6) && LoadLE16(head + 4) != '!') return 0;
    bool tag = false;
    for (u32 at = 2; at <= 498 && !tag; at += 2) tag = EqualUtf16NoCase(head + at, "<HTML>", 6);
    if (!tag) return 0;

    u64 position = 14;
    while (position <= kPageLimit) {
        u64 n = 0, available = 0;
        const u8* p = Span(window, position, kPageLimit - position + 2, &n, &available);
        if (p == nullptr) return 0;
        u64 k = 0;
        for (; k + 2 <= n; k += 2) {
            const u16 unit = LoadLE16(p + k);
            if (unit == 0 || unit == 0xFEFF || unit == 0xFFFF) {
                record->m_u64Length = position + k;
                return 1;
            }
            if (unit != '<') continue;
            // The tag may run past the bytes loaded so far; the lookup reads on and leaves the
            // bytes before where they are.
            const u8* tag = k + 14 <= available ? p + k : window.Lookup(position + k, 14);
            if (tag != nullptr && EqualUtf16NoCase(tag, "</HTML>", 7)) {
                record->m_u64Length = position + k + 16;
                return 1;
            }
        }
        if (k == 0) return 0;  // half a unit at the end of the device
        position += k;
    }
    record->m_u64Length = kPageLimit + 2;
    return 1;
}
}  // namespace
