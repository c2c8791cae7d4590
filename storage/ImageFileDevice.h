// A raw image file read as a device.
#pragma once

#include <string>

#include "storage/StorageDevice.h"

class CImageFileDevice : public IStorageDevice {
public:
    explicit CImageFileDevice(const char* path);
    ~CImageFileDevice() override;
    BOOL ReadSectors(void* buffer, u64 first, u64 n) override;
    u64 GetSectorCount() override;
    BOOL Open() override;
    BOOL Close() override;

private:
    std::string m_path;
    int m_fd = -1;
};
