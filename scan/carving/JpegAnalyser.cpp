// JPEG: a chain of marker segments from offset 2 up to the start of scan, then entropy-coded data
// up to the end-of-image marker FF D9.
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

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
    record->m_dwTypeId = RawTypeId("JPG");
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
        // Every marker begins with FF; anything else means the segment chain has left the file.
        const u8* p = window.Lookup(position, 2);
        if (p == nullptr || p[0] != 0xFF) return 0;
        const u8 marker = p[1];
        if (marker == 0xFF) {
            // A fill byte: the marker begins at the next FF.
            position += 1;
            continue;
        }
        p = window.Lookup(position, 4);
        if (p == nullptr) return 0;
        const u64 segment = LoadBE16(p + 2);
        if (segment < 2) return 0;  // the length counts its own two bytes
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Baseline, extended and progressive frames.
            p = window.Lookup(position, 10);
            if (p == nullptr || p[4] != 8) return 0;
            height = LoadBE16(p + 5);
            width = LoadBE16(p + 7);
            if (walk != JpegWalk::Exif && (p[9] < 1 || p[9] > 4)) return 0;
            frameSeen = true;
        } else if (marker == 0xDA) {
            if (!frameSeen) return 0;
            p = window.Lookup(position, 5);
            if (p == nullptr) return 0;
            if (walk != JpegWalk::Exif && (p[4] < 1 || p[4] > 4)) return 0;
            scanStart = position + segment + 2;
            break;
        }
        position += segment + 2;
    }

    // The entropy-coded data hold no FF D9: FF is stuffed as FF 00 and restart markers are FF D0
    // to D7. In a progressive file the search runs on through the later tables and scans, none of
    // which holds FF D9 either, up to the real end of the image.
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
