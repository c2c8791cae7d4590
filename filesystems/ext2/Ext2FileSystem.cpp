/*
 * Opens an EXT2/EXT3 volume from a superblock and then maps block and inode numbers to places on
 * the device. Two constructors go through Open, which checks the superblock, works back to the
 * partition start and has ReadGroupDescriptors choose a table by comparing copies; the third is
 * handed both structures and validates them. The superblock must be normalised before positions
 * are computed from it, and ReadBlocks depends on m_partitionStart. A volume that cannot be opened
 * throws from the constructor, while inode lookups answer 0.
 */
#include "filesystems/ext2/Ext2FileSystem.h"

#include <cstring>
#include <stdexcept>

namespace {

// Groups that hold superblock and descriptor copies on a sparse-superblock volume (0, 1 and
// the powers of 3, 5 and 7), in the order they are tried.
constexpr u32 kCopyGroups[] = {0, 1, 3, 5, 7, 9, 25, 27, 49, 81, 125};
// At most this many valid tables are kept to find two that agree.
constexpr size_t kMaxKeptTables = 10;

// The sector-aligned bytes of a superblock that begins at its sector.
bool ReadSuperBlockSectors(IStorageDevice* device, u64 sector, u8* out) {
    return device->ReadSectors(out, sector, kExt2SuperBlockSize / kSectorSize) != 0;
}

}  // namespace

int ValidateExt2GroupDescriptors(const u8* table, u64 groupCount, u32 firstDataBlock, u32 blocksPerGroup) {
    for (u64 i = 0; i < groupCount; ++i) {
        const u8* d = table + i * kExt2GroupDescriptorSize;
        // With first data block 1 and 8192 blocks per group, group 2 spans blocks 16385 to 24576.
        // The three block numbers stand at bytes 0, 4 and 8 of the descriptor, and one outside the
        // range rejects the whole table.
        const u64 begin = firstDataBlock + i * blocksPerGroup;
        const u64 end = begin + blocksPerGroup;
        for (u32 field = 0; field < 3; ++field) {
            const u64 block = LoadLE32(d + 4 * field);
            if (block < begin || block >= end) return 0;
        }
    }
    return 1;
}

// Only the three block numbers are compared. The free counts behind them change as the volume is
// used, so good copies may differ there.
int Ext2GroupDescriptorDiffers(const u8* a, const u8* b) { return std::memcmp(a, b, 12) != 0; }

CExt2FileSystem::CExt2FileSystem(IStorageDevice* device, u64 superBlockSector)
    : m_device(device), m_superBlockSector(superBlockSector) {
    u8 bytes[kExt2SuperBlockSize];
    if (!device || !ReadSuperBlockSectors(device, superBlockSector, bytes)) throw CExt2ReadSectorError();
    Open(bytes);
}

CExt2FileSystem::CExt2FileSystem(IStorageDevice* device, u64 superBlockSector, const u8* superBlock)
    : m_device(device), m_superBlockSector(superBlockSector) {
    if (!device) throw CExt2BadSuperBlock();
    Open(superBlock);
}

CExt2FileSystem::CExt2FileSystem(IStorageDevice* device, u64 partitionStart, const u8* superBlock,
                                 const u8* descriptors)
    : m_device(device), m_superBlockSector(partitionStart + 2) {
    m_superBlock.Assign(superBlock);
    if (m_superBlock.InodeSize() != 0 && m_superBlock.InodeSize() != kExt2InodeSize) throw CExt2BadSuperBlock();
    m_superBlock.Normalize();
    if (!m_superBlock.IsValid()) throw CExt2BadSuperBlock();
    // The superblock may be a group's copy. With group number 0, GetPartitionStartSector steps
    // back 2 sectors from m_superBlockSector and gives partitionStart again.
    m_superBlock.SetBlockGroupNr(0);
    const u64 groups = m_superBlock.GroupCount();
    if (!descriptors || !ValidateExt2GroupDescriptors(descriptors, groups, m_superBlock.FirstDataBlock(),
                                                      m_superBlock.BlocksPerGroup()))
        throw CExt2BadGroupDescriptor();
    m_groupDescriptors.Assign(descriptors, groups * kExt2GroupDescriptorSize);
    m_partitionStart = partitionStart;
}

void CExt2FileSystem::Open(const u8* superBlock) {
    m_superBlock.Assign(superBlock);
    // Only 128-byte inodes are read. Revision 0 superblocks leave the field 0 and mean 128;
    // any other size is refused before the normalisation forces the field to 128.
    if (m_superBlock.InodeSize() != 0 && m_superBlock.InodeSize() != kExt2InodeSize) throw CExt2BadSuperBlock();
    m_superBlock.Normalize();
    if (!m_superBlock.IsValid()) throw CExt2BadSuperBlock();
    // The volume must fit the device from its first sector on.
    const u64 start = GetPartitionStartSector();
    const u64 deviceSectors = m_device->GetSectorCount();
    const u64 needed = static_cast<u64>(m_superBlock.BlocksCount()) * m_superBlock.BlockSize();
    // A start past the device's end is refused before the subtraction, which would otherwise wrap
    // to a huge size.
    if (start == UINT64_MAX || deviceSectors < start || (deviceSectors - start) * kSectorSize < needed)
        throw CExt2BadSuperBlock();
    m_partitionStart = start;
    ReadGroupDescriptors();
    // ReadGroupDescriptors does not throw when it finds no valid table; it leaves the buffer
    // empty.
    if (m_groupDescriptors.empty()) throw CExt2BadGroupDescriptor();
}

