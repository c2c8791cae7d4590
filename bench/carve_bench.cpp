// Throughput of the complete scan with carving only and the default carving types, as a ratio to
// a plain pread loop over the same file in the page cache, measured in the same run, and in MB/s;
// then the same scan with every carving type selected, as a ratio to the default-type scan.
// The image is mostly random sectors (every one of them reaches the signature dispatch), with
// blank stretches and a photo, bitmap and PNG header every few megabytes.
//
// Usage: carve_bench [size in MiB, default 2048]. The file is made in $TMPDIR (else /tmp), read
// once so it sits in the page cache, and removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PlainRead.h"
#include "filesystems/ScanOptions.h"
#include "platform/BlockDevice.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/ImageFileDevice.h"

namespace {

constexpr u64 kStepBytes = 1000ULL * kSectorSize;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

u64 CarveScan(IStorageDevice& device) {
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    scan.Run(nullptr);
    return container.GetCount();
}

void FillBlock(std::vector<u8>& block, u64 seed) {
    u64 x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        StoreLE64(block.data() + i, x);
    }
    // A blank stretch of 256 KB and three file headers per 8 MB block.
    std::memset(block.data() + (1 << 20), 0, 256 << 10);
    static const u8 kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
    std::memcpy(block.data() + (2 << 20), kJpeg, sizeof kJpeg);
    u8* bmp = block.data() + (4 << 20);
    bmp[0] = 'B';
    bmp[1] = 'M';
    StoreLE32(bmp + 2, 300000);
    StoreLE32(bmp + 6, 0);
    StoreLE32(bmp + 14, 40);
    static const u8 kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(block.data() + (6 << 20), kPng, sizeof kPng);
}

}  // namespace

int main(int argc, char** argv) {
    const u64 mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const u64 bytes = (mib != 0 ? mib : 2048) << 20;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sv_carve_bench_XXXXXX";
    const int wfd = ::mkstemp(path.data());
    if (wfd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    std::vector<u8> block(8 << 20);
    for (u64 written = 0; written < bytes; written += block.size()) {
        FillBlock(block, written);
        const size_t n = static_cast<size_t>(std::min<u64>(block.size(), bytes - written));
        if (::pwrite(wfd, block.data(), n, static_cast<off_t>(written)) != static_cast<ssize_t>(n)) {
            std::perror("pwrite");
            ::close(wfd);
            ::unlink(path.c_str());
            return 1;
        }
    }
    ::close(wfd);

    GetScanOptions().m_raw = RawScanOptions();  // the default carving types
    int fd = OpenReadOnly(path.c_str());
    CImageFileDevice device(path.c_str());
    std::vector<u8> buffer(kStepBytes);
    u64 check = PlainPread(fd, bytes, buffer);  // into the page cache
    std::vector<i32> everyType;
    for (i32 id = 1; id <= 68; ++id) everyType.push_back(id);
    const std::vector<i32> defaultTypes = GetScanOptions().m_raw.m_vecRawTypeIds;
    double best[3] = {1e9, 1e9, 1e9};
    u64 found = 0;
    u64 foundEvery = 0;
    for (int round = 0; round < 3; ++round) {
        auto t = std::chrono::steady_clock::now();
        check += PlainPread(fd, bytes, buffer);
        best[0] = std::min(best[0], Seconds(t));
        GetScanOptions().m_raw.m_vecRawTypeIds = defaultTypes;
        t = std::chrono::steady_clock::now();
        found = CarveScan(device);
        best[1] = std::min(best[1], Seconds(t));
        GetScanOptions().m_raw.m_vecRawTypeIds = everyType;
        t = std::chrono::steady_clock::now();
        foundEvery = CarveScan(device);
        best[2] = std::min(best[2], Seconds(t));
    }
    CloseFd(fd);
    ::unlink(path.c_str());

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("file: %llu MiB in the page cache, steps of 1000 sectors (checksum %llu, %llu carved records)\n",
                static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(check),
                static_cast<unsigned long long>(found));
    std::printf("plain pread loop:            %8.0f MB/s\n", mb / best[0]);
    std::printf("complete scan, carving only: %8.0f MB/s  ratio %.3f\n", mb / best[1], best[0] / best[1]);
    std::printf("target: >= 1000 MB/s\n");
    std::printf("every carving type:          %8.0f MB/s  ratio to the default types %.3f (%llu carved records)\n",
                mb / best[2], best[1] / best[2], static_cast<unsigned long long>(foundEvery));
    std::printf("target: >= 0.8\n");
    return 0;
}
