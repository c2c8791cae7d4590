// Inodes of an EXT2/EXT3 volume and the blocks they name: one inode as the readers hand it around,
// the cursor that reads a group's inode table in one piece, and the walk over an inode's blocks
// through its direct and indirect pointers.
#pragma once

#include <vector>

#include "filesystems/ext2/Ext2FileSystem.h"

constexpr u32 kExt2NameMax = 255;
constexpr u32 kExt2DirectBlocks = 12;
constexpr u16 kExt2ModeTypeMask = 0xF000;
constexpr u16 kExt2ModeDirectory = 0x4000;

struct Ext2Inode {
    const CExt2FileSystem* m_pFileSystem = nullptr;
    u8 m_raw[kExt2InodeSize] = {};
    char m_szName[kExt2NameMax + 1] = {};  // empty unless reached through a directory entry
    u32 m_dwNumber = 0;
    u32 m_dwNameLength = 0;

    Ext2Inode() = default;
    explicit Ext2Inode(const CExt2FileSystem* fs) : m_pFileSystem(fs) {}

    // Reads inode n from its table block; a zero inode when the volume has no such inode.
    void Load(u32 n);
    // Takes the 128 bytes of inode n from memory (an inode table already read).
    void Assign(u32 n, const u8* bytes);

    u16 Mode() const { return LoadLE16(m_raw + 0); }
    u32 Size() const { return LoadLE32(m_raw + 4); }
    u32 AccessTime() const { return LoadLE32(m_raw + 8); }
    u32 ChangeTime() const { return LoadLE32(m_raw + 12); }
    u32 ModificationTime() const { return LoadLE32(m_raw + 16); }
    u32 DeletionTime() const { return LoadLE32(m_raw + 20); }
    u32 Blocks512() const { return LoadLE32(m_raw + 28); }  // i_blocks, in 512-byte units
    u32 Block(u32 i) const { return LoadLE32(m_raw + 40 + 4 * i); }  // i < 15
    bool IsDirectory() const { return (Mode() & kExt2ModeTypeMask) == kExt2ModeDirectory; }

    // i_size, or i_blocks x 512 when i_size is 0.
    u64 GetSize() const;
    // A mode, and each of the first min(13, i_size / block size) pointers a block of the volume.
    bool IsValid() const;
    // Fewer 512-byte units allocated than i_size / block size.
    bool IsSparse() const;
    // i_size / block size for a sparse inode, else i_blocks / sectors per block; never more than
    // the volume's blocks.
    u64 GetBlockCount() const;
};

// Walks inode numbers in order and reads each group's whole inode table once. A table that
// cannot be read throws once and then reads as zero inodes.
class Ext2InodeTableCursor {
public:
    Ext2InodeTableCursor(const CExt2FileSystem* fs, u32 firstInode);

    u32 Current() const { return m_dwCurrent; }
    void SetCurrent(u32 n) { m_dwCurrent = n; }
    // The inode at the current number (a zero inode outside the volume's groups).
    Ext2Inode GetInode();
    // Copies inode n into out when its group's table is the one loaded; false otherwise.
    bool Peek(u32 n, Ext2Inode* out) const;

private:
    const CExt2FileSystem* m_pFileSystem;
    Ext2GcBuffer m_table;
    u32 m_dwCurrent;
    u64 m_loadedGroup = ~0ull;
};

// The blocks of one inode, logical block 0 up to GetBlockCount.
class Ext2BlockIterator {
public:
    struct BlockData {
        const u8* data = nullptr;  // null when nothing was read
        u32 length = 0;
        u32 block = 0;
    };

    explicit Ext2BlockIterator(const Ext2Inode* inode);

    u64 Index() const { return m_index; }
    u64 End() const { return m_end; }
    bool AtEnd() const { return m_index >= m_end; }
    void Next() { ++m_index; }
    void Seek(u64 index) { m_index = index; }

    // The physical block of the current logical block; 0 for a hole, a pointer that names no
    // block of the volume, a logical block past the triple-indirect range, or an unreadable
    // indirect block.
    u32 GetBlockNumber();
    // Reads the current block; a hole or a read error gives no data. The last block of the file
    // is cut to the file's size.
    BlockData ReadCurrentBlock();

private:
    struct Level {
        std::vector<u8> data;
        u32 block = 0;
        bool loaded = false;
    };
    // Entry index of the indirect block at depth (0..2) named by pointer; 0 when unusable.
    u32 Lookup(int depth, u32 pointer, u64 index);

    const Ext2Inode* m_pInode;
    u64 m_index = 0;
    u64 m_end;
    std::vector<u8> m_block;
    Level m_levels[3];
};
