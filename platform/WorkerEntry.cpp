#include "platform/WorkerEntry.h"

#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::atomic<MemoryProblemHandler> g_handler{nullptr};

}  // namespace

void SetMemoryProblemHandler(MemoryProblemHandler handler) { g_handler.store(handler); }

void ReportWorkerMemoryProblem() {
    MemoryProblemHandler handler = g_handler.load();
    if (handler != nullptr) handler();
}

ThreadSignalStack::ThreadSignalStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    long minimum = sysconf(_SC_MINSIGSTKSZ);
    unsigned long size = 64 * 1024 + (minimum > 0 ? static_cast<unsigned long>(minimum) : 0);
    // mmap, not the allocator: this runs while memory may be short, and the stack must not be
    // taken from the heap that a fault may have damaged.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    m_memory = memory;
    m_size = size;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (m_memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_memory, m_size);
}
