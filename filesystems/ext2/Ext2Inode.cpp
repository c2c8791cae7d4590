/*
 * Decodes 128-byte inodes and turns an inode's logical blocks into physical ones. An inode's bytes
 * come from its own table block through Load, or from a table already in memory through Assign,
 * which the cursor uses for a whole group at a time. The block iterator takes its end from the
 * inode once, at construction, and keeps a pointer to it, so the inode must outlive the walk
 * unchanged. Bad pointers and unreadable blocks met during a walk become 0 or empty data, while a
 * failed table read leaves the cursor as an exception.
 */
#include "filesystems/ext2/Ext2Inode.h"

#include <algorithm>
#include <cstring>

void Ext2Inode::Assign(u32 n, const u8* bytes) {
    m_dwNumber = n;
    std::memcpy(m_raw, bytes, kExt2InodeSize);
}

void Ext2Inode::Load(u32 n) {
    m_dwNumber = n;
    // Clearing first means that an unknown number or a read that throws leaves mode 0, which
    // IsValid rejects, instead of the previous inode's bytes.
    std::memset(m_raw, 0, sizeof m_raw);
    u32 block = 0, offset = 0;
    if (m_pFileSystem == nullptr || !m_pFileSystem->GetInodeLocation(n, &block, &offset)) return;
    std::vector<u8> buffer(m_pFileSystem->BlockSize());
    m_pFileSystem->ReadBlocks(buffer.data(), block, 1);
    std::memcpy(m_raw, buffer.data() + offset, kExt2InodeSize);
}

u64 Ext2Inode::GetSize() const {
    const u32 size = Size();
    return size != 0 ? size : static_cast<u64>(Blocks512()) * kSectorSize;
}

bool Ext2Inode::IsValid() const {
    if (Mode() == 0 || m_pFileSystem == nullptr) return false;
    const u32 blockSize = m_pFileSystem->BlockSize();
    if (blockSize == 0) return false;
    // Pointers 0 to 11 are direct and 12 is the single-indirect one. With 1024-byte blocks a size
    // of 5000 checks 4 of them; a size under one block checks none.
    const u32 checked = std::min<u32>(13, Size() / blockSize);
    for (u32 i = 0; i < checked; ++i)
        if (!m_pFileSystem->IsValidBlockNumber(Block(i))) return false;
    return true;
}

bool Ext2Inode::IsSparse() const {
    const u32 blockSize = m_pFileSystem ? m_pFileSystem->BlockSize() : 0;
    return blockSize != 0 && Blocks512() < Size() / blockSize;
}

u64 Ext2Inode::GetBlockCount() const {
    if (m_pFileSystem == nullptr) return 0;
    const CExt2SuperBlock& sb = m_pFileSystem->SuperBlock();
    const u32 blockSize = sb.BlockSize();
    const u32 sectorsPerBlock = sb.SectorsPerBlock();
    if (blockSize == 0 || sectorsPerBlock == 0) return 0;
    const u64 count = IsSparse() ? Size() / blockSize : Blocks512() / sectorsPerBlock;
    // No file has more blocks than its volume.
    return std::min<u64>(count, sb.BlocksCount());
}

// ---- the inode table cursor ----

Ext2InodeTableCursor::Ext2InodeTableCursor(const CExt2FileSystem* fs, u32 firstInode)
    : m_pFileSystem(fs), m_dwCurrent(firstInode) {}

Ext2Inode Ext2InodeTableCursor::GetInode() {
    Ext2Inode inode(m_pFileSystem);
    const u32 n = m_dwCurrent;
    inode.m_dwNumber = n;
    const CExt2SuperBlock& sb = m_pFileSystem->SuperBlock();
    const u64 perGroup = sb.InodesPerGroup();
    if (n == 0 || perGroup == 0) return inode;
    const u64 group = (n - 1) / perGroup;
    if (group >= m_pFileSystem->GroupCount()) return inode;
    if (group != m_loadedGroup) {
        const u64 blocks = sb.InodeTableBlocks();
        const size_t bytes = static_cast<size_t>(blocks * sb.BlockSize());
        if (m_table.size() != bytes) m_table.Reset(bytes);
        // The group counts as loaded before the read: a table that cannot be read is reported
        // once, and its inodes then read as zeros.
        m_loadedGroup = group;
        try {
            m_pFileSystem->ReadBlocks(m_table.data(), m_pFileSystem->GetInodeTableBlock(group), static_cast<u32>(blocks));
        } catch (...) {
            // The group already counts as loaded, so without the zeroing GetInode and Peek would
            // serve the earlier group's bytes, or a partial read, as inodes of this one.
            std::memset(m_table.data(), 0, m_table.size());
            throw;
        }
    }
    inode.Assign(n, m_table.data() + ((n - 1) % perGroup) * kExt2InodeSize);
    return inode;
}

