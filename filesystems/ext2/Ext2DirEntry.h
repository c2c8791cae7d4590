// The entries of an EXT2/EXT3 directory, read block by block through a window of two blocks, so
// that an entry near the end of one block is read whole. An entry is taken only when its header,
// its name and its whole record lie inside the window that was read.
#pragma once

#include <exception>
#include <vector>

#include "filesystems/ext2/Ext2Inode.h"

constexpr u32 kExt2DirEntryHeader = 8;
// The header plus the longest name, rounded: how far ahead an entry may reach.
constexpr u32 kExt2DirEntryLookAhead = 264;

class CExt2DirEntry {
public:
    // The current entry was asked for while no block of the directory is loaded.
    class CBadDir : public std::exception {};

    // At the first entry of the directory (at the end when its first block cannot be read).
    explicit CExt2DirEntry(const Ext2Inode* directory);

    // At the end: the position reached the directory's size, or the current entry is invalid
    // or empty (inode 0 and no name).
    bool AtEnd() const;
    // The next entry; an invalid entry, or one whose record is longer than a block, ends the walk.
    void Next();

    u64 Position() const { return m_pos; }
    // The fields of the current entry; CBadDir without a loaded window.
    u32 EntryInodeNumber() const;
    u32 EntryNameLength() const;
    const u8* EntryName() const;
    u32 EntryRecordLength() const;
    bool IsEntryValid() const;
    // The inode number and name of the current entry (the name kept as it is when it decodes as
    // UTF-8, else its raw bytes), without reading the inode.
    void GetEntryName(Ext2Inode* out) const;
    // The inode the entry names, loaded when the entry is valid, zero otherwise.
    Ext2Inode GetEntryInode() const;

    // Entry validity as the directory format defines it: a record length that is a multiple of
    // 4 and holds the header and the name rounded up to 4.
    static bool IsValidRecord(u32 recordLength, u32 nameLength);

private:
    const u8* Current() const;
    bool LoadNextBlock();

    const Ext2Inode* m_pInode;
    Ext2BlockIterator m_blocks;
    std::vector<u8> m_window;
    u64 m_windowStart = 0;   // directory byte held at m_window[0]
    u64 m_windowLength = 0;  // bytes of the window read (0 when nothing is loaded)
    u64 m_pos = 0;
    u64 m_size;
    u32 m_blockSize;
    // Logical blocks that hold the directory: i_blocks also counts the indirect blocks, so it
    // alone would promise a block past the last one and end the walk before the last entries.
    u64 m_blockCount = 0;
};
