#include "filesystems/ext2/Ext2Gc.h"

// The registration calls are declared only for a threaded client; the thread-creation
// redirections that come with it are not wanted (threads are registered by hand).
#define GC_THREADS 1
#define GC_NO_THREAD_REDIRECTS 1
#include <gc/gc.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// Started on the main thread before main: the collector takes the stack of the thread that
// starts it for the main thread's stack, so it must not be started on a worker.
struct CollectorStart {
    CollectorStart() {
        GC_INIT();
        GC_disable();
        GC_allow_register_threads();
    }
};
const CollectorStart g_collectorStart;

// One per thread: registers the thread on first use and unregisters it when the thread ends,
// when it was this object that registered it.
struct ThreadRegistration {
    bool registeredHere = false;
    ThreadRegistration() {
        if (GC_thread_is_registered()) return;
        struct GC_stack_base base;
        if (GC_get_stack_base(&base) != GC_SUCCESS) return;
        registeredHere = GC_register_my_thread(&base) == GC_SUCCESS;
    }
    ~ThreadRegistration() {
        if (registeredHere) GC_unregister_my_thread();
    }
};

}  // namespace

void EnsureExt2GcThread() { thread_local ThreadRegistration registration; }

Ext2GcBuffer::Ext2GcBuffer(size_t size) { Reset(size); }

Ext2GcBuffer::~Ext2GcBuffer() { Release(); }

Ext2GcBuffer::Ext2GcBuffer(Ext2GcBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

Ext2GcBuffer& Ext2GcBuffer::operator=(Ext2GcBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void Ext2GcBuffer::Release() {
    if (m_data != nullptr) GC_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
}

void Ext2GcBuffer::Reset(size_t size) {
    Release();
    if (size == 0) return;
    EnsureExt2GcThread();
    void* block = GC_MALLOC_ATOMIC_UNCOLLECTABLE(size);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, size);
    m_data = static_cast<u8*>(block);
    m_size = size;
}

void Ext2GcBuffer::Assign(const u8* data, size_t size) {
    Reset(size);
    if (size != 0) std::memcpy(m_data, data, size);
}
