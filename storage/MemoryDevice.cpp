/*
 * Serves reads by copying out of one byte vector, then zeroes the sectors named in an ordered set
 * of failing numbers. Two atomic counters record the requests. The vector and the set have no
 * lock, so failures and fills belong before any concurrent reads.
 */
#include "storage/MemoryDevice.h"

#include <cstring>

MemoryDevice::MemoryDevice(u64 sectorCount) : m_bytes(sectorCount * kSectorSize), m_sectorCount(sectorCount) {}

MemoryDevice::MemoryDevice(std::vector<u8> bytes) : m_bytes(std::move(bytes)) {
    m_sectorCount = (m_bytes.size() + kSectorSize - 1) / kSectorSize;
    m_bytes.resize(m_sectorCount * kSectorSize, 0);
}

BOOL MemoryDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    // Counted ahead of the range check and the cut, so refused reads count too, and shortened ones
    // with their full request.
    m_readCalls.fetch_add(1);
    m_sectorsRequested.fetch_add(sectorCount);
    if (firstSector >= m_sectorCount) return FALSE;
    // Subtracting cannot wrap after the check above: with 10 sectors, a read of 5 from sector 8
    // becomes 2.
    if (sectorCount > m_sectorCount - firstSector) sectorCount = m_sectorCount - firstSector;
    u8* out = static_cast<u8*>(buffer);
    std::memcpy(out, m_bytes.data() + firstSector * kSectorSize, sectorCount * kSectorSize);
    BOOL ok = TRUE;
    for (auto it = m_failing.lower_bound(firstSector); it != m_failing.end() && *it < firstSector + sectorCount; ++it) {
        std::memset(out + (*it - firstSector) * kSectorSize, 0, kSectorSize);
        ok = FALSE;
    }
    return ok;
}

void MemoryDevice::SetFailingSector(u64 sector, bool failing) {
    if (failing) {
        m_failing.insert(sector);
    } else {
        m_failing.erase(sector);
    }
}

void MemoryDevice::SetFailingRange(u64 first, u64 count) {
    for (u64 s = first; s < first + count; ++s) m_failing.insert(s);
}

void MemoryDevice::FillWithSectorNumbers() {
    for (u64 s = 0; s < m_sectorCount; ++s) {
        for (u32 off = 0; off < kSectorSize; off += 8) StoreLE64(Sector(s) + off, s);
    }
}

void MemoryDevice::ResetCounters() {
    m_readCalls.store(0);
    m_sectorsRequested.store(0);
}

u64 SectorStamp(const u8* sectorBytes) { return LoadLE64(sectorBytes); }
