// The entry of every worker thread. A memory problem (the allocator's exception, or any failed
// allocation) must not leave a worker as an unhandled exception: the entry catches it, hands it
// to the program's memory-problem handler, which tells the user and ends the run, and returns
// false so that the caller can mark the work as failed and let its waiting loop end.
//
// The entry also gives the thread its own alternate signal stack, so that a stack overflow on a
// worker still reaches the crash handler.
#pragma once

#include <new>

using MemoryProblemHandler = void (*)();

// Set once at start-up by the program; without one a memory problem on a worker is only reported
// through the result.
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

// Runs a worker's body; false when it ended with a memory problem (already reported).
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
