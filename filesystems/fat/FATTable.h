// In-memory copies of a File Allocation Table. A copy is read whole, once, with one device read,
// so that following a chain is a memory lookup; a copy that fails its checks is never used.
#pragma once

#include <memory>
#include <vector>

#include "platform/Types.h"
#include "storage/StorageDevice.h"

// Values GetEntry gives beside plain cluster numbers: 0 for a free cluster or one outside the
// loaded table, kFatEndAllOnes for an all-ones FAT12/FAT16 entry and kFatEndOfChain for the other
// FAT12/FAT16 end-of-chain values. FAT32 entries come back raw.
constexpr u32 kFatEndAllOnes = 0xFFFFFFFF;
constexpr u32 kFatEndOfChain = 0x0FFFFFF8;

// The top two bits of entry 1 are the volume's status flags: the higher one is set when the volume
// was unmounted cleanly (Windows clears it while the volume is mounted), the lower one when no disk
// error was met. A card pulled out without ejecting, or one that had an error, has them cleared;
// the table checks ignore them.
constexpr u32 kFat16StatusFlags = 0xC000;
constexpr u32 kFat32StatusFlags = 0x0C000000;

class IFATTable {
public:
    virtual ~IFATTable() = default;
    virtual u32 GetEntry(u32 cluster) = 0;
};

// One loaded FAT copy.
class IRealFATTable {
public:
    virtual ~IRealFATTable() = default;
    virtual u32 GetEntry(u32 cluster) = 0;
    virtual int IsValid() = 0;

    // Reads the copy from its first sector + offset with one device read; 0 without a buffer or
    // a device, or when the read fails (the buffer is then all zeros).
    int Load(u32 offset);
    bool HasBuffer() const { return !m_buffer.empty(); }

protected:
    IRealFATTable(IStorageDevice* device, u64 firstSector, u32 sectors, u32 minSectors, u32 maxSectors,
                  u32 entriesPerSector);

    // Linear checks shared by FAT16 and FAT32: no entry points outside the table, to cluster 1 or
    // to itself; no two chains join; no chain loops.
    bool ChainsAreSound(u32 limit);
    virtual u32 RawEntry(u32 i) const = 0;

    IStorageDevice* m_device;
    u64 m_firstSector;
    u32 m_sectors;
    u32 m_entryCount;
    std::vector<u8> m_buffer;
};

class CFAT12Table : public IRealFATTable {
public:
    CFAT12Table(IStorageDevice* device, u64 firstSector, u32 sectors);
    u32 GetEntry(u32 cluster) override;
    int IsValid() override;

protected:
    u32 RawEntry(u32 i) const override;
};

class CFAT16Table : public IRealFATTable {
public:
    CFAT16Table(IStorageDevice* device, u64 firstSector, u32 sectors);
    u32 GetEntry(u32 cluster) override;
    int IsValid() override;

protected:
    u32 RawEntry(u32 i) const override;
};

class CFAT32Table : public IRealFATTable {
public:
    CFAT32Table(IStorageDevice* device, u64 firstSector, u32 sectors);
    u32 GetEntry(u32 cluster) override;
    int IsValid() override;

protected:
    u32 RawEntry(u32 i) const override;
};

// The first FAT copy when it was asked for and passed its checks, else the second one when that
// was asked for; possibly neither, and then every lookup answers 0.
class CDoubleFATTable : public IFATTable {
public:
    CDoubleFATTable(std::unique_ptr<IRealFATTable> first, std::unique_ptr<IRealFATTable> second)
        : m_first(std::move(first)), m_second(std::move(second)) {}
    u32 GetEntry(u32 cluster) override;
    IRealFATTable* First() const { return m_first.get(); }
    IRealFATTable* Second() const { return m_second.get(); }

private:
    std::unique_ptr<IRealFATTable> m_first;
    std::unique_ptr<IRealFATTable> m_second;
};

// kind is a FileSystemType (0, 1 or 2); null for another kind or a copy that fails its checks.
std::unique_ptr<IRealFATTable> CreateFatTable(IStorageDevice* device, u32 kind, u64 firstSector, u32 sectors);

std::unique_ptr<CDoubleFATTable> CreateDoubleFatTable(IStorageDevice* device, u64 firstFatSector, u32 kind,
                                                      u32 sectorsPerFat, int useFirst, int useSecond);
