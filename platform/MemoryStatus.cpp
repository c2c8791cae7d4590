/*
 * Reads the memory figures from a meminfo text into a fixed stack buffer and picks out single
 * values by key. QueryMemoryStatus fills a local result and copies it to the caller only on
 * success, so *out is unchanged on failure.
 */
#include "platform/MemoryStatus.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The value in kB of "key:" in text, or false.
bool FindKilobytes(const char* text, const char* key, u64* bytes) {
    const size_t keyLength = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        // The colon test makes the key match whole, so a longer key with the same beginning is
        // passed over.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* p = line + keyLength + 1;
            while (*p == ' ' || *p == '\t') ++p;
            if (*p < '0' || *p > '9') return false;
            u64 v = 0;
            while (*p >= '0' && *p <= '9') {
                // The bound leaves room for one more digit and the factor 1024: v * 10 + 9 stays
                // at or below UINT64_MAX / 1024.
                if (v > (UINT64_MAX / 1024 - 9) / 10) return false;
                v = v * 10 + static_cast<u64>(*p - '0');
                ++p;
            }
            *bytes = v * 1024;
            return true;
        }
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) break;
        line = end + 1;
    }
    return false;
}

}  // namespace

bool QueryMemoryStatus(MemoryStatus* out, const char* path) {
    char text[16384];
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    // A read may return only part of the file, so it repeats until the end or until one byte is
    // left for the terminator.
    while (got < sizeof text - 1) {
        ssize_t r = ::read(fd, text + got, sizeof text - 1 - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    text[got] = '\0';

    MemoryStatus s;
    if (!FindKilobytes(text, "MemTotal", &s.totalPhysical)) return false;
    // Kernels without MemAvailable still report MemFree, a lower figure that leaves out
    // reclaimable cache.
    if (!FindKilobytes(text, "MemAvailable", &s.availablePhysical)) FindKilobytes(text, "MemFree", &s.availablePhysical);
    u64 committed = 0;
    if (FindKilobytes(text, "CommitLimit", &s.totalPageFile) && FindKilobytes(text, "Committed_AS", &committed)) {
        // With overcommit the promised memory can exceed the limit; the unsigned subtraction would
        // then wrap to a huge number, so 0 is reported.
        s.availablePageFile = committed < s.totalPageFile ? s.totalPageFile - committed : 0;
    }
    *out = s;
    return true;
}
