// JPEG: a chain of marker segments from offset 2 up to the start of scan, then entropy-coded data
// up to the end-of-image marker FF D9.
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"

namespace {

enum class JpegWalk { Jfif, Exif, Plain };

// Finds FF D9 at offsets start+1 .. start+limit of the file; the length it gives follows the
// format's rule: just past the marker, or start + j + 2 where the search stopped at j.
u64 SearchEndOfImage(RawSectorWindow& window, u64 start, u64 limit) {
    u64 j = 1;
    while (j <= limit) {
        u64 available = 0;
        const u8* p = window.LookupSpan(start + j, &available);
        if (p == nullptr) return start + j + 2;
        const u64 n = available < limit - j + 1 ? available : limit - j + 1;
        const u8* hit = static_cast<const u8*>(std::memchr(p, 0xFF, n));
        if (hit == nullptr) {
            j += n;
            continue;
        }
        const u64 inSpan = static_cast<u64>(hit - p);
        const u64 at = j + inSpan;
        u8 next;
        if (inSpan + 1 < available) {
            next = hit[1];
        } else {
            const u8* q = window.Lookup(start + at + 1);
            if (q == nullptr) return start + at + 2;
            next = *q;
        }
        if (next == 0xD9) return start + at + 2;
        j = at + 1;
    }
    return start + limit + 2;
}

}  // namespace

void FileJPGAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0xFF); }

int FileJPGAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0xFF || sector[1] != 0xD8 || sector[2] != 0xFF) return 0;
    const u8 fourth = sector[3];
    if (fourth != 0xE0 && fourth != 0xE1 && fourth != 0xDB) return 0;
    const bool named = EqualNoCase(sector + 6, "JFIF", 4) || EqualNoCase(sector + 6, "Exif", 4);
    if (!named && fourth != 0xDB) return 0;
    record->m_dwTypeId = 33;
    return 1;
}

int FileJPGAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, 10);
    if (head == nullptr) return 0;
    JpegWalk walk = JpegWalk::Plain;
    if (EqualNoCase(head + 6, "JFIF", 4)) {
        if (std::memcmp(head + 6, "JFIF", 4) != 0) return 0;
        walk = JpegWalk::Jfif;
    } else if (EqualNoCase(head + 6, "Exif", 4)) {
        walk = JpegWalk::Exif;
    }
    if (head[2] != 0xFF) return 0;

    const u64 maximum = MaxCarvedSize();
    u64 position = 2;
    bool frameSeen = false;
    u64 width = 0;
    u64 height = 0;
    u64 scanStart = 0;
    for (;;) {
        if (position > maximum) {
            record->m_u64Length = position;
            return 1;
        }
        const u8* code = window.Lookup(position + 1);
        if (code == nullptr) return 0;
        const u8 marker = *code;
        u64 segment = 0;
        if (marker == 0xC0) {
            const u8* p = window.Lookup(position, 10);
            if (p == nullptr || p[4] != 8) return 0;
            height = LoadBE16(p + 5);
            width = LoadBE16(p + 7);
            if (walk != JpegWalk::Exif && p[9] != 3) return 0;
            frameSeen = true;
            segment = LoadBE16(p + 2);
        } else if (marker == 0xDA) {
            if (!frameSeen) return 0;
            const u8* p = window.Lookup(position, 5);
            if (p == nullptr) return 0;
            if (walk != JpegWalk::Exif && p[4] != 3) return 0;
            segment = LoadBE16(p + 2);
            scanStart = position + segment + 2;
            break;
        } else if (marker == 0xFF) {
            segment = 0;
        } else {
            const u8* p = window.Lookup(position, 4);
            if (p == nullptr) return 0;
            segment = LoadBE16(p + 2);
        }
        position += segment + 2;
    }

    const u8* end = window.Lookup(scanStart, 2);
    if (end != nullptr && end[0] == 0xFF && end[1] == 0xD9) {
        record->m_u64Length = scanStart + 2;
        return 1;
    }
    u64 limit = width * height * 3;
    if (limit > maximum) limit = maximum;  // the search never runs past the maximum carved size
    record->m_u64Length = SearchEndOfImage(window, scanStart, limit);
    return 1;
}
