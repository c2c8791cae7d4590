// signatures FOLDER IMAGE: the user signature scripts of FOLDER asked about every sector of an
// image file, as the custom analyser is asked in a scan. One line "match SECTOR TYPEID EXT" per
// sector a script matches, then "scripts N matches M scan_ms T". No scan selects user types, so
// there is nothing to compare the time with but the image read alone: "plain_pread_ms P" on
// stderr (for a plain image file).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench/PlainRead.h"
#include "bench/sv-drive/Roads.h"
#include "scan/carving/CustomFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/ImageOpener.h"
#include "storage/StorageDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

long long Milliseconds(Clock::time_point since) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

constexpr u64 kChunkSectors = 2048;

}  // namespace

int SignaturesRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    struct stat st {};
    if (::stat(args[0], &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s is not a folder\n", args[0]);
        return 1;
    }
    std::unique_ptr<IStorageDevice> opened = OpenImageDevice(args[1]);
    if (!opened) {
        std::fprintf(stderr, "cannot read %s\n", args[1]);
        return 1;
    }
    IStorageDevice& image = *opened;

    const Clock::time_point start = Clock::now();
    CustomFileAnalyser analyser(args[0]);
    const u64 sectors = image.GetSectorCount();
    std::vector<u8> buffer(kChunkSectors * kSectorSize);
    u64 matches = 0;
    for (u64 first = 0; first < sectors; first += kChunkSectors) {
        const u64 count = std::min(kChunkSectors, sectors - first);
        if (!image.ReadSectors(buffer.data(), first, count)) {
            std::fprintf(stderr, "cannot read sectors %" PRIu64 "-%" PRIu64 " of %s\n", first, first + count - 1, args[1]);
            return 1;
        }
        for (u64 k = 0; k < count; ++k) {
            CRawFileInfo record;
            record.m_u64StartSector = first + k;
            if (!analyser.CheckHeader(buffer.data() + k * kSectorSize, &record)) continue;
            ++matches;
            std::printf("match %" PRIu64 " %u %s\n", first + k, record.m_dwTypeId,
                        GetUserRawTypeNames().Name(record.m_dwTypeId).c_str());
        }
    }
    const long long scanMs = Milliseconds(start);

    // The same image read with plain preads, for scale.
    const int fd = ::open(args[1], O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        std::vector<u8> plain(kChunkSectors * kSectorSize);
        const Clock::time_point t = Clock::now();
        const u64 sum = PlainPread(fd, static_cast<u64>(st.st_size), plain);
        std::fflush(stdout);
        std::fprintf(stderr, "plain_pread_ms %lld (checksum %" PRIu64 ")\n", Milliseconds(t), sum);
    }
    if (fd >= 0) ::close(fd);
    std::printf("scripts %zu matches %" PRIu64 " scan_ms %lld\n", analyser.Headers().Headers().size(), matches, scanMs);
    return 0;
}
