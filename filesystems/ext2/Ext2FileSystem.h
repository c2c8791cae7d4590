// An EXT2/EXT3 volume opened on a device: the normalised superblock and the group-descriptor
// table the reader trusts. EXT3 is read exactly like EXT2; the journal is not interpreted.
#pragma once

#include <exception>
#include <stdexcept>
#include <vector>

#include "filesystems/ext2/Ext2Gc.h"
#include "filesystems/ext2/Ext2SuperBlock.h"
#include "storage/StorageDevice.h"

// Errors of the reader. They carry no message of their own: callers log the class name.
class CExt2BadSuperBlock : public std::exception {};
class CExt2BadGroupDescriptor : public std::exception {};
class CExt2ReadSectorError : public std::exception {};

constexpr u32 kExt2GroupDescriptorSize = 32;

// Every group's block bitmap, inode bitmap and inode table lie inside that group:
// [first data block + i x blocks per group, + blocks per group).
int ValidateExt2GroupDescriptors(const u8* table, u64 groupCount, u32 firstDataBlock, u32 blocksPerGroup);
// The block bitmap, inode bitmap or inode table block of two descriptors differ.
int Ext2GroupDescriptorDiffers(const u8* a, const u8* b);

// Opens a volume and reads its blocks. Every read is checked against the device and the volume:
// what cannot be read throws one of the errors above, or std::out_of_range with the text
// "CExt2FileSystem::ReadBlocks" for blocks that lie past the device's end.
class CExt2FileSystem {
public:
    // Reads the superblock at superBlockSector (two sectors) and opens the volume.
    CExt2FileSystem(IStorageDevice* device, u64 superBlockSector);
    // Opens the volume from superblock bytes already read from superBlockSector, which may be
    // the primary superblock or the copy of any group.
    CExt2FileSystem(IStorageDevice* device, u64 superBlockSector, const u8* superBlock);
    // Opens a volume found by a scan: the partition start, its superblock and its descriptors.
    CExt2FileSystem(IStorageDevice* device, u64 partitionStart, const u8* superBlock, const u8* descriptors);
    virtual ~CExt2FileSystem() = default;

    const CExt2SuperBlock& SuperBlock() const { return m_superBlock; }
    // 32 bytes per group.
    const Ext2GcBuffer& GroupDescriptors() const { return m_groupDescriptors; }
    IStorageDevice* Device() const { return m_device; }
    // The sector of block 0.
    u64 GetPartitionStartSector() const;
    bool IsValidBlockNumber(u64 block) const { return block < m_superBlock.BlocksCount(); }
    u32 BlockSize() const { return m_superBlock.BlockSize(); }
    u64 GroupCount() const { return m_superBlock.GroupCount(); }
    // The first block of a group's inode table; 0 for a group the volume does not have.
    u32 GetInodeTableBlock(u64 group) const;

    // Reads count blocks from first into buffer (count x block size bytes). A sector at or past
    // the device's end, or blocks running past it, throw std::out_of_range; a failed read zeroes
    // the buffer and throws CExt2ReadSectorError.
    void ReadBlocks(void* buffer, u32 first, u32 count) const;
    // The block and the byte offset in it of inode n; 0 when the volume has no such inode.
    int GetInodeLocation(u32 n, u32* block, u32* offset) const;

private:
    void Open(const u8* superBlock);
    void ReadGroupDescriptors();

    CExt2SuperBlock m_superBlock;
    Ext2GcBuffer m_groupDescriptors;
    IStorageDevice* m_device;
    u64 m_superBlockSector;
    u64 m_partitionStart = 0;
};
