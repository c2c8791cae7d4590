#include "platform/WorkerEntry.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <sys/mman.h>
#include <system_error>
#include <thread>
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

bool WorkerDone::WaitFor(std::chrono::milliseconds time) const {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, time, [this] { return IsSet(); });
}

void WorkerDone::Set() {
    {
        // Under the lock, so that a waiter between its look at the flag and its wait still wakes.
        std::lock_guard<std::mutex> lock(m_lock);
        m_set.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
}

WorkerWait PumpWhileWaiting(std::function<void()> pump, std::chrono::milliseconds interval) {
    if (!pump) return {};
    return [pump = std::move(pump), interval](const WorkerDone& done) {
        do {
            pump();
        } while (!done.WaitFor(interval));
    };
}

bool RunOnWorker(const std::function<void()>& body, const WorkerWait& wait) {
    WorkerDone done;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            {
                ThreadSignalStack stack;
                try {
                    body();
                } catch (const std::bad_alloc&) {
                    failure = std::current_exception();
                    ReportWorkerMemoryProblem();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            done.Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        if (wait) wait(done);
    } catch (...) {
        // The worker uses what lives on this frame: it must end before the frame goes.
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return true;
}
