/*
 * Reads the superblock once, during construction, and takes label, size and kind from it; an
 * exception on the way leaves an empty volume of no known kind.
 */
#include "filesystems/ext2/Ext2Volume.h"

#include <exception>

#include "filesystems/ext2/Ext2FileSystem.h"

namespace {
constexpr u32 kExt2VolumeNameSize = 16;
}

CExt2Volume::CExt2Volume(IStorageDevice* device, u64 partitionStart) {
    try {
        // The superblock lies 1024 bytes into the volume.
        CExt2FileSystem fs(device, partitionStart + 2);
        const CExt2SuperBlock& sb = fs.SuperBlock();
        const u8* name = sb.VolumeName();
        // A label that fills all 16 bytes has no terminator on disk, so the count is bounded and
        // the zero is added after the copy.
        u32 length = 0;
        while (length < kExt2VolumeNameSize && name[length] != 0) ++length;
        std::memcpy(m_label, name, length);
        m_label[length] = '\0';
        // The cast makes the product 64-bit, as a byte count outgrows 32 bits at 4 GiB.
        m_totalSectors = static_cast<u64>(sb.BlocksCount()) * sb.BlockSize() / kSectorSize;
        m_kind = sb.JournalInum() != 0 ? FS_EXT3 : FS_EXT2;
    } catch (const std::exception&) {
        m_kind = FS_NONE;
        std::memset(m_label, 0, sizeof m_label);
        m_totalSectors = 0;
    }
}
