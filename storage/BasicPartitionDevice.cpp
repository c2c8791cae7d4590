/*
 * Turns a window's sector numbers into its parent's by adding the start sector, once range checks
 * have passed.
 */
#include "storage/BasicPartitionDevice.h"

#include <cstring>

CBasicPartitionDevice::CBasicPartitionDevice(IStorageDevice* parent, u64 startSector, u64 sectorCount)
    : m_parent(parent), m_startSector(startSector), m_sectorCount(sectorCount) {}

BOOL CBasicPartitionDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    if (m_parent == nullptr) return FALSE;
    if ((firstSector >> 63) != 0 || firstSector >= m_sectorCount || sectorCount > m_sectorCount) return FALSE;
    // A window placed by a damaged table may end past what a sector number can address.
    if (firstSector > UINT64_MAX - m_startSector) return FALSE;
    // Subtracting cannot wrap, as firstSector is below the count. In a window of 100 sectors, a
    // read of 8 from 96 takes 4 from the parent and zeroes 4.
    const u64 inside = sectorCount > m_sectorCount - firstSector ? m_sectorCount - firstSector : sectorCount;
    const BOOL result = m_parent->ReadSectors(buffer, m_startSector + firstSector, inside);
    if (inside < sectorCount) {
        std::memset(static_cast<u8*>(buffer) + inside * kSectorSize, 0, (sectorCount - inside) * kSectorSize);
    }
    return result;
}
