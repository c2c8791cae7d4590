#include "filesystems/fat/FATTable.h"

#include <algorithm>

#include "storage/FileSystemType.h"

IRealFATTable::IRealFATTable(IStorageDevice* device, u64 firstSector, u32 sectors, u32 minSectors,
                             u32 maxSectors, u32 entriesPerSector)
    : m_device(device), m_firstSector(firstSector), m_sectors(sectors), m_entryCount(sectors * entriesPerSector) {
    if (sectors >= minSectors && sectors <= maxSectors) m_buffer.assign(static_cast<size_t>(sectors) * kSectorSize, 0);
}

int IRealFATTable::Load(u32 offset) {
    if (m_buffer.empty() || m_device == nullptr) return 0;
    if (!m_device->ReadSectors(m_buffer.data(), m_firstSector + offset, m_sectors)) {
        std::fill(m_buffer.begin(), m_buffer.end(), 0);  // never keep half a read
        return 0;
    }
    return 1;
}

bool IRealFATTable::ChainsAreSound(u32 limit) {
    const u32 n = m_entryCount;
    // Range check: every pointer stays inside the table and never names cluster 1 or itself.
    for (u32 i = 2; i < n; ++i) {
        const u32 v = RawEntry(i);
        if ((v >= n && v <= limit) || v == 1 || v == i) return false;
    }
    // Every followed value now lies in 2..n-1. Two chains join when a cluster has two
    // predecessors; with at most one predecessor each, the clusters that no walk from a chain head
    // reaches can only lie on closed loops. Both tests are linear in the table size.
    std::vector<u8> hasPred(n, 0);
    for (u32 i = 2; i < n; ++i) {
        const u32 v = RawEntry(i);
        if (v >= 2 && v <= limit) {
            if (hasPred[v]) return false;
            hasPred[v] = 1;
        }
    }
    std::vector<u8> reached(n, 0);
    for (u32 i = 2; i < n; ++i) {
        if (hasPred[i]) continue;
        // Paths are disjoint, so all the walks together visit each cluster at most once.
        for (u32 v = RawEntry(i); v >= 2 && v <= limit && !reached[v]; v = RawEntry(v)) reached[v] = 1;
    }
    for (u32 i = 2; i < n; ++i)
        if (hasPred[i] && !reached[i]) return false;
    return true;
}

// FAT12: 1..12 sectors, 12-bit entries packed two in three bytes.
CFAT12Table::CFAT12Table(IStorageDevice* device, u64 firstSector, u32 sectors)
    : IRealFATTable(device, firstSector, sectors, 1, 12, 0) {
    Load(0);
}

u32 CFAT12Table::RawEntry(u32 i) const {
    const u64 at = static_cast<u64>(i) * 3 / 2;
    // Both bytes of the word must lie inside the table.
    if (m_buffer.empty() || at + 1 >= m_buffer.size()) return 0;
    const u16 word = LoadLE16(&m_buffer[at]);
    return (i & 1) ? (word >> 4) : (word & 0xFFF);
}

u32 CFAT12Table::GetEntry(u32 cluster) {
    const u32 v = RawEntry(cluster);
    if (v == 0xFFF) return kFatEndAllOnes;
    if (v >= 0xFF8) return kFatEndOfChain;
    return v;
}

int CFAT12Table::IsValid() {
    if (m_buffer.size() < 3) return 0;
    return m_buffer[0] >= 0xF0 && m_buffer[1] == 0xFF && m_buffer[2] == 0xFF;
}

// FAT16: 12..256 sectors of 16-bit entries.
CFAT16Table::CFAT16Table(IStorageDevice* device, u64 firstSector, u32 sectors)
    : IRealFATTable(device, firstSector, sectors, 12, 256, 256) {
    Load(0);
}

u32 CFAT16Table::RawEntry(u32 i) const {
    if (m_buffer.empty() || i / 256 >= m_sectors) return 0;
    return LoadLE16(&m_buffer[static_cast<size_t>(i) * 2]);
}

u32 CFAT16Table::GetEntry(u32 cluster) {
    const u32 v = RawEntry(cluster);
    if (v == 0xFFFF) return kFatEndAllOnes;
    if (v >= 0xFFF8) return kFatEndOfChain;
    return v;
}

int CFAT16Table::IsValid() {
    if (m_buffer.empty()) return 0;
    // Entry 1 carries the volume's status flags, which say nothing about the table.
    if (RawEntry(0) != 0xFFF8 || (RawEntry(1) | kFat16StatusFlags) != 0xFFFF) return 0;
    return ChainsAreSound(0xFFF6);
}

// FAT32: 256..128000 sectors of 32-bit entries, returned unmasked.
CFAT32Table::CFAT32Table(IStorageDevice* device, u64 firstSector, u32 sectors)
    : IRealFATTable(device, firstSector, sectors, 256, 128000, 128) {
    Load(0);
}

u32 CFAT32Table::RawEntry(u32 i) const {
    if (m_buffer.empty() || i / 128 >= m_sectors) return 0;
    return LoadLE32(&m_buffer[static_cast<size_t>(i) * 4]);
}

u32 CFAT32Table::GetEntry(u32 cluster) { return RawEntry(cluster); }

int CFAT32Table::IsValid() {
    if (m_buffer.empty()) return 0;
    // Entry 1 carries the volume's status flags, which say nothing about the table.
    if ((RawEntry(0) & 0x0FFFFFFF) != 0x0FFFFFF8 || ((RawEntry(1) | kFat32StatusFlags) & 0x0FFFFFF8) != 0x0FFFFFF8)
        return 0;
    return ChainsAreSound(0x0FFFFFF6);
}

u32 CDoubleFATTable::GetEntry(u32 cluster) {
    if (m_first) return m_first->GetEntry(cluster);
    if (m_second) return m_second->GetEntry(cluster);
    return 0;
}

std::unique_ptr<IRealFATTable> CreateFatTable(IStorageDevice* device, u32 kind, u64 firstSector, u32 sectors) {
    std::unique_ptr<IRealFATTable> table;
    switch (kind) {
    case FS_FAT12: table = std::make_unique<CFAT12Table>(device, firstSector, sectors); break;
    case FS_FAT16: table = std::make_unique<CFAT16Table>(device, firstSector, sectors); break;
    case FS_FAT32: table = std::make_unique<CFAT32Table>(device, firstSector, sectors); break;
    default: return nullptr;
    }
    if (!table->IsValid()) return nullptr;
    return table;
}

std::unique_ptr<CDoubleFATTable> CreateDoubleFatTable(IStorageDevice* device, u64 firstFatSector, u32 kind,
                                                      u32 sectorsPerFat, int useFirst, int useSecond) {
    std::unique_ptr<IRealFATTable> first, second;
    if (useFirst) first = CreateFatTable(device, kind, firstFatSector, sectorsPerFat);
    if (useSecond && !first) second = CreateFatTable(device, kind, firstFatSector + sectorsPerFat, sectorsPerFat);
    return std::make_unique<CDoubleFATTable>(std::move(first), std::move(second));
}
