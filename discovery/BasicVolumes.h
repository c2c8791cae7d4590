// The basic volumes of one disk or disk image: GPT entries of recognised types, a file system
// that fills the whole device, and the partitions of the MBR and its extended chain, each named
// by the volume probes and given a partition window to be read through.
#pragma once

#include <memory>
#include <vector>

#include "storage/FileSystemType.h"
#include "storage/BasicPartitionDevice.h"

struct BasicVolumeInfo {
    u64 startSector = 0;
    u64 sectorCount = 0;
    char label[100] = {};
    char driveLetter = 0;
    u32 fileSystemType = FS_NONE;
    std::unique_ptr<CBasicPartitionDevice> device;
};

// Appends the volumes of the device to list, without letters, and answers how many it added.
// A disk whose MBR has a dynamic-disk entry (type 0x42) yields none.
u32 EnumerateBasicVolumes(IStorageDevice* device, std::vector<BasicVolumeInfo>& list);
