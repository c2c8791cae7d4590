// The EXT2/EXT3 superblock: 1024 bytes at byte 1024 of the volume. Only the fields the reader
// uses are given names; the bytes are kept as read so that copies can be compared and stored.
#pragma once

#include "platform/Types.h"

constexpr u32 kExt2SuperBlockSize = 1024;
constexpr u16 kExt2Magic = 0xEF53;
constexpr u32 kExt2InodeSize = 128;

class CExt2SuperBlock {
public:
    CExt2SuperBlock() = default;
    explicit CExt2SuperBlock(const u8* bytes) { Assign(bytes); }
    void Assign(const u8* bytes) { std::memcpy(m_bytes, bytes, kExt2SuperBlockSize); }
    const u8* Bytes() const { return m_bytes; }

    u32 InodesCount() const { return LoadLE32(m_bytes + 0); }
    u32 BlocksCount() const { return LoadLE32(m_bytes + 4); }
    u32 FirstDataBlock() const { return LoadLE32(m_bytes + 20); }
    u32 LogBlockSize() const { return LoadLE32(m_bytes + 24); }
    u32 BlocksPerGroup() const { return LoadLE32(m_bytes + 32); }
    u32 InodesPerGroup() const { return LoadLE32(m_bytes + 40); }
    u32 MountTime() const { return LoadLE32(m_bytes + 44); }
    u32 WriteTime() const { return LoadLE32(m_bytes + 48); }
    u16 Magic() const { return LoadLE16(m_bytes + 56); }
    u32 LastCheck() const { return LoadLE32(m_bytes + 64); }
    u32 FirstIno() const { return LoadLE32(m_bytes + 84); }
    u16 InodeSize() const { return LoadLE16(m_bytes + 88); }
    u16 BlockGroupNr() const { return LoadLE16(m_bytes + 90); }
    const u8* Uuid() const { return m_bytes + 104; }
    const u8* VolumeName() const { return m_bytes + 120; }  // 16 bytes, not always terminated
    u32 JournalInum() const { return LoadLE32(m_bytes + 224); }

    // 1024 << s_log_block_size; 0 when the shift is beyond the 4096-byte blocks the reader knows,
    // so that a hostile field never shifts out of range.
    u32 BlockSize() const;
    u32 SectorsPerBlock() const { return BlockSize() / kSectorSize; }
    // (blocks + blocks per group - first data block - 1) / blocks per group, 0 when that has no
    // meaning (no blocks per group, or fewer blocks than the first data block).
    u64 GroupCount() const;
    // Blocks of one group's inode table: ceil(inodes per group x 128 / block size).
    u64 InodeTableBlocks() const;

    // Brings a superblock to the form the reader works on: 128-byte inodes, the first data
    // block recomputed from the block size, and an inode count that fits the groups.
    void Normalize();
    bool IsValid() const;
    bool IsEqual(const CExt2SuperBlock& other) const;

    void SetBlockGroupNr(u16 n) { StoreLE16(m_bytes + 90, n); }

private:
    u8 m_bytes[kExt2SuperBlockSize] = {};
};
