// Pieces the fuzz targets share: the input as a whole disk padded with 64 sectors of zeros, and
// fields taken one by one from the input (zero once it runs out).
#pragma once

#include <cstring>
#include <vector>

#include "storage/StorageDevice.h"

class BytesDevice : public IStorageDevice {
public:
    BytesDevice(const u8* data, size_t size) : m_bytes(data, data + size) {
        m_bytes.resize((size + 511) / 512 * 512 + 512 * 64, 0);
    }
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        const u64 sectors = m_bytes.size() / 512;
        if (first > sectors || count > sectors - first) return FALSE;
        std::memcpy(buffer, m_bytes.data() + first * 512, count * 512);
        return TRUE;
    }
    u64 GetSectorCount() override { return m_bytes.size() / 512; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

private:
    std::vector<u8> m_bytes;
};

template <class T>
T Take(const u8*& p, const u8* end) {
    T v{};
    if (static_cast<size_t>(end - p) >= sizeof(T)) {
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
    }
    return v;
}
