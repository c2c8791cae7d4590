// A read window over another device: LoadWindow reads one window of sectors at once, and later
// reads that fall inside it are served from memory. The complete scan loads one 1000-sector
// window per step so that every search controller's reads of that step cost no I/O.
//
// Safe to use from several threads: loading and copying hold the window's lock.
#pragma once

#include <memory>
#include <mutex>

#include "storage/StorageDevice.h"

class CStorageDeviceWithCache : public IStorageDevice {
public:
    explicit CStorageDeviceWithCache(IStorageDevice* inner);
    ~CStorageDeviceWithCache() override = default;

    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override;
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    // A new, empty window of that many sectors. FALSE (and the old window kept) when its byte
    // size would pass the 32-bit byte count of one read.
    BOOL SetWindowSize(u32 sectors);
    // Loads window index (sectors index*size .. index*size+size-1, the last one shorter). FALSE
    // for an index past the last window, which keeps the loaded one. When the inner device fails
    // the load, the window holds nothing and every read goes to the inner device.
    BOOL LoadWindow(u32 index);

    u32 GetWindowSize() const;
    i64 GetLoadedIndex() const;
    // How many sectors of the loaded window hold the inner device's data.
    u64 GetValidSectors() const;

private:
    IStorageDevice* m_pStorageDevice;
    std::unique_ptr<u8[]> m_window;
    u32 m_windowSize = 0;
    i64 m_loadedIndex = -1;
    u64 m_validSectors = 0;
    mutable std::mutex m_mutex;
};
