#include "discovery/BasicVolumes.h"

#include "filesystems/Volume.h"
#include "storage/PartitionTable.h"

namespace {

// Lists a volume at start: the table's count is clamped to the device, the probes name its file
// system and, when they know its size and it fits the device, that size is the count.
void AddPartition(IStorageDevice* device, u64 deviceSectors, u64 start, u64 count,
                  std::vector<BasicVolumeInfo>& list, u32& added) {
    if (start >= deviceSectors) return;
    if (count == 0 || count > deviceSectors - start) count = deviceSectors - start;
    std::unique_ptr<IVolume> probe = ProbeVolume(device, start);
    BasicVolumeInfo info;
    info.startSector = start;
    info.fileSystemType = probe->GetFileSystemKind();
    probe->GetVolumeLabel(info.label, sizeof info.label);
    const u64 size = probe->GetTotalSectors();
    if (size != 0 && size <= deviceSectors - start) count = size;
    if (count == 0) return;
    info.sectorCount = count;
    info.device = std::make_unique<CBasicPartitionDevice>(device, start, count);
    list.push_back(std::move(info));
    ++added;
}

}  // namespace

u32 EnumerateBasicVolumes(IStorageDevice* device, std::vector<BasicVolumeInfo>& list) {
    if (!device) return 0;
    const u64 deviceSectors = device->GetSectorCount();
    if (deviceSectors == 0) return 0;
    u8 sector0[kSectorSize];
    if (!device->ReadSectors(sector0, 0, 1)) return 0;
    if (IsDynamicDiskMbr(sector0)) return 0;  // its volumes come from the dynamic-disk database

    u32 added = 0;
    if (IsGptProtectiveMbr(sector0)) {
        for (const PartitionSpan& span : ReadGptPartitions(*device, deviceSectors))
            AddPartition(device, deviceSectors, span.start, span.count, list, added);
        return added;
    }

    // A file system that starts at sector 0 fills the device (a stick formatted without a
    // partition table); its size is the file system's, within the device.
    {
        std::unique_ptr<IVolume> whole = ProbeVolume(device, 0);
        if (whole->GetFileSystemKind() != FS_NONE) {
            u64 size = whole->GetTotalSectors();
            if (size == 0 || size > deviceSectors) size = deviceSectors;
            AddPartition(device, deviceSectors, 0, size, list, added);
        }
    }

    const size_t firstOfDevice = list.size() - added;
    auto isListed = [&](u64 start) {
        for (size_t i = firstOfDevice; i < list.size(); ++i)
            if (list[i].startSector == start) return true;
        return false;
    };
    auto add = [&](const PartitionSpan& span) {
        AddPartition(device, deviceSectors, span.start, span.count, list, added);
    };
    WalkMbrPartitions(*device, deviceSectors, isListed, add);
    return added;
}
