// Feeds arbitrary bytes to the lost-partition probes and search as the first sectors of a disk
// of three 255-head cylinders: the boot sectors, the FAT start, the FAT labels, the NTFS backup
// look-back and system records, and the EXT2 superblock all come from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzDisk.h"
#include "scan/LostPartitionProbes.h"
#include "scan/LostPartitionSearch.h"

namespace {

constexpr u64 kVirtualSectors = 3 * 16065;

class Collect : public IPartitionSearchCallback {
public:
    std::vector<LostPartitionRecord> found;
    void PumpMessages() override {}
    void Tick() override {}
    int IsCancelled() override { return 0; }
    void SetStep(u64) override {}
    void StepIt() override {}
    void Begin(u64, u64) override {}
    void SetPos(u64) override {}
    void AddFoundPartition(const LostPartitionRecord* r) override { found.push_back(*r); }
};

void Check(const LostPartitionRecord& r) {
    if (r.label[sizeof r.label - 1] != 0 || !r.device) __builtin_trap();
    if (r.sectorCount == 0 || r.sectorCount > kVirtualSectors) __builtin_trap();
    if (r.device->GetStartSector() != r.firstSector) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    FuzzDisk disk(data, size, kVirtualSectors);

    CPartitionFATSearchController fat;
    CPartitionNTFSSearchController ntfs;
    CPartitionEXT2SearchController ext2;
    IPartitionFileSystemSearchController* probes[] = {&fat, &ntfs, &ext2};
    u8 sector[512] = {};
    disk.ReadSectors(sector, 0, 1);
    for (IPartitionFileSystemSearchController* probe : probes) {
        probe->SetDevice(&disk);
        LostPartitionRecord record;
        if (probe->Probe(sector, 0, &record)) {
            Check(record);
            delete record.device;
        } else if (record.device || record.firstSector != 0 || record.fileSystemType != FS_NONE) {
            __builtin_trap();
        }
    }

    Collect collect;
    {
        PartitionSearcher searcher;
        searcher.SetDevice(&disk);
        searcher.AddController(&fat);
        searcher.AddController(&ntfs);
        searcher.AddController(&ext2);
        searcher.AddSearchAlgorithms(240);
        searcher.Run(&collect);
    }
    for (const LostPartitionRecord& r : collect.found) Check(r);
    FreeLostPartitions(collect.found);
    return 0;
}
