// A window [start, start + count) on another device.
#pragma once

#include <cstring>

#include "storage/StorageDevice.h"

class CBasicPartitionDevice : public IStorageDevice {
public:
    CBasicPartitionDevice(IStorageDevice* parent, u64 startSector, u64 sectorCount)
        : m_parent(parent), m_start(startSector), m_count(sectorCount) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        if (!m_parent || first >= m_count || n > m_count) return FALSE;
        const u64 inside = first + n > m_count ? m_count - first : n;
        BOOL ok = m_parent->ReadSectors(buffer, m_start + first, inside);
        if (inside < n) std::memset(static_cast<u8*>(buffer) + inside * kSectorSize, 0, (n - inside) * kSectorSize);
        return ok;
    }
    u64 GetSectorCount() override { return m_count; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    u64 GetStartSector() const { return m_start; }

private:
    IStorageDevice* m_parent;
    u64 m_start;
    u64 m_count;
};
