// A ring of the most recently read sectors. The carving search appends one chunk per scan step;
// analysers read back into it without touching the disk again. Only ranges wholly inside what
// the ring holds can be read.
//
// Safe to use from several threads: every operation holds the ring's lock.
#pragma once

#include <memory>
#include <mutex>

#include "storage/StorageDevice.h"

class CBufferStorageDevice : public IStorageDevice {
public:
    CBufferStorageDevice() = default;
    ~CBufferStorageDevice() override = default;

    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    // The number of sectors held.
    u64 GetSectorCount() override;
    BOOL Open() override { return TRUE; }
    // Frees the ring; the device is uninitialised afterwards.
    BOOL Close() override;

    // A ring of chunkCount chunks of chunkSectors sectors whose first chunk will be sector
    // firstSector. A ring of no sectors, or one whose byte size passes the 32-bit byte count of
    // one read, is not made and the device stays uninitialised.
    void Init(u64 firstSector, u32 chunkSectors, u32 chunkCount);
    // Appends one chunk (chunkSectors * 512 bytes); once full, it overwrites the oldest chunk.
    void AppendChunk(const void* chunk);
    // For a caller that reads a chunk straight into the ring instead of copying it in: the slot
    // the next chunk goes to (null when uninitialised), then CommitChunk makes it the newest chunk.
    // The slot still holds the oldest chunk until it is written.
    u8* GetNextChunkSlot();
    void CommitChunk();
    BOOL IsFull() const;
    // The oldest sector held.
    u64 GetFirstSector() const;

private:
    void CommitLocked();

    std::unique_ptr<u8[]> m_ring;
    u64 m_firstSector = 0;
    u64 m_heldSectors = 0;
    u32 m_writePosition = 0;
    u32 m_chunkSectors = 0;
    u32 m_chunkCount = 0;
    u32 m_capacity = 0;
    bool m_initialised = false;
    mutable std::mutex m_mutex;
};
