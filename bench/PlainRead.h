// The plain read the storage and carving benchmarks are measured against: the whole file read
// once with pread in steps of the buffer's size. It returns a checksum so that no pass can be
// skipped.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/BlockDevice.h"

inline u64 PlainPread(int fd, u64 bytes, std::vector<u8>& buffer) {
    const u64 step = buffer.size();
    u64 sum = 0;
    for (u64 offset = 0; offset < bytes; offset += step) {
        const u64 want = std::min(step, bytes - offset);
        u64 got = 0;
        PreadAll(fd, buffer.data(), want, offset, &got);
        sum += buffer[0] + buffer[got - 1];
    }
    return sum;
}
