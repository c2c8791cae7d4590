// Sequential read throughput of the dynamic volume devices, each as a ratio to a plain pread loop
// over the same number of bytes of one file, measured in the same run. Every volume is 1 GiB
// (or the size given) and reads in 1 MiB steps over member files in the page cache: simple over
// one file, spanned over two halves, striped over three columns, a mirror over two plexes, and
// RAID-5 over three members with the second missing, so that two thirds of its units are rebuilt.
//
// Usage: dynamic_bench [size in MiB, default 1024]. Three member files of that size are made in
// $TMPDIR (else /tmp), read once so they sit in the page cache, and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/PlainRead.h"
#include "platform/BlockDevice.h"
#include "storage/DynamicVolumeDevice.h"
#include "storage/ImageFileDevice.h"

namespace {

constexpr u64 kStepSectors = 2048;  // 1 MiB

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool MakeFile(const std::string& path, u64 bytes, u64 seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<u8> block(8 << 20);
    u64 x = 0x9E3779B97F4A7C15ull ^ seed;
    bool ok = true;
    for (u64 written = 0; ok && written < bytes; written += block.size()) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            StoreLE64(block.data() + i, x);
        }
        const size_t n = static_cast<size_t>(std::min<u64>(block.size(), bytes - written));
        ok = ::pwrite(fd, block.data(), n, static_cast<off_t>(written)) == static_cast<ssize_t>(n);
    }
    ::close(fd);
    return ok;
}

u64 ReadVolume(IStorageDevice& device, u64 sectors, std::vector<u8>& buffer) {
    u64 sum = 0;
    for (u64 first = 0; first < sectors; first += kStepSectors) {
        const u64 n = std::min(kStepSectors, sectors - first);
        device.ReadSectors(buffer.data(), first, n);
        sum += buffer[0] + buffer[n * kSectorSize - 1];
    }
    return sum;
}

MemberExtent Member(IStorageDevice* disk, u32 column, u64 start, u64 offset, u64 count) {
    MemberExtent m;
    m.column = column;
    m.disk = disk;
    m.startSector = start;
    m.offset = offset;
    m.sectorCount = count;
    std::snprintf(m.diskGuid, sizeof m.diskGuid, "member-%u", column);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const u64 mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const u64 bytes = (mib != 0 ? mib : 1024) << 20;
    const u64 sectors = bytes / kSectorSize;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sv_dynamic_bench_XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(dir + "/member" + std::to_string(i));
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!MakeFile(paths[i], bytes, i)) {
            std::perror("pwrite");
            for (const std::string& p : paths) ::unlink(p.c_str());
            ::rmdir(dir.c_str());
            return 1;
        }
    }

    std::vector<std::unique_ptr<CImageFileDevice>> files;
    for (const std::string& p : paths) files.push_back(std::make_unique<CImageFileDevice>(p.c_str()));
    IStorageDevice* a = files[0].get();
    IStorageDevice* b = files[1].get();
    IStorageDevice* c = files[2].get();
    DynamicVolumeDescriptor d;
    d.sectorCount = sectors;

    struct Volume {
        const char* name;
        std::unique_ptr<IDynamicDevice> device;
        double target;
    };
    const u64 half = sectors / 2;
    // Three columns of whole units that together hold at least the volume.
    const u64 column = (sectors / kStripeUnitSectors + 2) / 3 * kStripeUnitSectors;
    std::vector<Volume> volumes;
    volumes.push_back({"simple", std::unique_ptr<IDynamicDevice>(CreateSimpleVolumeDevice(
                                     kDynamicSimple, d, {Member(a, 0, 0, 0, sectors)})), 0.8});
    volumes.push_back({"spanned", std::unique_ptr<IDynamicDevice>(CreateSpannedVolumeDevice(
                                      kDynamicSpanned, d, {Member(a, 0, 0, 0, half), Member(b, 0, 0, half, sectors - half)})),
                       0.8});
    volumes.push_back({"striped", std::unique_ptr<IDynamicDevice>(CreateStripedVolumeDevice(
                                      kDynamicStriped, d,
                                      {Member(a, 0, 0, 0, column), Member(b, 1, 0, 0, column), Member(c, 2, 0, 0, column)})),
                       0.8});
    volumes.push_back({"mirror", std::unique_ptr<IDynamicDevice>(CreateMirrorVolumeDevice(
                                     CreateSimpleVolumeDevice(kDynamicMirror, d, {Member(a, 0, 0, 0, sectors)}), d,
                                     CreateSimpleVolumeDevice(kDynamicMirror, d, {Member(b, 0, 0, 0, sectors)}))),
                       0.8});
    volumes.push_back({"raid5, member 1 missing",
                       std::unique_ptr<IDynamicDevice>(CreateRaid5VolumeDevice(
                           kDynamicRaid5, d,
                           {Member(a, 0, 0, 0, half), Member(nullptr, 1, 0, 0, half), Member(c, 2, 0, 0, half)})),
                       0.25});

    int fd = OpenReadOnly(paths[0].c_str());
    std::vector<u8> buffer(kStepSectors * kSectorSize);
    u64 check = 0;
    for (int i = 0; i < 3; ++i) {  // into the page cache
        int f = OpenReadOnly(paths[i].c_str());
        check += PlainPread(f, bytes, buffer);
        CloseFd(f);
    }
    std::vector<double> best(volumes.size() + 1, 1e9);
    for (int round = 0; round < 5; ++round) {
        auto t = std::chrono::steady_clock::now();
        check += PlainPread(fd, bytes, buffer);
        best[0] = std::min(best[0], Seconds(t));
        for (size_t i = 0; i < volumes.size(); ++i) {
            t = std::chrono::steady_clock::now();
            check += ReadVolume(*volumes[i].device, sectors, buffer);
            best[i + 1] = std::min(best[i + 1], Seconds(t));
        }
    }
    CloseFd(fd);

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("volumes of %llu MiB over member files in the page cache, reads of 1 MiB (checksum %llu)\n",
                static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(check));
    std::printf("plain pread loop:          %8.0f MB/s\n", mb / best[0]);
    for (size_t i = 0; i < volumes.size(); ++i)
        std::printf("%-25s  %8.0f MB/s  ratio %.3f  (target >= %.2f)\n", volumes[i].name, mb / best[i + 1],
                    best[0] / best[i + 1], volumes[i].target);

    volumes.clear();
    files.clear();
    for (const std::string& p : paths) ::unlink(p.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
