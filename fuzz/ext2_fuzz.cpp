// The EXT2/EXT3 superblock checks, the group-descriptor search and the volume probe over a disk
// that starts with the input (the superblock of a volume at sector 0 lies at byte 1024).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2SuperBlock.h"
#include "filesystems/ext2/Ext2Volume.h"
#include "fuzz/FuzzDisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDisk disk(data, size, 1u << 22);

    if (size >= 1024 + kExt2SuperBlockSize) {
        CExt2SuperBlock superBlock(data + 1024);
        volatile bool valid = superBlock.IsValid();
        (void)valid;
        superBlock.Normalize();
        volatile u64 groups = superBlock.GroupCount();
        (void)groups;
    }

    try {
        CExt2FileSystem fileSystem(&disk, 2);
        volatile u64 start = fileSystem.GetPartitionStartSector();
        (void)start;
    } catch (const std::exception&) {
        // A refused volume is the expected answer to most inputs.
    }

    CExt2Volume volume(&disk, 0);
    char label[101];
    volume.GetVolumeLabel(label, sizeof label);
    return 0;
}