u64 CExt2FileSystem::GetPartitionStartSector() const {
    // A copy of group n lies n x blocks per group blocks into the volume, one block more when
    // block 0 is the 1024-byte boot block; the primary superblock is always 2 sectors in.
    const u64 n = m_superBlock.BlockGroupNr();
    const u64 spb = m_superBlock.SectorsPerBlock();
    // With 1024-byte blocks and 8192 blocks per group, the copy in group 1 lies 1 x 2 x 8192 + 2 =
    // 16386 sectors into the volume.
    u64 back = n == 0 ? 2 : n * spb * m_superBlock.BlocksPerGroup() + (m_superBlock.FirstDataBlock() == 1 ? 2 : 0);
    if (back > m_superBlockSector) return UINT64_MAX;
    return m_superBlockSector - back;
}

void CExt2FileSystem::ReadGroupDescriptors() {
    const CExt2SuperBlock& sb = m_superBlock;
    const u64 start = GetPartitionStartSector();
    const u64 groups = sb.GroupCount();
    const u64 spb = sb.SectorsPerBlock();
    const u64 tableBytes = groups * kExt2GroupDescriptorSize;
    const u64 tableSectors = (tableBytes + kSectorSize - 1) / kSectorSize;
    std::vector<std::vector<u8>> kept;
    std::vector<u8> lastTried;
    bool lastTriedValid = false;

    for (u32 k : kCopyGroups) {
        if (k >= groups) break;  // the volume has no such group
        // Block s holds the group's superblock and the table starts in the next block: block 2 for
        // group 0 when the first data block is 1, block 1 when it is 0.
        const u64 s = static_cast<u64>(k) * sb.BlocksPerGroup() + sb.FirstDataBlock();
        // Group 0 is not compared with sb, so its table is tried even when the volume was opened
        // from a copy and the primary superblock is damaged.
        if (k != 0) {
            u8 copyBytes[kExt2SuperBlockSize];
            if (!ReadSuperBlockSectors(m_device, start + s * spb, copyBytes)) break;
            CExt2SuperBlock copy(copyBytes);
            copy.Normalize();
            if (!copy.IsEqual(sb)) continue;
        }
        std::vector<u8> table(tableSectors * kSectorSize);
        if (!m_device->ReadSectors(table.data(), start + (s + 1) * spb, tableSectors)) break;
        lastTriedValid = ValidateExt2GroupDescriptors(table.data(), groups, sb.FirstDataBlock(), sb.BlocksPerGroup());
        if (!lastTriedValid) continue;
        // The first table that agrees with any earlier valid one wins and ends the search.
        for (const std::vector<u8>& earlier : kept) {
            bool same = true;
            for (u64 g = 0; g < groups && same; ++g)
                same = !Ext2GroupDescriptorDiffers(earlier.data() + g * kExt2GroupDescriptorSize,
                                                   table.data() + g * kExt2GroupDescriptorSize);
            if (same) {
                m_groupDescriptors.Assign(table.data(), tableBytes);
                return;
            }
        }
        if (kept.size() < kMaxKeptTables) kept.push_back(table);
        lastTried = std::move(table);
    }
    // No two tables agreed. If the last table checked was valid it is taken, otherwise the first
    // valid one. When groups 0 and 1 hold differing valid tables and group 3 an invalid one, group
    // 0 wins; if group 3 has no matching superblock, its table is not checked and group 1 wins.
    if (lastTriedValid) {
        m_groupDescriptors.Assign(lastTried.data(), tableBytes);
    } else if (!kept.empty()) {
        m_groupDescriptors.Assign(kept.front().data(), tableBytes);
    }
}

u32 CExt2FileSystem::GetInodeTableBlock(u64 group) const {
    if (group >= GroupCount() || (group + 1) * kExt2GroupDescriptorSize > m_groupDescriptors.size()) return 0;
    return LoadLE32(m_groupDescriptors.data() + group * kExt2GroupDescriptorSize + 8);
}

void CExt2FileSystem::ReadBlocks(void* buffer, u32 first, u32 count) const {
    const u64 spb = m_superBlock.SectorsPerBlock();
    const u64 sector = m_partitionStart + static_cast<u64>(first) * spb;
    const u64 sectors = static_cast<u64>(count) * spb;
    const u64 deviceSectors = m_device->GetSectorCount();
    // Comparing with the sectors that remain avoids a sum that could overflow. The test comes
    // before the empty-read return, so a bad start throws even for count 0.
    if (sector >= deviceSectors || deviceSectors - sector < sectors)
        throw std::out_of_range("CExt2FileSystem::ReadBlocks");
    if (sectors == 0) return;
    if (!m_device->ReadSectors(buffer, sector, sectors)) {
        std::memset(buffer, 0, sectors * kSectorSize);
        throw CExt2ReadSectorError();
    }
}

int CExt2FileSystem::GetInodeLocation(u32 n, u32* block, u32* offset) const {
    const u64 perGroup = m_superBlock.InodesPerGroup();
    const u64 blockSize = m_superBlock.BlockSize();
    if (n == 0 || perGroup == 0 || blockSize == 0) return 0;  // inode numbers start at 1
    const u64 group = (n - 1) / perGroup;
    if (group >= GroupCount()) return 0;
    // With 2000 inodes per group and 1024-byte blocks, inode 2010 is index 9 of group 1: byte 9 x
    // 128 = 1152, so the second block of that inode table, offset 128.
    const u64 byteOffset = ((n - 1) % perGroup) * kExt2InodeSize;
    const u64 b = static_cast<u64>(GetInodeTableBlock(group)) + byteOffset / blockSize;
    // The sum is made in 64 bits so that a block number too large for the 32-bit result is refused
    // instead of cut.
    if (b > 0xFFFFFFFFull) return 0;
    *block = static_cast<u32>(b);
    *offset = static_cast<u32>(byteOffset % blockSize);
    return 1;
}
