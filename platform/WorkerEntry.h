// How the engine runs its long operations: one worker thread per operation, while the calling
// thread waits for the worker's done flag through a wait function (the window program keeps its
// event loop turning there; without one the caller simply joins).
//
// Every worker gets its own alternate signal stack, so that a stack overflow on it still reaches
// the crash handler. A memory problem (the allocator's exception, or any failed allocation) never
// leaves a worker as an unhandled exception: the worker hands it to the program's memory-problem
// handler, which tells the user and ends the run, and the caller of RunOnWorker sees the same
// exception raised again once the worker has ended, so no half-done result is taken for a whole
// one. Any other exception of the worker reaches the caller the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>

using MemoryProblemHandler = void (*)();

// Set once at start-up by the program; without one a memory problem on a worker only reaches the
// caller.
void SetMemoryProblemHandler(MemoryProblemHandler handler);
void ReportWorkerMemoryProblem();

// Gives the current thread an alternate signal stack for its lifetime, unless it has one.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* m_memory = nullptr;
    unsigned long m_size = 0;
};

// The done flag of one worker: set once, by the worker, when its body has ended (also when it
// ended with an exception). The waiting thread may look at it or block on it for a while.
class WorkerDone {
public:
    WorkerDone() = default;
    WorkerDone(const WorkerDone&) = delete;
    WorkerDone& operator=(const WorkerDone&) = delete;

    bool IsSet() const { return m_set.load(std::memory_order_acquire); }
    // Blocks until the flag is set or the time has passed; true when it is set.
    bool WaitFor(std::chrono::milliseconds time) const;
    void Set();

private:
    std::atomic<bool> m_set{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
};

// How the calling thread waits: it returns once done is set. An empty wait means "just join".
using WorkerWait = std::function<void(const WorkerDone& done)>;

// The wait of a caller that keeps events turning: calls pump, then waits up to interval for the
// worker, and again until the worker is done, so pump runs at least once and the waiting thread
// never spins. An empty pump gives the empty wait.
WorkerWait PumpWhileWaiting(std::function<void()> pump, std::chrono::milliseconds interval);

// Runs body on a new worker thread and waits for it through wait, then joins it. False when no
// thread could be started (body did not run). An exception that body ended with is raised again
// here after the join; a memory problem is also handed to the memory-problem handler first, on
// the worker.
bool RunOnWorker(const std::function<void()>& body, const WorkerWait& wait);

// Runs a body as the entry of a thread that nobody waits for; false when it ended with a memory
// problem (already reported). Other exceptions pass through.
template <class Body>
bool RunWorkerEntry(Body&& body) {
    ThreadSignalStack stack;
    try {
        body();
        return true;
    } catch (const std::bad_alloc&) {
        ReportWorkerMemoryProblem();
        return false;
    }
}
