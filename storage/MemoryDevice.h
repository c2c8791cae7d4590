// A sector device held in memory, for tests, fuzz targets and benchmarks: it reads like a disk (a
// read starting at or past the end fails, a read running over the end is cut at the end) and can
// be told that some sectors are unreadable, which fails every read that touches them.
#pragma once

#include <atomic>
#include <set>
#include <vector>

#include "storage/StorageDevice.h"

class MemoryDevice : public IStorageDevice {
public:
    // sectorCount zero sectors.
    explicit MemoryDevice(u64 sectorCount);
    // The bytes as sectors; a partial last sector is padded with zeros.
    explicit MemoryDevice(std::vector<u8> bytes);

    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override { return m_sectorCount; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    // Unreadable sectors: a read touching one fails; the readable sectors of it are still copied
    // and the unreadable ones come back as zeros.
    void SetFailingSector(u64 sector, bool failing = true);
    void SetFailingRange(u64 first, u64 count);

    // Fills every sector with its own number (u64 little-endian at each 8-byte step), so tests can
    // tell which sector landed where.
    void FillWithSectorNumbers();

    u8* Data() { return m_bytes.data(); }
    u8* Sector(u64 s) { return m_bytes.data() + s * kSectorSize; }

    // Calls of ReadSectors so far, and the sectors they asked for.
    u64 ReadCalls() const { return m_readCalls.load(); }
    u64 SectorsRequested() const { return m_sectorsRequested.load(); }
    void ResetCounters();

private:
    std::vector<u8> m_bytes;
    u64 m_sectorCount;
    std::set<u64> m_failing;
    std::atomic<u64> m_readCalls{0};
    std::atomic<u64> m_sectorsRequested{0};
};

// Sector number stamp check for MemoryDevice::FillWithSectorNumbers.
u64 SectorStamp(const u8* sectorBytes);
