// TIFF: the first image file directory (IFD) and the strips it points to. Writers commonly put
// the directory and its out-of-line values after the image data, so the file ends at whichever
// comes last: a strip, the directory, or a value the directory points to.
#include <algorithm>
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"

namespace {

struct ByteOrder {
    bool big;
    u16 U16(const u8* p) const { return big ? LoadBE16(p) : LoadLE16(p); }
    u32 U32(const u8* p) const { return big ? LoadBE32(p) : LoadLE32(p); }
};

u64 TiffTypeSize(u16 type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

constexpr u32 kMaxIfdEntries = 512;

// The values of a strip array: count SHORT or LONG values, inline when they fit in four bytes.
bool ReadStripValues(RawSectorWindow& window, const ByteOrder& order, u16 type, u64 count, const u8* valueField,
                     u64 maximum, std::vector<u64>& out) {
    const u64 size = type == 3 ? 2 : 4;
    // Every value takes at least two bytes of the file, so no real array holds more than this.
    const u64 bound = maximum / 2 + 1;
    if (count > bound) count = bound;
    out.clear();
    if (count * size <= 4) {
        for (u64 i = 0; i < count; ++i) {
            out.push_back(size == 2 ? order.U16(valueField + 2 * i) : order.U32(valueField + 4 * i));
        }
        return true;
    }
    const u64 offset = order.U32(valueField);
    out.reserve(static_cast<size_t>(std::min<u64>(count, 65536)));
    for (u64 i = 0; i < count; ++i) {
        const u8* p = window.Lookup(offset + i * size, static_cast<u32>(size));
        if (p == nullptr) return false;
        out.push_back(size == 2 ? order.U16(p) : order.U32(p));
    }
    return true;
}

}  // namespace

void FileTIFAnalyser::GetFirstBytes(std::bitset<256>& out) const {
    out.set('M');
    out.set('I');
}

int FileTIFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    static const u8 kBig[4] = {'M', 'M', 0x00, 0x2A};
    static const u8 kLittle[4] = {'I', 'I', 0x2A, 0x00};
    if (std::memcmp(sector, kBig, 4) != 0 && std::memcmp(sector, kLittle, 4) != 0) return 0;
    record->m_dwTypeId = 60;
    return 1;
}

int FileTIFAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    u8 first[kSectorSize];
    if (!ReadFileSectors(device, first, record->m_u64StartSector, 1)) return 0;
    ByteOrder order{};
    if (first[0] == 'M' && first[1] == 'M') {
        order.big = true;
    } else if (first[0] == 'I' && first[1] == 'I') {
        order.big = false;
    } else {
        return 0;
    }
    record->m_u64Length = 0;
    const u64 maximum = MaxCarvedSize();
    const u64 ifd = order.U32(first + 4);
    if (ifd > maximum) return 1;
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* countField = window.Lookup(ifd, 2);
    if (countField == nullptr) return 1;
    const u32 entries = order.U16(countField);
    if (entries > kMaxIfdEntries) return 1;

    u64 end = ifd + 2 + 12ULL * entries + 4;  // the directory and its next-directory offset
    u16 offsetsType = 0, countsType = 0;
    u64 offsetsCount = 0, countsCount = 0;
    u8 offsetsField[4] = {}, countsField[4] = {};
    for (u32 i = 0; i < entries; ++i) {
        const u8* entry = window.Lookup(ifd + 2 + 12ULL * i, 12);
        if (entry == nullptr) return 1;
        const u16 tag = order.U16(entry);
        const u16 type = order.U16(entry + 2);
        const u64 count = order.U32(entry + 4);
        const u8* value = entry + 8;
        const u64 bytes = count * TiffTypeSize(type);
        const u64 valueOffset = order.U32(value);
        if (tag == 258 && type == 3 && count != 1) {
            if (window.Lookup(valueOffset, 6) == nullptr) return 1;
        } else if ((tag == 271 || tag == 272) && bytes > 4) {
            if (window.Lookup(valueOffset) == nullptr) return 1;
        }
        if (tag == 273) {
            offsetsType = type;
            offsetsCount = count;
            std::memcpy(offsetsField, value, 4);
        } else if (tag == 279) {
            countsType = type;
            countsCount = count;
            std::memcpy(countsField, value, 4);
        }
        // Out-of-line values (those larger than the four-byte field) lie elsewhere in the file.
        if (bytes > 4 && valueOffset + bytes <= maximum) end = std::max(end, valueOffset + bytes);
    }
    if (offsetsCount == 0 || countsCount == 0) return 1;

    std::vector<u64> offsets, counts;
    if (!ReadStripValues(window, order, offsetsType, offsetsCount, offsetsField, maximum, offsets)) return 1;
    if (!ReadStripValues(window, order, countsType, countsCount, countsField, maximum, counts)) return 1;
    u64 lastStripEnd = 0, largestOffset = 0, sum = 0;
    const size_t strips = std::min(offsets.size(), counts.size());
    for (size_t i = 0; i < strips; ++i) {
        sum += counts[i];
        if (i == 0 || offsets[i] > largestOffset) {
            largestOffset = offsets[i];
            lastStripEnd = offsets[i] + counts[i];
        }
    }
    if (strips == 0) return 1;
    record->m_u64Length = std::max({lastStripEnd, sum, end});
    return 1;
}
