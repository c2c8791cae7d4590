// lost IMAGE: the lost-partition search over an image file read as a disk, with the 255-head
// pass that a disk of unknown geometry gets, then the partitions the image's tables still list
// dropped. One line "partition START SIZE TYPE LABEL" per partition found (sectors; TYPE the
// file-system type number), then "partitions N search_ms T" with the search's wall time.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "bench/sv-drive/Roads.h"
#include "scan/LostPartitionProbes.h"
#include "scan/LostPartitionSearch.h"
#include "storage/ImageOpener.h"

namespace {

class CollectingCallback : public IPartitionSearchCallback {
public:
    std::vector<LostPartitionRecord> found;

    void PumpMessages() override {}
    void Tick() override {}
    int IsCancelled() override { return 0; }
    void SetStep(u64) override {}
    void StepIt() override {}
    void Begin(u64, u64) override {}
    void SetPos(u64) override {}
    void AddFoundPartition(const LostPartitionRecord* record) override { found.push_back(*record); }
};

}  // namespace

int LostRoad(const std::vector<const char*>& args) {
    if (args.size() != 1) return kBadArguments;
    std::unique_ptr<IStorageDevice> opened = OpenImageDevice(args[0]);
    if (!opened || opened->GetSectorCount() == 0) {
        std::fprintf(stderr, "cannot read %s\n", args[0]);
        return 1;
    }
    IStorageDevice& image = *opened;
    CPartitionFATSearchController fat;
    CPartitionNTFSSearchController ntfs;
    CollectingCallback callback;
    const auto start = std::chrono::steady_clock::now();
    {
        PartitionSearcher searcher;
        searcher.SetDevice(&image);
        searcher.AddController(&fat);
        searcher.AddController(&ntfs);
        searcher.AddSearchAlgorithms(255);
        searcher.Run(&callback);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    DropExistingPartitions(&image, callback.found);
    for (const LostPartitionRecord& r : callback.found)
        std::printf("partition %" PRIu64 " %" PRIu64 " %u %s\n", r.firstSector, r.sectorCount, r.fileSystemType,
                    r.label);
    std::printf("partitions %zu search_ms %lld\n", callback.found.size(), static_cast<long long>(ms));
    FreeLostPartitions(callback.found);
    return 0;
}
