// The EXT2/EXT3 superblock checks, the group-descriptor search, the volume probe and the whole
// tree build over a disk that starts with the input (the superblock of a volume at sector 0
// lies at byte 1024).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "filesystems/FileNode.h"
#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2SuperBlock.h"
#include "filesystems/ext2/Ext2TreeBuilder.h"
#include "filesystems/ext2/Ext2Volume.h"
#include "fuzz/FuzzDisk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The error log goes to a folder of its own, not the user's state folder.
    static char folder[] = "/tmp/ext2fuzz.XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("XDG_STATE_HOME", folder, 1);
    return 0;
}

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

    // The tree, on a disk of 16 MiB so that a claimed volume stays small enough to walk.
    FuzzDisk small(data, size, 1u << 15);
    try {
        CExt2FileSystem fileSystem(&small, 2);
        Ext2TreeBuilder builder;
        CFileSystemNode* root = builder.Run(&fileSystem, nullptr, {}, 0);
        if (root != nullptr) FreeFileTree(root);
    } catch (const std::exception&) {
    }
    return 0;
}
