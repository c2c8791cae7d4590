// The EXT2/EXT3 volume probe: kind 4 (EXT2) or 5 (EXT3, a volume with a journal inode), the
// size from the superblock and the label from its volume name.
#pragma once

#include "filesystems/Volume.h"

class CExt2Volume : public IVolume {
public:
    // Opens the volume whose block 0 is at partitionStart; anything that does not read or check
    // leaves kind 7, no label and size 0.
    CExt2Volume(IStorageDevice* device, u64 partitionStart);
};
