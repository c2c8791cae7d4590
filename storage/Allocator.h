// The program's allocator replaces the global operator new and delete (all forms) in
// Allocator.cpp: memory comes from the C heap, and an allocation that cannot be met is logged
// with the machine's memory figures and throws MemoryProblem; it never returns null (only the
// nothrow forms do, as they must).
#pragma once

#include <cstddef>

// Tests: the next allocation of this thread fails as if the heap were exhausted.
void FailNextAllocationForTest();

// Writes the allocation-failure lines to the log without allocating.
void LogAllocationFailure(std::size_t size);
