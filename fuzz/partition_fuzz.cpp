// Feeds arbitrary bytes to the partition-table readers as the first sectors of a disk: the MBR
// and extended-chain walk, the GPT entry array, and the whole enumeration with its volume probes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/BasicVolumes.h"
#include "storage/PartitionTable.h"

namespace {

// The input is the start of a disk of kVirtualSectors sectors; everything behind it reads as
// zeros, so links may point far beyond the bytes given.
constexpr u64 kVirtualSectors = 1u << 22;

class FuzzDisk : public IStorageDevice {
public:
    FuzzDisk(const uint8_t* data, size_t size) : m_data(data, data + size) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        if (first >= kVirtualSectors || count > kVirtualSectors - first || count > 4096) return FALSE;
        u8* out = static_cast<u8*>(buffer);
        std::memset(out, 0, count * kSectorSize);
        const u64 begin = first * kSectorSize;
        if (begin < m_data.size()) {
            const u64 n = std::min<u64>(m_data.size() - begin, count * kSectorSize);
            std::memcpy(out, m_data.data() + begin, n);
        }
        return TRUE;
    }
    u64 GetSectorCount() override { return kVirtualSectors; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

private:
    std::vector<u8> m_data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    FuzzDisk disk(data, size);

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
