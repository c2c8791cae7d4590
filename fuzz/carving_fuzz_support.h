// The shared frame of the carving fuzz targets: the input is a file laid at sector 0 of a small
// device; every analyser of a family tests its first sector and walks it for a length, both
// straight from the device and from a ring of recent scan steps holding only its beginning.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "filesystems/ScanOptions.h"
#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/BufferStorageDevice.h"

class FuzzBytesDevice : public IStorageDevice {
public:
    explicit FuzzBytesDevice(const u8* data, size_t size) : m_bytes(data, data + size) {
        m_bytes.resize((m_bytes.size() + kSectorSize - 1) / kSectorSize * kSectorSize + kSectorSize, 0);
    }
    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        const u64 count = GetSectorCount();
        if (first >= count) return FALSE;
        if (n > count - first) n = count - first;  // cut at the end, as disks do
        std::memcpy(buffer, m_bytes.data() + first * kSectorSize, n * kSectorSize);
        return TRUE;
    }
    u64 GetSectorCount() override { return m_bytes.size() / kSectorSize; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    const u8* Data() const { return m_bytes.data(); }

private:
    std::vector<u8> m_bytes;
};

inline void FuzzAnalysers(const u8* data, size_t size, const std::vector<IRawFileAnalyser*>& analysers) {
    if (size > (4u << 20)) return;
    GetScanOptions().m_raw.m_u64MaxRawFileSize = 8u << 20;
    FuzzBytesDevice device(data, size);
    // A ring of 4 chunks of 2 sectors holding the first 8 sectors.
    CBufferStorageDevice ring;
    ring.Init(0, 2, 4);
    for (u64 s = 0; s < 8; s += 2) {
        u8 chunk[2 * kSectorSize] = {};
        device.ReadSectors(chunk, s, 2);
        ring.AppendChunk(chunk);
    }
    for (IRawFileAnalyser* analyser : analysers) {
        CRawFileInfo record;
        analyser->CheckHeader(device.Data(), &record);
        CRawFileInfo fromDevice = record;
        analyser->ComputeLength(&fromDevice, &device);
        CRawFileInfo fromRing = record;
        RingOverrunWatch watch(&ring);
        analyser->ComputeLength(&fromRing, &ring);
        delete analyser;
    }
}
