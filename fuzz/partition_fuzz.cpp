// Feeds arbitrary bytes to the partition-table readers as the first sectors of a disk: the MBR
// and extended-chain walk, the GPT entry array, and the whole enumeration with its volume probes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzDisk.h"
#include "discovery/BasicVolumes.h"
#include "storage/PartitionTable.h"

namespace {

// The input is the start of a disk of kVirtualSectors sectors; everything behind it reads as
// zeros, so links may point far beyond the bytes given.
constexpr u64 kVirtualSectors = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    FuzzDisk disk(data, size, kVirtualSectors);

    std::vector<PartitionSpan> spans;
    WalkMbrPartitions(
        disk, kVirtualSectors,
        [&](u64 start) {
            for (const PartitionSpan& s : spans)
                if (s.start == start) return true;
            return false;
        },
        [&](const PartitionSpan& s) {
            if (s.start >= kVirtualSectors) __builtin_trap();
            spans.push_back(s);
        });
    if (spans.size() > 4 * (kMaxExtendedRecords + 1)) __builtin_trap();

    for (const PartitionSpan& s : ReadGptPartitions(disk, kVirtualSectors)) {
        if (s.count == 0 || s.start >= kVirtualSectors) __builtin_trap();
    }

    std::vector<BasicVolumeInfo> volumes;
    EnumerateBasicVolumes(&disk, volumes);
    for (const BasicVolumeInfo& v : volumes) {
        if (v.sectorCount == 0 || v.startSector + v.sectorCount > kVirtualSectors) __builtin_trap();
        if (std::memchr(v.label, 0, sizeof v.label) == nullptr) __builtin_trap();
    }
    return 0;
}
