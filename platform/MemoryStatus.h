// The machine's memory figures, as the log reports them when an allocation fails.
#pragma once

#include "platform/Types.h"

struct MemoryStatus {
    u64 totalPhysical = 0;      // bytes
    u64 availablePhysical = 0;
    u64 totalPageFile = 0;      // the commit limit: what may be promised in all
    u64 availablePageFile = 0;  // the commit limit less what is already promised
};

// From /proc/meminfo (or the file given). Allocates nothing, so it can run while the heap is
// exhausted. False when the file cannot be read or lacks MemTotal.
bool QueryMemoryStatus(MemoryStatus* out, const char* path = "/proc/meminfo");
