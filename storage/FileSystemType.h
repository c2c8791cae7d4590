// The file-system kinds held by tree roots, volume probes and found partitions. The numbers are
// stored in scan-state files and volume records.
#pragma once

#include "platform/Types.h"

enum FileSystemType : u32 {
    FS_FAT12 = 0,
    FS_FAT16 = 1,
    FS_FAT32 = 2,
    FS_NTFS = 3,
    FS_EXT2 = 4,
    FS_EXT3 = 5,
    FS_RAW = 6,
    FS_NONE = 7,
};
