// Canon CRW raw images: the heap header, then a search for the camera's 144-byte description
// record, whose position gives the length.
#include <cstring>

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {
constexpr u64 kCrwSearchLimit = 20971520;
const u8 kCrwSignature[16] = {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 0x02, 0x00};
const char kDescription[] = "High definition CCD image";
const char kCrwDescription[] = "CRW:High definition CCD image";
constexpr u64 kRecordBytes = 144;
}  // namespace

void FileCRWAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x49); }

int FileCRWAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kCrwSignature, 16) != 0) return 0;
    record->m_dwTypeId = RawTypeId("CRW");
    return 1;
}

// Looks for each 'H' from offset 16 on and tests a whole record there, so m_buffer has to hold two
// sectors: a record that starts late in one runs on into the next. A read that fails gives no
// length at all, while a search that finds nothing gives the limit as the length.
int FileCRWAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    const u64 start = record->m_u64StartSector;
    // No file sector has this number, so the first pass always reads.
    u64 loaded = ~0ULL;      // file sector in m_buffer[0..512)
    bool nextLoaded = false;  // whether m_buffer[512..1024) holds the sector after it
    u64 offset = 16;
    while (offset <= kCrwSearchLimit) {
        const u64 sector = offset / kSectorSize;
        if (sector != loaded) {
            if (!ReadFileSectors(device, m_buffer, start + sector, 1)) return 0;
            loaded = sector;
            // The second half of the buffer still holds the successor of the previous sector.
            nextLoaded = false;
        }
        const u64 inSector = offset % kSectorSize;
        // Candidates in this sector: the first byte of the description text.
        const u8* hit = static_cast<const u8*>(std::memchr(m_buffer + inSector, 'H', kSectorSize - inSector));
        if (hit == nullptr) {
            offset = (sector + 1) * kSectorSize;
            continue;
        }
        offset = sector * kSectorSize + static_cast<u64>(hit - m_buffer);
        // The limit is itself a sector boundary (40960 * 512), so a hit further into that last
        // sector is already past it.
        if (offset > kCrwSearchLimit) break;
        const u64 at = offset % kSectorSize;
        // A record at 400 ends at 544 and needs the second sector; one at 368 ends at 512 and does
        // not.
        if (at + kRecordBytes > kSectorSize && !nextLoaded) {
            if (!ReadFileSectors(device, m_buffer + kSectorSize, start + sector + 1, 1)) return 0;
            nextLoaded = true;
        }
        const u8* r = m_buffer + at;
        if (std::memcmp(r, kDescription, sizeof kDescription - 1) == 0 &&
            std::memcmp(r + 32, kCrwDescription, sizeof kCrwDescription - 1) == 0 && std::memcmp(r + 122, "Canon", 5) == 0 &&
            std::memcmp(r + 128, "Canon PowerShot", 15) == 0) {
            // An offset of 1000 gives 1024, and one of 1024 stays as it is.
            u64 length = (offset + kSectorSize - 1) / kSectorSize * kSectorSize;
            const u64 end = DeviceEndSector(device);
            // A start at or past the device's end gives 0 here, where the plain subtraction would
            // wrap.
            const u64 available = end > start ? (end - start) * kSectorSize : 0;
            if (length > available) length = available;
            record->m_u64Length = length;
            return 1;
        }
        ++offset;
    }
    record->m_u64Length = kCrwSearchLimit;
    return 1;
}
