// Layered paint-program formats: Photoshop (sections, then the image data), Paint Shop Pro (a
// chain of blocks) and Corel Photo-Paint (a table of sections).
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

// ---- Photoshop (all numbers big-endian) -----------------------------------------------------

void FilePSDAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('8'); }

int FilePSDAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "8BPS", 4) != 0) return 0;
    record->m_dwTypeId = RawTypeId("PSD");
    return 1;
}

// Works through the layout in order: a 26-byte header, three sections with a length before each, a
// two-byte compression method, then the image data. A field that cannot be read, or a method other
// than 0 or 1, gives 0.
int FilePSDAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* head = window.Lookup(0, 30);
    if (head == nullptr) return 0;
    if (LoadBE16(head + 4) != 1 || LoadBE16(head + 6) != 0 || LoadBE32(head + 8) != 0) return 0;
    const u64 channels = LoadBE16(head + 12);
    const u64 height = LoadBE32(head + 14);
    const u64 width = LoadBE32(head + 18);
    const u64 depth = LoadBE16(head + 22);
    const u64 maximum = MaxCarvedSize();

    // Colour-mode data, image resources, layer and mask data: each a length and its bytes.
    u64 position = 26;
    for (int section = 0; section < 3; ++section) {
        const u8* length = window.Lookup(position, 4);
        if (length == nullptr) return 0;
        // The length does not count its own four bytes. Three empty sections put the compression
        // method at 26 + 3 * 4 = 38.
        position += 4 + static_cast<u64>(LoadBE32(length));
    }
    const u8* compression = window.Lookup(position, 2);
    if (compression == nullptr) return 0;
    const u16 method = LoadBE16(compression);
    position += 2;

    if (method == 0) {
        // Raw data: depth x channels x width x height bits, computed without overflow and never
        // taken past the maximum carved size.
        u64 bits = 0;
        bool overflow = __builtin_mul_overflow(depth, channels, &bits) || __builtin_mul_overflow(bits, width, &bits) ||
                        __builtin_mul_overflow(bits, height, &bits);
        // One byte over the maximum marks an oversized result as too large instead of letting a
        // wrapped product pass for a small file. Depth 8, 3 channels and 100 x 50 pixels give
        // 120000 bits, so 15000 bytes.
        u64 bytes = overflow ? maximum + 1 : bits / 8;
        if (bytes > maximum + 1) bytes = maximum + 1;
        record->m_u64Length = position + bytes;
        return 1;
    }
    if (method == 1) {
        // RLE: one u16 byte count per row and channel, then the rows.
        const u64 rows = height * channels;  // both below 2^32 and 2^16: no overflow
        u64 sum = 0;
        u64 i = 0;
        // Damaged header numbers can ask for nearly 2^48 rows, so the position also bounds the
        // loop. Afterwards i is the number of counts read and position + 2 * i the end of the
        // table.
        for (; i < rows && position + 2 * i <= maximum; ++i) {
            const u8* count = window.Lookup(position + 2 * i, 2);
            if (count == nullptr) return 0;
            sum += LoadBE16(count);
        }
        record->m_u64Length = position + 2 * i + sum;
        return 1;
    }
    return 0;
}

// ---- Paint Shop Pro -------------------------------------------------------------------------

namespace {
const u8 kPspSignature[32] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ', 'I',
                              'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', 0x0A, 0x1A, 0, 0, 0, 0, 0};
const u8 kPspBlock[4] = {0x7E, 0x42, 0x4B, 0x00};
}  // namespace

void FilePSPAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('P'); }

int FilePSPAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kPspSignature, 32) != 0) return 0;
    record->m_dwTypeId = RawTypeId("PSP");
    return 1;
}

int FilePSPAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    u64 block = 36;
    const u8* p = window.Lookup(block, 10);
    if (p == nullptr || std::memcmp(p, kPspBlock, 4) != 0) return 0;
    u64 position = block;
    for (;;) {
        // p must hold the header of the block at `block`: four marker bytes, two more, and the
        // data length at 6. A block at 36 with 100 data bytes ends at 146. Each turn moves on by
        // at least 10 bytes, so the chain cannot loop.
        position = block + LoadLE32(p + 6) + 10;
        if (position > maximum) break;
        p = window.Lookup(position, 10);
        if (p == nullptr) return 0;
        if (std::memcmp(p, kPspBlock, 4) != 0) break;
        block = position;
    }
    if (position < 512) return 0;
    record->m_u64Length = position;
    return 1;
}

// ---- Corel Photo-Paint ----------------------------------------------------------------------

void FileCPTAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('C'); }

int FileCPTAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "CPT", 3) != 0 || std::memcmp(sector + 4, "FILE", 4) != 0) return 0;
    if (sector[3] != '7' && sector[3] != '8' && sector[3] != '9') return 0;
    if (LoadLE32(sector + 52) != 316) return 0;
    record->m_dwTypeId = RawTypeId("CPT");
    return 1;
}

int FileCPTAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    // Leaves the output unchanged on failure; each caller then returns 0, so the zero initial
    // values are never used.
    auto read32 = [&window](u64 offset, u32* out) {
        const u8* p = window.Lookup(offset, 4);
        if (p == nullptr) return false;
        *out = LoadLE32(p);
        return true;
    };
    u32 table = 0, count = 0, last = 0;
    if (!read32(52, &table) || window.Lookup(table) == nullptr || !read32(40, &count)) return 0;
    // The first word of the last 8-byte entry of the section table.
    const u64 lastEntry = static_cast<u64>(table) + 8ULL * count;
    // lastEntry is the end of the table, and the test against 8 keeps the subtraction from
    // wrapping below zero. With the table at 316 and five entries the end is 356 and the word is
    // read at 348.
    if (lastEntry < 8 || !read32(lastEntry - 8, &last) || window.Lookup(last) == nullptr) return 0;
    u64 d = static_cast<u64>(last) + 60;
    u32 link = 0, atD = 0;
    if (!read32(static_cast<u64>(last) + 32, &link) || !read32(d, &atD)) return 0;
    // When the word at last + 60 repeats the link, the pair to read lies link bytes further on:
    // last 1000 and link 200 move d from 1060 to 1260.
    if (link != 0 && atD == link) d = static_cast<u64>(link) + last + 60;
    u32 e = 0, f = 0;
    if (!read32(d, &e) || !read32(d + 4, &f)) return 0;
    // e points just past two words whose sum becomes the length: e = 5000 reads 4992 and 4996, and
    // 4000 and 900 there give 4900. If e or f is zero, the offset held in last is used instead.
    if (e != 0 && f != 0) {
        u32 a = 0, b = 0;
        if (e < 8 || !read32(e - 8, &a) || !read32(e - 4, &b)) return 0;
        record->m_u64Length = static_cast<u64>(a) + b;
    } else {
        record->m_u64Length = last;
    }
    return 1;
}
