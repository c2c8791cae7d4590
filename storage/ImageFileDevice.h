// A raw image file read as a disk: sector s is bytes s*512 .. s*512+511 of the file.
#pragma once

#include "storage/StorageDevice.h"

class CImageFileDevice : public IStorageDevice {
public:
    // Paths of 1..259 bytes are kept; any other path leaves the device without one, so it never
    // opens. A given path (even one not kept) is opened at once.
    explicit CImageFileDevice(const char* path);
    ~CImageFileDevice() override;

    // No range check: a read succeeds when every requested sector is in the file.
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    // The file size in whole sectors; 0 when not open.
    u64 GetSectorCount() override;
    BOOL Open() override;
    BOOL Close() override;

    BOOL IsOpen() const { return m_fd >= 0; }
    const char* GetPath() const { return m_path; }

private:
    int m_fd = -1;
    char m_path[520] = {};
};
