// A volume reached by its drive letter: the letter table (platform/DriveLetters.h) names the
// device node, which is opened read only.
#pragma once

#include "platform/BlockDevice.h"
#include "storage/StorageDevice.h"

class CVolumeDevice : public IStorageDevice {
public:
    explicit CVolumeDevice(char driveLetter);
    ~CVolumeDevice() override;

    // No range check: a read must lie wholly inside the volume to succeed.
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    // Whole cylinders of the geometry (the count of a floppy); 0 without a node or a geometry.
    u64 GetSectorCount() override;
    BOOL Open() override;
    BOOL Close() override;

    BOOL IsOpen() const { return m_fd >= 0; }
    char GetDriveLetter() const { return m_driveLetter; }
    BOOL GetDriveGeometry(DriveGeometry* geometry);
    u32 GetMediaType();
    // The volume is mounted and its file system answers a free-space query.
    BOOL IsAccessible();

private:
    int m_fd = -1;
    char m_driveLetter;
};
