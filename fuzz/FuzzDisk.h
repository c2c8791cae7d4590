// A disk of a fixed number of sectors that starts with the fuzz input; everything behind the
// input reads as zeros, so links in the input may point far beyond the bytes given. A read that
// does not lie wholly inside the disk, or of more than 4096 sectors, fails.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/StorageDevice.h"

class FuzzDisk : public IStorageDevice {
public:
    FuzzDisk(const u8* data, size_t size, u64 sectors) : m_data(data, data + size), m_sectors(sectors) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        if (first >= m_sectors || count > m_sectors - first || count > 4096) return FALSE;
        u8* out = static_cast<u8*>(buffer);
        std::memset(out, 0, count * kSectorSize);
        const u64 begin = first * kSectorSize;
        if (begin < m_data.size()) {
            const u64 n = std::min<u64>(m_data.size() - begin, count * kSectorSize);
            std::memcpy(out, m_data.data() + begin, n);
        }
        return TRUE;
    }
    u64 GetSectorCount() override { return m_sectors; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

private:
    std::vector<u8> m_data;
    u64 m_sectors;
};
