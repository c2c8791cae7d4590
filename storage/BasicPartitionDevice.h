// A window [start, start + count) on another device: a partition, or a file system found
// anywhere on a disk. It does not own the device it looks into.
#pragma once

#include "storage/StorageDevice.h"

class CBasicPartitionDevice : public IStorageDevice {
public:
    CBasicPartitionDevice(IStorageDevice* parent, u64 startSector, u64 sectorCount);

    // Fails when first is at or past the end, or when more sectors are asked than the whole
    // window holds. A read running over the end gets what lies inside from the parent and zero
    // sectors for the rest, whatever the parent answered.
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override { return m_sectorCount; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    u64 GetStartSector() const { return m_startSector; }
    IStorageDevice* GetParent() const { return m_parent; }

private:
    IStorageDevice* m_parent;
    u64 m_startSector;
    u64 m_sectorCount;
};
