// TIFF: the chain of image file directories (IFDs), one per page, and the strips or tiles they
// point to. Writers commonly put each directory and its out-of-line values after the page's
// image data, so the file ends at whichever byte comes last: a strip, a directory, or a value a
// directory points to.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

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

// Every value takes at least two bytes of the file, so no real array holds more than this.
u64 StripValueBound(u64 maximum) { return maximum / 2 + 1; }

// The values of a strip array: count SHORT or LONG values, inline when they fit in four bytes.
bool ReadStripValues(RawSectorWindow& window, const ByteOrder& order, u16 type, u64 count, const u8* valueField,
                     u64 maximum, std::vector<u64>& out) {
    const u64 size = type == 3 ? 2 : 4;
    const u64 bound = StripValueBound(maximum);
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

// What the walk of one directory found.
enum class IfdResult { Measured, NoImageData, Failed };

// Reads the directory at ifd: the furthest byte that it, its out-of-line values and its strips
// (or tiles) reach goes into *end, the offset of the next directory into *next, and the sum of
// the byte counts is added to *sum (only for a page that measured). *budget bounds the bytes of
// strip values that later directories may still read, so directories that share one large
// array cannot multiply the work. Only the first directory, which decides whether the file is a
// TIFF at all, has its make, model and bits-per-sample values checked, which keeps the reads of
// a later page to its directory and its two arrays.
IfdResult MeasureIfd(RawSectorWindow& window, const ByteOrder& order, u64 ifd, bool first, u64 maximum, u64* budget,
                     u64* end, u64* sum, u64* next) {
    const u8* countField = window.Lookup(ifd, 2);
    if (countField == nullptr) return IfdResult::Failed;
    const u32 entries = order.U16(countField);
    if (entries > kMaxIfdEntries) return IfdResult::Failed;

    const u64 nextField = ifd + 2 + 12ULL * entries;
    u64 reach = nextField + 4;  // the directory and its next-directory offset
    u16 offsetsType = 0, countsType = 0;
    u64 offsetsCount = 0, countsCount = 0;
    u8 offsetsField[4] = {}, countsField[4] = {};
    for (u32 i = 0; i < entries; ++i) {
        const u8* entry = window.Lookup(ifd + 2 + 12ULL * i, 12);
        if (entry == nullptr) return IfdResult::Failed;
        const u16 tag = order.U16(entry);
        const u16 type = order.U16(entry + 2);
        const u64 count = order.U32(entry + 4);
        const u8* value = entry + 8;
        const u64 bytes = count * TiffTypeSize(type);
        const u64 valueOffset = order.U32(value);
        if (first && tag == 258 && type == 3 && count != 1) {
            if (window.Lookup(valueOffset, 6) == nullptr) return IfdResult::Failed;
        } else if (first && (tag == 271 || tag == 272) && bytes > 4) {
            if (window.Lookup(valueOffset) == nullptr) return IfdResult::Failed;
        }
        // Strip offsets and byte counts, or the tile offsets and byte counts of a tiled page.
        if (tag == 273 || tag == 324) {
            offsetsType = type;
            offsetsCount = count;
            std::memcpy(offsetsField, value, 4);
        } else if (tag == 279 || tag == 325) {
            countsType = type;
            countsCount = count;
            std::memcpy(countsField, value, 4);
        }
        // Out-of-line values (those larger than the four-byte field) lie elsewhere in the file.
        if (bytes > 4 && valueOffset + bytes <= maximum) reach = std::max(reach, valueOffset + bytes);
    }
    const u8* nextOffset = window.Lookup(nextField, 4);
    *next = nextOffset != nullptr ? order.U32(nextOffset) : 0;
    *end = reach;
    if (offsetsCount == 0 || countsCount == 0) return IfdResult::NoImageData;

    const u64 bound = StripValueBound(maximum);
    const u64 cost = std::min(offsetsCount, bound) * (offsetsType == 3 ? 2 : 4) +
                     std::min(countsCount, bound) * (countsType == 3 ? 2 : 4);
    if (cost <= *budget) {
        *budget -= cost;
    } else if (first) {
        *budget = 0;
    } else {
        return IfdResult::Failed;
    }
    std::vector<u64> offsets, counts;
    if (!ReadStripValues(window, order, offsetsType, offsetsCount, offsetsField, maximum, offsets)) {
        return IfdResult::Failed;
    }
    if (!ReadStripValues(window, order, countsType, countsCount, countsField, maximum, counts)) {
        return IfdResult::Failed;
    }
    const size_t strips = std::min(offsets.size(), counts.size());
    if (strips == 0) return IfdResult::NoImageData;
    u64 pageSum = 0;
    for (size_t i = 0; i < strips; ++i) {
        const u64 stripEnd = offsets[i] + counts[i];
        // A later page that points past the maximum carved size is not one of this file's.
        if (!first && stripEnd > maximum) return IfdResult::Failed;
        pageSum += counts[i];
        reach = std::max(reach, stripEnd);
    }
    *sum += pageSum;
    *end = reach;
    return IfdResult::Measured;
}

constexpr u32 kMaxIfds = 1000;

}  // namespace

void FileTIFAnalyser::GetFirstBytes(std::bitset<256>& out) const {
    out.set('M');
    out.set('I');
}

int FileTIFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    static const u8 kBig[4] = {'M', 'M', 0x00, 0x2A};
    static const u8 kLittle[4] = {'I', 'I', 0x2A, 0x00};
    if (std::memcmp(sector, kBig, 4) != 0 && std::memcmp(sector, kLittle, 4) != 0) return 0;
    record->m_dwTypeId = RawTypeId("TIF");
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
    RawSectorWindow window(device, record->m_u64StartSector);

    // The first directory decides whether this is a file at all; each later page extends it.
    // The chain ends at a next offset of 0, a directory seen before, one past the maximum, one
    // that cannot be read, or after kMaxIfds directories.
    std::unordered_set<u64> visited;
    u64 budget = maximum;  // the strip arrays of a real file fit in the file
    u64 end = 0, sum = 0;
    u64 ifd = order.U32(first + 4);
    for (u32 n = 0; n < kMaxIfds && ifd != 0; ++n) {
        if (ifd > maximum || !visited.insert(ifd).second) break;
        u64 reach = 0, next = 0;
        const IfdResult result = MeasureIfd(window, order, ifd, n == 0, maximum, &budget, &reach, &sum, &next);
        if (n == 0 && result != IfdResult::Measured) return 1;
        if (result == IfdResult::Failed) break;
        end = std::max(end, reach);
        ifd = next;
    }
    record->m_u64Length = std::max(end, sum);
    return 1;
}
