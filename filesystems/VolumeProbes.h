// The FAT and NTFS volume probes. Each reads the boot sector at the given sector and, when it
// recognises its file system there, answers the kind, the size in sectors and the label.
#pragma once

#include "filesystems/Volume.h"

class CFatVolumeAnalyze : public IVolume {
public:
    CFatVolumeAnalyze(IStorageDevice* device, u64 sector);
};

class CNtfsVolumeAnalyze : public IVolume {
public:
    CNtfsVolumeAnalyze(IStorageDevice* device, u64 sector);
};
