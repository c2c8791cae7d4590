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
#include "storage/MemoryDevice.h"

inline void FuzzAnalysers(const u8* data, size_t size, const std::vector<IRawFileAnalyser*>& analysers) {
    if (size > (4u << 20)) return;
    GetScanOptions().m_raw.m_u64MaxRawFileSize = 8u << 20;
    // The file at sector 0, its last sector filled out with zeros and one zero sector behind it;
    // a read running over the end is cut at the end, as disks do.
    std::vector<u8> bytes(data, data + size);
    bytes.resize((size + kSectorSize - 1) / kSectorSize * kSectorSize + kSectorSize, 0);
    MemoryDevice device(std::move(bytes));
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
