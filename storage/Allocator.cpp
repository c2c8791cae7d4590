/*
 * Gives every form of the global allocation operators one of two sources, malloc for ordinary
 * requests and posix_memalign for over-aligned ones. The throwing forms pass a null result to
 * Fail, which logs and throws; the nothrow forms write the same log lines and return null. Both
 * sources first look at a per-thread flag that simulates one failure. Memory from either may be
 * given to free, so the delete forms share one body.
 */
#include "storage/Allocator.h"

#include <cinttypes>
#include <cstdlib>
#include <new>

#include "platform/Log.h"
#include "platform/MemoryStatus.h"
#include "storage/MemoryProblem.h"

namespace {

// One-shot: the first allocation on this thread through either helper clears it before failing, so
// allocations made while that failure is being logged go to the real heap.
thread_local bool t_failNext = false;
// Per thread, so one thread's report does not suppress the report of another thread failing at the
// same time.
thread_local bool t_logging = false;

void* Allocate(std::size_t size) {
    if (t_failNext) [[unlikely]] {
        t_failNext = false;
        return nullptr;
    }
    // malloc(0) may return null, which the operators would take for exhaustion; asking for 1 byte
    // keeps a zero-size new non-null.
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (t_failNext) [[unlikely]] {
        t_failNext = false;
        return nullptr;
    }
    std::size_t a = static_cast<std::size_t>(alignment);
    // posix_memalign accepts only a power of two that is a multiple of the pointer size: with
    // 8-byte pointers an alignment of 4 is raised to 8, while 64 stays 64.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    // Failure is told by the return code, not by p, whose value after a failure cannot be relied
    // on.
    return ::posix_memalign(&p, a, size != 0 ? size : 1) == 0 ? p : nullptr;
}

[[noreturn]] void Fail(std::size_t size) {
    LogAllocationFailure(size);
    throw MemoryProblem();
}

}  // namespace

void FailNextAllocationForTest() { t_failNext = true; }

void LogAllocationFailure(std::size_t size) {
    // A line logged while logging this one (the log's own allocation failing) is dropped.
    if (t_logging) return;
    t_logging = true;
    LogInfo("Failed to alloc 0x%08" PRIx64 " bytes", static_cast<std::uint64_t>(size));
    MemoryStatus status;
    if (!QueryMemoryStatus(&status)) {
        LogInfo("Failed to query memory status.");
        // Drops whatever a failed query left behind, so the lines below print a default status.
        status = MemoryStatus{};
    }
    LogInfo("Memory status:");
    // Shifting by 20 gives whole megabytes rounded down: 1,572,864 bytes prints as 1.
    LogInfo("Total physical memory:%4" PRId64 " MB\tAvailable physical memory:%4" PRId64 " MB",
            static_cast<std::int64_t>(status.totalPhysical >> 20), static_cast<std::int64_t>(status.availablePhysical >> 20));
    LogInfo("Total   page    files:%4" PRId64 " MB\tAvailable    page   files:%4" PRId64 " MB",
            static_cast<std::int64_t>(status.totalPageFile >> 20), static_cast<std::int64_t>(status.availablePageFile >> 20));
    t_logging = false;
}

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) [[likely]] return p;
    Fail(size);
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) [[likely]] return p;
    Fail(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (void* p = Allocate(size)) [[likely]] return p;
    LogAllocationFailure(size);
    return nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (void* p = Allocate(size)) [[likely]] return p;
    LogAllocationFailure(size);
    return nullptr;
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) [[likely]] return p;
    Fail(size);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) [[likely]] return p;
    Fail(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (void* p = AllocateAligned(size, alignment)) [[likely]] return p;
    LogAllocationFailure(size);
    return nullptr;
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (void* p = AllocateAligned(size, alignment)) [[likely]] return p;
    LogAllocationFailure(size);
    return nullptr;
}

// The size, alignment and nothrow arguments of the other forms go unused, since free needs none of
// them; a null pointer is a no-op.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
