// ASF (Windows Media): a header object, a data object and a simple index object, each a GUID and
// a 64-bit size. The objects are read as whole sectors into the analyser's own buffer.
#include <cstring>

#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {

const u8 kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const u8 kDataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const u8 kSimpleIndexObject[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                   0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
constexpr u64 kObjectHeaderBytes = 24;  // GUID and u64 size

}  // namespace

void FileASFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(kHeaderObject[0]); }

int FileASFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kHeaderObject, 16) != 0) return 0;
    record->m_dwTypeId = RawTypeId("ASF");
    record->m_u64Length = 0;
    return 1;
}

int FileASFAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    const u8* const expected[3] = {kHeaderObject, kDataObject, kSimpleIndexObject};
    const u64 start = record->m_u64StartSector;
    const u64 maximum = MaxCarvedSize();
    u64 position = 0;
    for (int object = 0; object < 3; ++object) {
        if (position > maximum) break;
        const u64 sector = position / kSectorSize;
        const u64 at = position % kSectorSize;
        // Two sectors whenever the object's 24-byte header does not fit in the first one.
        const u64 count = at + kObjectHeaderBytes > kSectorSize ? 2 : 1;
        const bool read = sector <= ~0ULL - start && ReadFileSectors(device, m_buffer, start + sector, count);
        const bool found = read && std::memcmp(m_buffer + at, expected[object], 16) == 0;
        if (!found) {
            // The index is optional: without it (or where the device ends after the data) the
            // file ends after its data object. Without a data object there is no length.
            if (object < 2) return 0;
            break;
        }
        const u64 size = LoadLE64(m_buffer + at + 16);
        if (__builtin_add_overflow(position, size, &position)) return 0;  // a size no file has
    }
    record->m_u64Length = position;
    return 1;
}
