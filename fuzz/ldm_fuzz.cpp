// Feeds arbitrary bytes to the dynamic-disk database: the input's first sector is a private
// header (its magic forced, so the rest is reached), the bytes after it are the database, and
// two disks carrying them are assembled into volumes whose devices are then read everywhere that
// matters: the start, the boundaries of units and chunks, the end and past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "discovery/DynamicVolumes.h"
#include "fuzz/FuzzDisk.h"

namespace {

constexpr u64 kVirtualSectors = 1u << 16;
constexpr u64 kHeaderSector = 6;
constexpr u64 kDatabaseSector = 8;

std::vector<u8> DiskBytes(const uint8_t* data, size_t size) {
    std::vector<u8> disk((kDatabaseSector * kSectorSize) + (size > kSectorSize ? size - kSectorSize : 0), 0);
    // Sector 0: an MBR with a dynamic-disk entry.
    disk[446 + 4] = 0x42;
    disk[510] = 0x55;
    disk[511] = 0xAA;
    u8* header = &disk[kHeaderSector * kSectorSize];
    std::memcpy(header, data, std::min<size_t>(size, kSectorSize));
    std::memcpy(header, "PRIVHEAD", 8);
    // Mostly the database lies behind the header, as the input has it; else where the header says.
    if ((header[8] & 1) == 0) {
        std::memset(header + kPrivateHeaderDatabaseOffset, 0, 8);
        header[kPrivateHeaderDatabaseOffset + 7] = static_cast<u8>(kDatabaseSector);
    }
    if (size > kSectorSize) std::memcpy(&disk[kDatabaseSector * kSectorSize], data + kSectorSize, size - kSectorSize);
    return disk;
}

void ReadEverywhere(IDynamicDevice& device) {
    const u64 count = device.GetSectorCount();
    std::vector<u8> buffer(256 * kSectorSize);
    const u64 firsts[] = {0, 1, 62, 63, 127, 128, 255, 256, count / 2, count - 1, count, count + 1, ~0ull};
    for (u64 first : firsts) {
        for (u64 n : {1ull, 2ull, 64ull, 256ull}) {
            if (n > count) continue;
            std::memset(buffer.data(), 0xCC, buffer.size());
            const BOOL ok = device.ReadSectors(buffer.data(), first, n);
            // Past the count a read never succeeds; a read of zero sectors inside never happens.
            if (ok && first > count) __builtin_trap();
            // A read at exactly the count gives zeros.
            if (ok && first == count)
                for (u64 i = 0; i < n * kSectorSize; ++i)
                    if (buffer[i] != 0) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 1024 * 1024) return 0;
    const std::vector<u8> bytes = DiskBytes(data, size);
    FuzzDisk first(bytes.data(), bytes.size(), kVirtualSectors);
    FuzzDisk second(bytes.data(), bytes.size(), kVirtualSectors);
    const std::vector<IStorageDevice*> disks = {&first, &second};

    std::vector<DynamicVolumeInfo> volumes;
    AssembleDynamicVolumes(disks, volumes);
    for (DynamicVolumeInfo& v : volumes) {
        if (!v.device) __builtin_trap();
        if (std::memchr(v.label, 0, sizeof v.label) == nullptr) __builtin_trap();
        if (std::memchr(v.typeText, 0, sizeof v.typeText) == nullptr) __builtin_trap();
        ReadEverywhere(*v.device);
    }
    return 0;
}
