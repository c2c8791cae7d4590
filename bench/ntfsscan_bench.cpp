// Throughput of the complete scan with the default searchers (FAT, NTFS and carving with the
// default carving types) and with the same searchers but NTFS, over one image in the page cache,
// measured in the same run: MB/s, the ratio of each to a plain pread loop over the same file, and
// the ratio between the two scans (the cost of the NTFS searcher). The image is mostly random
// sectors with blank stretches, photo headers and FILE-signature sectors every few megabytes, and
// a fresh NTFS volume made by mkntfs near its start when mkntfs is installed.
//
// Usage: ntfsscan_bench [size in MiB, default 2048]. The file is made in $TMPDIR (else /tmp), read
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
#include "scan/FatSearchController.h"
#include "scan/IntelligentSearchController.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/ImageFileDevice.h"

namespace {

constexpr u64 kStepBytes = 1000ULL * kSectorSize;
constexpr u64 kVolumeOffset = 64ULL << 20;
constexpr u64 kVolumeMiB = 128;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct ScanResult {
    u64 candidates = 0;
    u64 carved = 0;
};

ScanResult Scan(IStorageDevice& device, bool withNtfs) {
    CRawFileInfoContainer container;
    CFATSearchController fat;
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&fat);
    if (withNtfs) scan.AddController(&ntfs);
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    scan.Run(nullptr);
    std::vector<CSearchedPartitionInfo*> candidates;
    for (IFileSystemSearchController* c : scan.m_controllers) c->GetSearchedPartitions(candidates);
    ScanResult r{candidates.size(), container.GetCount()};
    for (CSearchedPartitionInfo* c : candidates) delete c;
    return r;
}

void FillBlock(std::vector<u8>& block, u64 seed) {
    u64 x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        StoreLE64(block.data() + i, x);
    }
    std::memset(block.data() + (1 << 20), 0, 256 << 10);
    static const u8 kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
    std::memcpy(block.data() + (2 << 20), kJpeg, sizeof kJpeg);
    // Sectors that start like FILE records (and fail the record checks), one every 64 KiB.
    for (size_t at = 0; at < block.size(); at += 64 << 10) std::memcpy(block.data() + at + 4096, "FILE0\0\3\0", 8);
}

bool MakeVolume(const std::string& path) {
    const std::string cmd = "truncate -s " + std::to_string(kVolumeMiB) + "M '" + path +
                            "' && mkntfs -F -Q -q -s 512 -c 4096 '" + path + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const u64 mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const u64 bytes = std::max<u64>(mib != 0 ? mib : 2048, 256) << 20;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string path = dir + "/sv_ntfsscan_bench_XXXXXX";
    const int wfd = ::mkstemp(path.data());
    if (wfd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    std::vector<u8> block(8 << 20);
    bool ok = true;
    for (u64 written = 0; ok && written < bytes; written += block.size()) {
        FillBlock(block, written);
        const size_t n = static_cast<size_t>(std::min<u64>(block.size(), bytes - written));
        ok = ::pwrite(wfd, block.data(), n, static_cast<off_t>(written)) == static_cast<ssize_t>(n);
    }
    // The NTFS volume, copied in.
    std::string volume = dir + "/sv_ntfsscan_vol_XXXXXX";
    const int vfd = ::mkstemp(volume.data());
    bool haveVolume = false;
    if (ok && vfd >= 0) {
        ::close(vfd);
        if (MakeVolume(volume)) {
            int rfd = OpenReadOnly(volume.c_str());
            std::vector<u8> piece(1 << 20);
            haveVolume = rfd >= 0;
            for (u64 at = 0; haveVolume && at < (kVolumeMiB << 20); at += piece.size()) {
                u64 got = 0;
                haveVolume = PreadAll(rfd, piece.data(), piece.size(), at, &got) && got == piece.size() &&
                             ::pwrite(wfd, piece.data(), piece.size(), static_cast<off_t>(kVolumeOffset + at)) ==
                                 static_cast<ssize_t>(piece.size());
            }
            if (rfd >= 0) CloseFd(rfd);
        }
        ::unlink(volume.c_str());
    }
    ::close(wfd);
    if (!ok) {
        std::perror("pwrite");
        ::unlink(path.c_str());
        return 1;
    }

    int fd = OpenReadOnly(path.c_str());
    CImageFileDevice device(path.c_str());
    std::vector<u8> buffer(kStepBytes);
    u64 check = PlainPread(fd, bytes, buffer);  // into the page cache
    double best[3] = {1e9, 1e9, 1e9};
    ScanResult with, without;
    for (int round = 0; round < 5; ++round) {
        auto t = std::chrono::steady_clock::now();
        check += PlainPread(fd, bytes, buffer);
        best[0] = std::min(best[0], Seconds(t));
        // The two scans take turns at going first, so that neither gains from the other.
        for (int i = 0; i < 2; ++i) {
            const bool withNtfs = (round + i) % 2 == 0;
            t = std::chrono::steady_clock::now();
            (withNtfs ? with : without) = Scan(device, withNtfs);
            double& b = best[withNtfs ? 1 : 2];
            b = std::min(b, Seconds(t));
        }
    }
    CloseFd(fd);
    ::unlink(path.c_str());

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("file: %llu MiB in the page cache, steps of 1000 sectors, %s (checksum %llu)\n",
                static_cast<unsigned long long>(bytes >> 20),
                haveVolume ? "a 128 MiB NTFS volume at 64 MiB" : "no NTFS volume (mkntfs missing)",
                static_cast<unsigned long long>(check));
    std::printf("plain pread loop:                   %8.0f MB/s\n", mb / best[0]);
    std::printf("scan with FAT, NTFS and carving:    %8.0f MB/s  ratio to pread %.3f  (%llu candidates, %llu carved)\n",
                mb / best[1], best[0] / best[1], static_cast<unsigned long long>(with.candidates),
                static_cast<unsigned long long>(with.carved));
    std::printf("scan with FAT and carving, no NTFS: %8.0f MB/s  ratio to pread %.3f  (%llu candidates, %llu carved)\n",
                mb / best[2], best[0] / best[2], static_cast<unsigned long long>(without.candidates),
                static_cast<unsigned long long>(without.carved));
    std::printf("with NTFS / without NTFS:           %8.3f  (target >= 0.75)\n", best[2] / best[1]);
    return 0;
}
