#include "filesystems/ext2/Ext2SuperBlock.h"

u32 CExt2SuperBlock::BlockSize() const {
    const u32 log = LogBlockSize();
    return log <= 2 ? 1024u << log : 0;
}

u64 CExt2SuperBlock::GroupCount() const {
    const u64 perGroup = BlocksPerGroup();
    const u64 total = static_cast<u64>(BlocksCount()) + perGroup;
    const u64 skip = static_cast<u64>(FirstDataBlock()) + 1;
    if (perGroup == 0 || total < skip) return 0;
    return (total - skip) / perGroup;
}

u64 CExt2SuperBlock::InodeTableBlocks() const {
    const u64 blockSize = BlockSize();
    if (blockSize == 0) return 0;
    return (static_cast<u64>(InodesPerGroup()) * kExt2InodeSize + blockSize - 1) / blockSize;
}

void CExt2SuperBlock::Normalize() {
    StoreLE16(m_bytes + 88, static_cast<u16>(kExt2InodeSize));
    // With 1024-byte blocks block 0 holds the boot area and the superblock sits in block 1;
    // with larger blocks the superblock lies inside block 0.
    StoreLE32(m_bytes + 20, BlockSize() == 1024 ? 1u : 0u);
    const u64 groups = GroupCount();
    const u64 perGroup = InodesPerGroup();
    const u64 inodes = InodesCount();
    const bool fits = groups > 0 && (groups - 1) * perGroup < inodes && inodes <= groups * perGroup;
    if (FirstIno() < inodes && fits) return;
    StoreLE32(m_bytes + 0, static_cast<u32>(groups * perGroup));
}

bool CExt2SuperBlock::IsValid() const {
    if (Magic() != kExt2Magic) return false;
    if (BlocksCount() == 0 || InodesCount() == 0 || BlocksPerGroup() == 0 || InodesPerGroup() == 0) return false;
    const u32 blockSize = BlockSize();
    if (blockSize != 1024 && blockSize != 2048 && blockSize != 4096) return false;
    const u64 groups = GroupCount();
    if (groups < BlockGroupNr()) return false;
    if (InodeSize() != kExt2InodeSize) return false;
    // A block bitmap of one block describes at most 8 x block size blocks, so no volume has
    // more groups than groups of that largest size would need.
    const u64 bitsPerBitmap = 8ull * blockSize;
    const u64 maxGroups = (static_cast<u64>(BlocksCount()) + bitsPerBitmap - 1) / bitsPerBitmap;
    if (groups > maxGroups) return false;
    // An inode bitmap of one block describes at most 8 x block size inodes, and a group's inode
    // table lies inside the group. Without these limits a hostile count would size the buffer
    // of one inode table at up to 512 GiB.
    if (InodesPerGroup() > bitsPerBitmap) return false;
    if (InodeTableBlocks() > BlocksPerGroup()) return false;
    return FirstIno() < InodesCount() && InodesCount() <= groups * InodesPerGroup();
}

bool CExt2SuperBlock::IsEqual(const CExt2SuperBlock& o) const {
    return Magic() == o.Magic() && LogBlockSize() == o.LogBlockSize() && BlocksCount() == o.BlocksCount() &&
           InodesCount() == o.InodesCount() && BlocksPerGroup() == o.BlocksPerGroup() &&
           InodesPerGroup() == o.InodesPerGroup() && InodeSize() == o.InodeSize() &&
           FirstDataBlock() == o.FirstDataBlock() && std::memcmp(Uuid(), o.Uuid(), 16) == 0;
}
