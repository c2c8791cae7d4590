// Sequential read throughput of the image-file device and of the cache window over it, each as a
// ratio to a plain pread loop over the same 1 GiB file in the page cache, measured in the same run.
// Reading a window back out of the cache is one more memory copy per byte; from the page cache
// that copy is a visible share of the time, so the window loads are also shown alone.
//
// Usage: storage_bench [size in MiB, default 1024]. The file is made in $TMPDIR (else /tmp),
// read once so it sits in the page cache, and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/PlainRead.h"
#include "platform/BlockDevice.h"
#include "storage/ImageFileDevice.h"
#include "storage/StorageDeviceWithCache.h"

namespace {

constexpr u32 kWindowSectors = 1000;
constexpr u64 kWindowBytes = static_cast<u64>(kWindowSectors) * kSectorSize;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every pass reads the whole file once in 1000-sector steps and returns a checksum, so that no
// pass can be skipped.
u64 ImageDevice(CImageFileDevice& device, u64 sectors, std::vector<u8>& buffer) {
    u64 sum = 0;
    for (u64 first = 0; first < sectors; first += kWindowSectors) {
        const u64 n = std::min<u64>(kWindowSectors, sectors - first);
        device.ReadSectors(buffer.data(), first, n);
        sum += buffer[0] + buffer[n * kSectorSize - 1];
    }
    return sum;
}

// The complete scan's pattern: load a window, then read what it holds from it.
u64 CacheWindow(CStorageDeviceWithCache& cache, u64 sectors, std::vector<u8>& buffer) {
    u64 sum = 0;
    for (u32 index = 0; static_cast<u64>(index) * kWindowSectors < sectors; ++index) {
        cache.LoadWindow(index);
        const u64 first = static_cast<u64>(index) * kWindowSectors;
        const u64 n = std::min<u64>(kWindowSectors, sectors - first);
        cache.ReadSectors(buffer.data(), first, n);
        sum += buffer[0] + buffer[n * kSectorSize - 1];
    }
    return sum;
}

// The loading alone: what the window costs over reading the disk, without the copies out of it.
u64 CacheLoadOnly(CStorageDeviceWithCache& cache, u64 sectors) {
    u64 loads = 0;
    for (u32 index = 0; static_cast<u64>(index) * kWindowSectors < sectors; ++index) loads += cache.LoadWindow(index);
    return loads;
}

}  // namespace

int main(int argc, char** argv) {
    const u64 mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const u64 bytes = (mib != 0 ? mib : 1024) << 20;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sv_storage_bench_XXXXXX";
    int wfd = ::mkstemp(path.data());
    if (wfd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    {
        std::vector<u8> block(8 << 20);
        u64 x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            StoreLE64(block.data() + i, x);
        }
        for (u64 written = 0; written < bytes; written += block.size()) {
            const size_t n = static_cast<size_t>(std::min<u64>(block.size(), bytes - written));
            if (::pwrite(wfd, block.data(), n, static_cast<off_t>(written)) != static_cast<ssize_t>(n)) {
                std::perror("pwrite");
                ::close(wfd);
                ::unlink(path.c_str());
                return 1;
            }
        }
        ::close(wfd);
    }

    int fd = OpenReadOnly(path.c_str());
    CImageFileDevice device(path.c_str());
    CStorageDeviceWithCache cache(&device);
    cache.SetWindowSize(kWindowSectors);
    const u64 sectors = device.GetSectorCount();
    std::vector<u8> buffer(kWindowBytes);

    u64 check = PlainPread(fd, bytes, buffer);  // into the page cache
    double best[4] = {1e9, 1e9, 1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        auto t = std::chrono::steady_clock::now();
        check += PlainPread(fd, bytes, buffer);
        best[0] = std::min(best[0], Seconds(t));
        t = std::chrono::steady_clock::now();
        check += ImageDevice(device, sectors, buffer);
        best[1] = std::min(best[1], Seconds(t));
        t = std::chrono::steady_clock::now();
        check += CacheWindow(cache, sectors, buffer);
        best[2] = std::min(best[2], Seconds(t));
        t = std::chrono::steady_clock::now();
        check += CacheLoadOnly(cache, sectors);
        best[3] = std::min(best[3], Seconds(t));
    }
    CloseFd(fd);
    ::unlink(path.c_str());

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("file: %llu MiB in the page cache, reads of %u sectors (checksum %llu)\n",
                static_cast<unsigned long long>(bytes >> 20), kWindowSectors, static_cast<unsigned long long>(check));
    std::printf("plain pread loop:          %8.0f MB/s\n", mb / best[0]);
    std::printf("CImageFileDevice:          %8.0f MB/s  ratio %.3f\n", mb / best[1], best[0] / best[1]);
    std::printf("CStorageDeviceWithCache:   %8.0f MB/s  ratio %.3f  (load each window, read it back)\n", mb / best[2],
                best[0] / best[2]);
    std::printf("  window loads alone:      %8.0f MB/s  ratio %.3f\n", mb / best[3], best[0] / best[3]);
    std::printf("target: both ratios >= 0.9\n");
    return 0;
}
