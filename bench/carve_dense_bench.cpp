// Scan time of images in which every sector is a photo header followed by zeros, the worst case
// of the JPEG length walk: 8, 16, 32 and 64 MiB with the default carving types. Each header is
// a record whose length the walk must give up on quickly, so the time per MiB stays flat as the
// image grows.
//
// Usage: carve_dense_bench [largest size in MiB, default 64]. The images are made in $TMPDIR
// (else /tmp) and removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/ImageFileDevice.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool MakeImage(const std::string& path, u64 bytes) {
    static const u8 kHeader[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    std::vector<u8> block(1 << 20, 0);
    for (size_t s = 0; s < block.size(); s += kSectorSize) std::memcpy(block.data() + s, kHeader, sizeof kHeader);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    for (u64 written = 0; written < bytes && ok; written += block.size()) {
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const u64 largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    GetScanOptions().m_raw = RawScanOptions();  // the default carving types
    std::printf("image    records   scan_ms   ms per MiB\n");
    for (u64 mib = 8; mib <= largest; mib *= 2) {
        std::string path = folder + "/sv_carve_dense_XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) {
            std::perror("mkstemp");
            return 1;
        }
        ::close(fd);
        if (!MakeImage(path, mib << 20)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ::unlink(path.c_str());
            return 1;
        }
        double best = 1e9;
        u64 records = 0;
        for (int round = 0; round < 2; ++round) {
            CImageFileDevice device(path.c_str());
            CRawFileInfoContainer container;
            CRAWSearchController raw;
            CIntelligentSearchController scan;
            scan.m_pStorageDevice = &device;
            scan.AddController(&raw);
            SetControllersRawFileInfoContainer(scan.m_controllers, &container);
            const auto t = std::chrono::steady_clock::now();
            scan.Run(nullptr);
            best = std::min(best, Seconds(t));
            records = container.GetCount();
        }
        ::unlink(path.c_str());
        std::printf("%3llu MiB %9llu %9.0f %12.1f\n", static_cast<unsigned long long>(mib),
                    static_cast<unsigned long long>(records), best * 1000, best * 1000 / static_cast<double>(mib));
    }
    std::printf("target: ms per MiB about the same for every size (time linear in the size)\n");
    return 0;
}
