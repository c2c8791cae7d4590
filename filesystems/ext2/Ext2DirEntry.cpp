/*
 * Walks the variable-length records of a directory through a buffer of up to two neighbouring
 * blocks. The constructor loads the first block, Next steps by the record length, and
 * LoadNextBlock slides the window on before an entry can cross its end. m_pos counts from the
 * start of the directory, so Current subtracts m_windowStart to find the entry. When a block
 * cannot be loaded, m_pos is set to m_size and AtEnd reports an ordinary end.
 */
#include "filesystems/ext2/Ext2DirEntry.h"

#include <algorithm>
#include <cstring>

#include "filesystems/ext2/Ext2Utf8.h"

bool CExt2DirEntry::IsValidRecord(u32 recordLength, u32 nameLength) {
    // Header and name are rounded up to 4: a 5-byte name needs (5 + 11) & ~3 = 16 bytes. The
    // smallest length accepted is 8, so Next moves forward on every valid entry.
    return recordLength % 4 == 0 && recordLength >= ((nameLength + 11) & ~3u);
}

CExt2DirEntry::CExt2DirEntry(const Ext2Inode* directory)
    : m_pInode(directory),
      m_blocks(directory),
      m_size(directory->GetSize()),
      m_blockSize(directory->m_pFileSystem ? directory->m_pFileSystem->BlockSize() : 0) {
    if (m_blockSize != 0) m_blockCount = std::min<u64>(m_blocks.End(), (m_size + m_blockSize - 1) / m_blockSize);
    if (m_blockSize == 0 || m_blockCount == 0) {
        m_pos = m_size;
        return;
    }
    const Ext2BlockIterator::BlockData first = m_blocks.ReadCurrentBlock();
    if (first.data == nullptr) {
        m_pos = m_size;
        return;
    }
    m_window.assign(2 * static_cast<size_t>(m_blockSize), 0);
    std::memcpy(m_window.data(), first.data, m_blockSize);
    m_windowLength = m_blockSize;
}

const u8* CExt2DirEntry::Current() const {
    if (m_windowLength == 0) throw CBadDir();
    return m_window.data() + (m_pos - m_windowStart);
}

bool CExt2DirEntry::IsEntryValid() const {
    // The header must lie in the window before the record and name lengths are read from it; only
    // then can the end of the record be tested.
    if (m_windowLength == 0 || m_pos < m_windowStart || m_pos - m_windowStart + kExt2DirEntryHeader > m_windowLength)
        return false;
    const u8* e = Current();
    const u32 recordLength = LoadLE16(e + 4);
    if (!IsValidRecord(recordLength, e[6])) return false;
    return m_pos - m_windowStart + recordLength <= m_windowLength;
}

u32 CExt2DirEntry::EntryInodeNumber() const { return IsEntryValid() ? LoadLE32(Current()) : 0; }
u32 CExt2DirEntry::EntryNameLength() const { return IsEntryValid() ? Current()[6] : 0; }
// Points into the window, so it holds only until Next moves the window. The name has no
// terminator; EntryNameLength gives its end.
const u8* CExt2DirEntry::EntryName() const { return Current() + kExt2DirEntryHeader; }
u32 CExt2DirEntry::EntryRecordLength() const { return IsEntryValid() ? LoadLE16(Current() + 4) : 0; }

bool CExt2DirEntry::AtEnd() const {
    if (m_pos >= m_size || m_windowLength == 0) return true;
    if (!IsEntryValid()) return true;
    const u8* e = Current();
    // An entry with inode 0 that still has a name does not end the walk.
    return LoadLE32(e) == 0 && e[6] == 0;
}

bool CExt2DirEntry::LoadNextBlock() {
    if (m_blocks.Index() + 1 >= m_blockCount) return false;
    m_blocks.Next();
    const Ext2BlockIterator::BlockData next = m_blocks.ReadCurrentBlock();
    if (next.data == nullptr) return false;
    const u64 index = m_blocks.Index();
    // Block 1 joins block 0, which is already in the lower half; from block 2 on, the upper half
    // must move down first. With 1024-byte blocks, loading block 3 sets m_windowStart to 2048 and
    // the window reaches byte 4096.
    if (index >= 2) std::memmove(m_window.data(), m_window.data() + m_blockSize, m_blockSize);
    std::memcpy(m_window.data() + m_blockSize, next.data, m_blockSize);
    m_windowStart = (index - 1) * m_blockSize;
    m_windowLength = 2 * static_cast<u64>(m_blockSize);
    return true;
}

void CExt2DirEntry::Next() {
    if (AtEnd()) {
        m_pos = m_size;
        return;
    }
    const u32 recordLength = LoadLE16(Current() + 4);
    if (recordLength > m_blockSize) {
        m_pos = m_size;
        return;
    }
    m_pos += recordLength;
    if (m_pos >= m_size) {
        m_pos = m_size;
        return;
    }
    // Keep the block that may hold the rest of the next entry in the window. On the last block
    // nothing more is loaded and the remaining entries come from the window.
    while (m_pos + kExt2DirEntryLookAhead > m_windowStart + m_windowLength) {
        // With 1024-byte blocks, position 800 may need bytes up to 1064, so block 1 is loaded
        // while block 0 stays.
        if (m_blocks.Index() + 1 >= m_blockCount) break;
        if (!LoadNextBlock()) {
            m_pos = m_size;
            return;
        }
    }
}

void CExt2DirEntry::GetEntryName(Ext2Inode* out) const {
    out->m_dwNumber = 0;
    out->m_dwNameLength = 0;
    out->m_szName[0] = '\0';
    if (!IsEntryValid()) {
        (void)Current();  // CBadDir without a window
        return;
    }
    const u8* e = Current();
    const u32 length = e[6];
    out->m_dwNumber = LoadLE32(e);
    size_t n = Utf8ToAnsi(e + kExt2DirEntryHeader, length, out->m_szName, kExt2NameMax);
    if (n == 0) {
        n = length;
        std::memcpy(out->m_szName, e + kExt2DirEntryHeader, n);
    }
    out->m_szName[n] = '\0';
    out->m_dwNameLength = static_cast<u32>(n);
}

Ext2Inode CExt2DirEntry::GetEntryInode() const {
    Ext2Inode inode(m_pInode->m_pFileSystem);
    GetEntryName(&inode);
    if (IsEntryValid()) {
        const u32 number = inode.m_dwNumber;
        inode.Load(number);
    }
    return inode;
}
