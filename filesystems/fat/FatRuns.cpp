// The data runs of a FAT file: a live file follows its cluster chain, a deleted one (whose chain
// the file system has freed) takes the clusters that follow its first cluster.
#include "filesystems/fat/FatTreeBuilder.h"
#include "platform/Log.h"

namespace {

constexpr u32 kLastChainValue = 0x0FFFFFF7;
// A FAT16 volume has at most 65524 clusters, so a real deleted file never skips more; a FAT32 table
// of all-ones entries (which no driver writes) would otherwise make every deleted file scan the
// whole volume.
constexpr u64 kMaxSkippedClusters = 65536;

// A run of clusters [start + 2, start + 2 + length) must end inside the volume.
bool RunFits(const FatTreeBuilder* b, u64 start, u64 length) {
    return (start + length) * b->sectorsPerCluster <= b->totalSectors && start + length <= b->clusterCount;
}

void AppendRun(FatTreeBuilder* b, CFATDataRunList* list, u64 start, u64 length, bool markUsed) {
    list->AppendFatRun(DataRun{static_cast<i64>(start), static_cast<i64>(length)});
    if (markUsed)
        for (u64 i = 0; i < length; ++i) b->MarkUsed(start + 2 + i);
}

}  // namespace

std::unique_ptr<CFATDataRunList> BuildDeletedFatRuns(u32 firstCluster, FatTreeBuilder* b, u64 size) {
    if (size == 0 || firstCluster < 2) return nullptr;
    auto list = std::make_unique<CFATDataRunList>();
    const u64 clusterBytes = static_cast<u64>(b->sectorsPerCluster) * kSectorSize;
    u64 counted = 0, skipped = 0;
    for (u64 c = firstCluster; (c - 2) * b->sectorsPerCluster < b->totalSectors && c - 2 < b->clusterCount; ++c) {
        // A cluster that ends a live FAT12/FAT16 chain belongs to another file.
        if (!b->fat || b->fat->GetEntry(static_cast<u32>(c)) != kFatEndAllOnes) {
            AppendRun(b, list.get(), c - 2, 1, false);
            counted += clusterBytes;
        } else if (++skipped > kMaxSkippedClusters) {
            break;
        }
        if (counted >= size) break;
    }
    if (list->GetRunCount() == 0) return nullptr;
    return list;
}

std::unique_ptr<CFATDataRunList> BuildFatRunList(u32 firstCluster, FatTreeBuilder* b, u64 size, int deleted) {
    if (deleted) return BuildDeletedFatRuns(firstCluster, b, size);
    if (firstCluster < 2) {
        ReleaseTrace("File overflows partition!");
        return nullptr;
    }
    auto list = std::make_unique<CFATDataRunList>();
    const u64 clusterBytes = static_cast<u64>(b->sectorsPerCluster) * kSectorSize;
    u64 counted = 0, start = firstCluster - 2, length = 1, current = firstCluster, steps = 0;
    for (;;) {
        u64 next = b->fat ? b->fat->GetEntry(static_cast<u32>(current)) : 0;
        // A chain never holds more clusters than the volume: one that does loops (FAT12 copies
        // are not checked for loops) and ends here.
        if (++steps > b->clusterCount) next = 0;
        if (next == current + 1 && next <= kLastChainValue) {
            ++length;
            current = next;
            continue;
        }
        if (next >= 2 && next <= kLastChainValue) {
            if (!RunFits(b, start, length)) break;
            AppendRun(b, list.get(), start, length, true);
            counted += length * clusterBytes;
            if (counted >= size) return list;
            start = next - 2;
            length = 1;
            current = next;
            continue;
        }
        // End of the chain: the last run holds exactly what the size still needs.
        length = size > counted ? (size - counted + clusterBytes - 1) / clusterBytes : 0;
        if (!RunFits(b, start, length)) break;
        AppendRun(b, list.get(), start, length, true);
        return list;
    }
    ReleaseTrace("File overflows partition!");
    return nullptr;
}
