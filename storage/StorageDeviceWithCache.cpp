/*
 * Answers reads from one preloaded run of sectors where it can and passes the remainder to the
 * inner device. LoadWindow fills the run, and ReadSectors copies from it only as far as the last
 * load succeeded. The mutex guards the buffer, its size, the loaded index and the valid count,
 * which have to change together. The inner device is held by plain pointer and not deleted here,
 * so it must outlive this object.
 */
#include "storage/StorageDeviceWithCache.h"

#include <cstring>

#include "platform/BlockDevice.h"
#include "platform/Log.h"

CStorageDeviceWithCache::CStorageDeviceWithCache(IStorageDevice* inner) : m_pStorageDevice(inner) {
    SetWindowSize(1000);
}

BOOL CStorageDeviceWithCache::SetWindowSize(u32 sectors) {
    const u64 bytes = static_cast<u64>(sectors) * kSectorSize;
    if (bytes > kMaxReadBytes) return FALSE;
    // Allocated before the lock is taken and the members change, so an allocation that throws
    // leaves the old window usable.
    std::unique_ptr<u8[]> window(new u8[bytes]());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = std::move(window);
    m_windowSize = sectors;
    m_loadedIndex = -1;
    m_validSectors = 0;
    return TRUE;
}

u64 CStorageDeviceWithCache::GetSectorCount() {
    return m_pStorageDevice != nullptr ? m_pStorageDevice->GetSectorCount() : 0;
}

BOOL CStorageDeviceWithCache::LoadWindow(u32 index) {
    if (m_pStorageDevice == nullptr) {
        OutputDebugText("NULL == m_pStorageDevice!\n");
        return FALSE;
    }
    const u64 total = m_pStorageDevice->GetSectorCount();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_windowSize == 0) return FALSE;
    // Rounded up to count a short last window: 2500 sectors in windows of 1000 make 3, and index 2
    // starts at 2000 with 500 sectors.
    const u64 windows = total / m_windowSize + (total % m_windowSize != 0 ? 1 : 0);
    if (index >= windows) return FALSE;
    const u64 start = static_cast<u64>(index) * m_windowSize;
    const u64 count = total - start < m_windowSize ? total - start : m_windowSize;
    // The lock stays held during this read, so no other thread can copy from a half-filled buffer.
    const BOOL loaded = m_pStorageDevice->ReadSectors(m_window.get(), start, count);
    m_loadedIndex = index;
    // Only what the inner device delivered may be served later; a failed load leaves nothing.
    m_validSectors = loaded ? count : 0;
    // Also the result after a failed inner read; GetValidSectors returning 0 tells the two apart.
    return TRUE;
}

BOOL CStorageDeviceWithCache::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    if (m_pStorageDevice == nullptr) return FALSE;
    u8* out = static_cast<u8*>(buffer);
    u64 servedFromWindow = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_loadedIndex >= 0 && m_validSectors > 0) {
            const u64 windowStart = static_cast<u64>(m_loadedIndex) * m_windowSize;
            const u64 validEnd = windowStart + m_validSectors;
            if (firstSector >= windowStart && firstSector < validEnd) {
                // With sectors 1000 to 1999 valid, a read of 10 from 1995 takes 5 here and leaves
                // 5 for the inner read at the end.
                servedFromWindow = validEnd - firstSector < sectorCount ? validEnd - firstSector : sectorCount;
                std::memcpy(out, m_window.get() + (firstSector - windowStart) * kSectorSize,
                            servedFromWindow * kSectorSize);
                if (servedFromWindow == sectorCount) return TRUE;
            } else if (firstSector < windowStart) {
                // The part before the window, then the rest, both from the inner device.
                lock.unlock();
                const u64 before = windowStart - firstSector < sectorCount ? windowStart - firstSector : sectorCount;
                BOOL ok = m_pStorageDevice->ReadSectors(out, firstSector, before);
                if (before < sectorCount) {
                    // Issued even when the first part failed, so the buffer still receives this
                    // part; either failure fails the whole read.
                    const BOOL rest =
                        m_pStorageDevice->ReadSectors(out + before * kSectorSize, firstSector + before, sectorCount - before);
                    ok = ok && rest;
                }
                return ok ? TRUE : FALSE;
            }
        }
    }
    // Runs without the lock. With nothing served from the window this is the whole request;
    // otherwise it is the tail alone, and its result decides the call.
    return m_pStorageDevice->ReadSectors(out + servedFromWindow * kSectorSize, firstSector + servedFromWindow,
                                         sectorCount - servedFromWindow);
}

u32 CStorageDeviceWithCache::GetWindowSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_windowSize;
}

i64 CStorageDeviceWithCache::GetLoadedIndex() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loadedIndex;
}

u64 CStorageDeviceWithCache::GetValidSectors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_validSectors;
}