bool Ext2InodeTableCursor::Peek(u32 n, Ext2Inode* out) const {
    const u64 perGroup = m_pFileSystem->SuperBlock().InodesPerGroup();
    if (n == 0 || perGroup == 0 || m_table.empty() || (n - 1) / perGroup != m_loadedGroup) return false;
    out->Assign(n, m_table.data() + ((n - 1) % perGroup) * kExt2InodeSize);
    return true;
}

// ---- the block walk ----

Ext2BlockIterator::Ext2BlockIterator(const Ext2Inode* inode) : m_pInode(inode), m_end(inode->GetBlockCount()) {}

u32 Ext2BlockIterator::Lookup(int depth, u32 pointer, u64 index) {
    const CExt2FileSystem* fs = m_pInode->m_pFileSystem;
    if (pointer == 0 || !fs->IsValidBlockNumber(pointer)) return 0;
    Level& level = m_levels[depth];
    // Each depth keeps its last indirect block, so a walk in order reads one again only when the
    // pointer changes. A failed read is kept as zeros and not retried while the pointer stays the
    // same.
    if (!level.loaded || level.block != pointer) {
        level.data.resize(fs->BlockSize());
        level.block = pointer;
        level.loaded = true;
        try {
            fs->ReadBlocks(level.data.data(), pointer, 1);
        } catch (const std::exception&) {
            std::fill(level.data.begin(), level.data.end(), 0);  // an unreadable block names none
        }
    }
    if ((index + 1) * 4 > level.data.size()) return 0;
    return LoadLE32(level.data.data() + index * 4);
}

u32 Ext2BlockIterator::GetBlockNumber() {
    const CExt2FileSystem* fs = m_pInode->m_pFileSystem;
    const u64 p = fs->BlockSize() / 4;
    if (p == 0) return 0;
    u64 i = m_index;
    u32 block = 0;
    if (i < kExt2DirectBlocks) {
        block = m_pInode->Block(static_cast<u32>(i));
    } else if ((i -= kExt2DirectBlocks) < p) {
        block = Lookup(0, m_pInode->Block(12), i);
    } else if ((i -= p) < p * p) {
        block = Lookup(1, Lookup(0, m_pInode->Block(13), i / p), i % p);
    } else if ((i -= p * p) < p * p * p) {
        // With 1024-byte blocks p is 256. Logical block 70000 leaves i = 70000 - 12 - 256 - 65536
        // = 4196, so the entries followed are 0, then 4196 / 256 = 16, then 4196 % 256 = 100. A 0
        // at one level makes the deeper lookups return 0.
        const u32 outer = Lookup(0, m_pInode->Block(14), i / (p * p));
        block = Lookup(2, Lookup(1, outer, (i % (p * p)) / p), i % p);
    } else {
        return 0;  // past what the triple-indirect block can name
    }
    return fs->IsValidBlockNumber(block) ? block : 0;
}

Ext2BlockIterator::BlockData Ext2BlockIterator::ReadCurrentBlock() {
    BlockData out;
    const u32 block = GetBlockNumber();
    if (block == 0) return out;
    const CExt2FileSystem* fs = m_pInode->m_pFileSystem;
    const u32 blockSize = fs->BlockSize();
    m_block.resize(blockSize);
    try {
        fs->ReadBlocks(m_block.data(), block, 1);
    } catch (const std::exception&) {
        return out;
    }
    // The data points into m_block, so the next call overwrites it.
    out.data = m_block.data();
    out.block = block;
    out.length = blockSize;
    if (m_pInode->GetSize() < static_cast<u64>(blockSize) * (m_index + 1)) {
        // A size of 5000 with 1024-byte blocks ends in logical block 4: 5000 < 5120, and the tail
        // is 904 bytes. A tail of 0 keeps the full block.
        const u32 tail = m_pInode->Size() % blockSize;
        if (tail != 0) out.length = tail;
    }
    return out;
}
