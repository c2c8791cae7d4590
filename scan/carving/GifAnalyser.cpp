// GIF: header and screen descriptor, then extension and image blocks up to the trailer.
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {

// Skips data sub-blocks (a size byte, then that many bytes) and the zero size byte that ends
// them. False when a byte cannot be read or the position passes the maximum.
bool SkipSubBlocks(RawSectorWindow& window, u64& position, u64 maximum) {
    for (;;) {
        if (position > maximum) return false;
        const u8* size = window.Lookup(position);
        if (size == nullptr) return false;
        position += 1;
        if (*size == 0) return true;
        position += *size;
    }
}

}  // namespace

void FileGIFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('G'); }

int FileGIFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "GIF87a", 6) != 0 && std::memcmp(sector, "GIF89a", 6) != 0) return 0;
    record->m_dwTypeId = RawTypeId("GIF");
    return 1;
}

int FileGIFAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, 13);
    if (head == nullptr) return 0;
    const u64 maximum = MaxCarvedSize();
    u64 position = 13;
    if (head[10] & 0x80) position += 3ULL << ((head[10] & 7) + 1);
    // Every block moves the position on by at least three bytes, and the maximum stops the walk.
    bool afterImage = false;
    for (;;) {
        if (position > maximum) {
            record->m_u64Length = position;
            return 1;
        }
        const u8* block = window.Lookup(position);
        if (block == nullptr) {
            if (!afterImage) return 0;
            record->m_u64Length = position + 1;
            return 1;
        }
        if (*block == '!') {
            // Extension: introducer, label, then its data sub-blocks. Comments and application
            // data may come after the last image as well as before the first.
            position += 2;
            if (!SkipSubBlocks(window, position, maximum)) return 0;
            continue;
        }
        u64 image = position;
        if (*block != ',') {
            // The trailer, or whatever ends a damaged file after its images: the file ends with
            // this byte.
            if (afterImage || *block == ';') {
                record->m_u64Length = position + 1;
                return 1;
            }
            // Before the first image, the separator may follow within 512 bytes.
            u64 available = 0;
            const u8* span = window.LookupSpan(position, &available, 513);
            if (span == nullptr) return 0;
            const u64 reach = available < 513 ? available : 513;
            const u8* comma = static_cast<const u8*>(std::memchr(span, ',', reach));
            if (comma == nullptr) return 0;
            image = position + static_cast<u64>(comma - span);
        }
        const u8* descriptor = window.Lookup(image, 10);
        if (descriptor == nullptr) return 0;
        position = image + 10;
        if (descriptor[9] & 0x80) position += 3ULL << ((descriptor[9] & 7) + 1);
        position += 1;  // the LZW minimum code size
        if (!SkipSubBlocks(window, position, maximum)) return 0;
        afterImage = true;
    }
}
