/*
 * Holds a sliding run of consecutive sectors in a circular buffer. A chunk enters through
 * AppendChunk, or by filling the slot from GetNextChunkSlot and then calling CommitChunk; both end
 * in CommitLocked, which moves the write position and, once the ring is full, the first sector
 * held. ReadSectors maps a sector to its distance from the oldest one. Until Init has made a ring,
 * reads fail and appends do nothing.
 */
#include "storage/BufferStorageDevice.h"

#include <cstring>

#include "platform/BlockDevice.h"

void CBufferStorageDevice::Init(u64 firstSector, u32 chunkSectors, u32 chunkCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ring.reset();
    m_initialised = false;
    m_heldSectors = 0;
    m_writePosition = 0;
    // Widened first, so the product of two 32-bit counts cannot wrap before it is checked.
    const u64 capacity = static_cast<u64>(chunkSectors) * chunkCount;
    if (capacity == 0 || capacity > kMaxReadBytes / kSectorSize) return;
    // The fields are set only after the allocation, so if it throws the device stays
    // uninitialised.
    m_ring.reset(new u8[capacity * kSectorSize]());
    m_firstSector = firstSector;
    m_chunkSectors = chunkSectors;
    m_chunkCount = chunkCount;
    m_capacity = static_cast<u32>(capacity);
    m_initialised = true;
}

void CBufferStorageDevice::AppendChunk(const void* chunk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return;
    std::memcpy(m_ring.get() + static_cast<u64>(m_writePosition) * kSectorSize, chunk,
                static_cast<u64>(m_chunkSectors) * kSectorSize);
    CommitLocked();
}

u8* CBufferStorageDevice::GetNextChunkSlot() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return nullptr;
    return m_ring.get() + static_cast<u64>(m_writePosition) * kSectorSize;
}

void CBufferStorageDevice::CommitChunk() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised) CommitLocked();
}

// The caller must hold m_mutex. With 3 chunks of 4 sectors the write position runs 4, 8, 0; the
// fourth commit moves it to 4, keeps 12 sectors held and raises the first sector by 4.
void CBufferStorageDevice::CommitLocked() {
    m_writePosition = static_cast<u32>((static_cast<u64>(m_writePosition) + m_chunkSectors) % m_capacity);
    if (m_heldSectors < m_capacity) {
        m_heldSectors += m_chunkSectors;
    } else {
        m_firstSector += m_chunkSectors;  // the oldest chunk was just overwritten
    }
}

BOOL CBufferStorageDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised || firstSector < m_firstSector) return FALSE;
    const u64 offset = firstSector - m_firstSector;
    if (offset >= m_heldSectors || sectorCount > m_heldSectors - offset) return FALSE;
    // The oldest sector lies at position 0 while the ring fills, at the write position once full.
    const u64 oldest = m_heldSectors < m_capacity ? 0 : m_writePosition;
    // The range may wrap: with capacity 12, a full ring and write position 4, offset 6 lies at
    // position 10, so a read of 4 copies 2 sectors from there and 2 from position 0.
    const u64 position = (oldest + offset) % m_capacity;
    const u64 toEnd = m_capacity - position;
    const u64 first = sectorCount < toEnd ? sectorCount : toEnd;
    u8* out = static_cast<u8*>(buffer);
    std::memcpy(out, m_ring.get() + position * kSectorSize, first * kSectorSize);
    if (first < sectorCount) std::memcpy(out + first * kSectorSize, m_ring.get(), (sectorCount - first) * kSectorSize);
    return TRUE;
}

u64 CBufferStorageDevice::GetSectorCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heldSectors;
}

BOOL CBufferStorageDevice::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ring.reset();
    m_initialised = false;
    m_heldSectors = 0;
    m_writePosition = 0;
    return TRUE;
}

BOOL CBufferStorageDevice::IsFull() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised && m_heldSectors == m_capacity ? TRUE : FALSE;
}

u64 CBufferStorageDevice::GetFirstSector() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstSector;
}
