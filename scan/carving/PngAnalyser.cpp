// PNG: the signature, an IHDR chunk, then chunks up to IEND.
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {
// Bounds both the walk position and the length of one chunk, at 20 MiB. A step of the loop can
// therefore carry the position to little more than twice this, far from overflowing 64 bits.
constexpr u64 kPngWalkLimit = 20971520;
const u8 kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}  // namespace

// Must stay equal to kPngSignature[0], since the search offers this class only the sectors whose
// first byte is set here.
void FilePNGAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x89); }

int FilePNGAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kPngSignature, 8) != 0) return 0;
    record->m_dwTypeId = RawTypeId("PNG");
    return 1;
}

int FilePNGAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, 24);
    if (head == nullptr || std::memcmp(head + 12, "IHDR", 4) != 0) return 0;
    const u32 width = LoadBE32(head + 16);
    const u32 height = LoadBE32(head + 20);
    if (width == 0 || height == 0 || (width & 0x80000000u) || (height & 0x80000000u)) return 0;
    // The first chunk starts at 8, after the signature, and a chunk adds 12 bytes of length, type
    // and checksum to its data: with 13 data bytes the walk starts at 8 + 12 + 13 = 33.
    u64 position = 20 + static_cast<u64>(LoadBE32(head + 8));
    bool imageData = false;
    while (position <= kPngWalkLimit) {
        const u8* chunk = window.Lookup(position, 8);
        if (chunk == nullptr) return 0;
        const u64 length = LoadBE32(chunk);
        if (length > kPngWalkLimit) {
            // A damaged chunk after the image data: the file is taken to end there.
            if (!imageData) return 0;
            // The length stops before the damaged chunk's own header, so none of its bytes are
            // carved.
            record->m_u64Length = position;
            return 1;
        }
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) imageData = true;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            record->m_u64Length = position + length + 12;
            return 1;
        }
        position += length + 12;
    }
    return 0;
}
