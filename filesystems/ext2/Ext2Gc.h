// The buffers of the EXT2/EXT3 reader that hold a whole group's inode table or a volume's
// group-descriptor table come from the Boehm collector's heap, as uncollectable atomic blocks:
// the collector never frees them by itself and never scans inside them (they hold no pointers).
// Each buffer has one owner, which frees it explicitly.
//
// The collector is started once, on the main thread, before main runs. It is told never to
// collect: every block it hands out here is uncollectable, so a collection could free nothing
// and would only stop the threads. It still wants each thread that allocates to be registered:
// a thread is registered the first time it asks for a buffer and unregistered when it ends.
#pragma once

#include <cstddef>

#include "platform/Types.h"

// Registers the calling thread with the collector unless it already is.
void EnsureExt2GcThread();

class Ext2GcBuffer {
public:
    Ext2GcBuffer() = default;
    // size zero bytes; std::bad_alloc when the collector has no memory left.
    explicit Ext2GcBuffer(size_t size);
    ~Ext2GcBuffer();
    Ext2GcBuffer(Ext2GcBuffer&& other) noexcept;
    Ext2GcBuffer& operator=(Ext2GcBuffer&& other) noexcept;
    Ext2GcBuffer(const Ext2GcBuffer&) = delete;
    Ext2GcBuffer& operator=(const Ext2GcBuffer&) = delete;

    // Frees the block held and holds a new one of size zero bytes (none for 0).
    void Reset(size_t size);
    // A copy of size bytes from data.
    void Assign(const u8* data, size_t size);

    u8* data() { return m_data; }
    const u8* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    void Release();

    u8* m_data = nullptr;
    size_t m_size = 0;
};
