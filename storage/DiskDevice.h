// A physical disk, opened by its number in the disk table (platform/DiskTable.h), read only.
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>

#include "platform/BlockDevice.h"
#include "platform/SystemRoots.h"
#include "storage/DiskIdentity.h"
#include "storage/StorageDevice.h"

// The sector count rule of a disk. g is the geometry's product and cylinder the sectors of one
// cylinder. The length (when known) wins when it is not below g; otherwise the first READ
// CAPACITY value that lies strictly between g and g + one cylinder; otherwise g itself.
u64 ChooseDiskSectorCount(u64 g, u64 cylinder, bool haveLength, u64 lengthSectors, const u64* capacities,
                          size_t capacityCount);

class CDiskDevice : public IStorageDevice {
public:
    explicit CDiskDevice(int diskNumber);
    CDiskDevice(int diskNumber, const SystemRoots& roots);
    ~CDiskDevice() override;

    // Reads fail until GetSectorCount has run once: the count it caches bounds every read.
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override;
    BOOL Open() override;
    BOOL Close() override;

    BOOL IsOpen() const { return m_fd >= 0; }
    BOOL GetDriveGeometry(DriveGeometry* geometry);
    u32 GetHeadCount();
    int GetDiskIndex() const;
    BOOL GetDiskIdentity(DiskIdentity* identity);

    // The node and the sysfs folder of the disk once it was found in the table.
    const std::string& NodePath() const { return m_node; }
    const std::string& SysDir() const { return m_sysDir; }

private:
    int m_fd = -1;
    i32 m_diskNumber;
    std::atomic<u64> m_sectorCount{0};

    SystemRoots m_roots;
    // The disk this object stands for, fixed at its first open, so a reopen after the disks
    // changed cannot reach another disk that now has the same number.
    std::string m_name;
    std::string m_node;
    std::string m_sysDir;
    bool m_haveIdentity = false;
    dev_t m_rdev = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};
