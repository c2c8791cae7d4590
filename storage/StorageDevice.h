// A device of 512-byte sectors addressed by 64-bit sector numbers: the one interface through
// which every byte the program recovers is read. No device ever writes.
#pragma once

#include "platform/Types.h"

class IStorageDevice {
public:
    virtual ~IStorageDevice() = default;
    // Copies sectorCount * 512 bytes into buffer. Each device defines its range checks, clamping
    // and success.
    virtual BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) = 0;
    virtual u64 GetSectorCount() = 0;
    virtual BOOL Open() = 0;
    virtual BOOL Close() = 0;
};
