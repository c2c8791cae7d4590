// Test helpers for the FAT readers: a device over bytes in memory (with sectors that can be made
// to fail), and volumes made by mkfs.vfat and mtools in a private temporary folder.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "storage/StorageDevice.h"
#include "tests/support/ScratchFolder.h"

class FatMemoryDevice : public IStorageDevice {
public:
    explicit FatMemoryDevice(std::vector<u8> bytes) : m_bytes(std::move(bytes)) {}
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override { return m_bytes.size() / 512; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    std::vector<u8>& Bytes() { return m_bytes; }
    // A read that touches one of these sectors fails and scribbles over the buffer.
    std::set<u64> failingSectors;
    u64 readCount = 0;

private:
    std::vector<u8> m_bytes;
};

// True when every named program is found on PATH.
bool HaveTools(const std::vector<std::string>& names);
// Runs a program with its arguments (no shell), MTOOLS_SKIP_CHECK=1 in its environment, output
// dropped; true on exit status 0.
bool RunTool(const std::vector<std::string>& argv);

// A private temporary folder removed with everything in it when the object goes.
class FatTempDir : public ScratchFolder {
public:
    FatTempDir() : ScratchFolder("svfat.") {}
};

// Bytes that tell each file apart: a simple generator seeded by the number.
std::vector<u8> PatternBytes(size_t size, u32 seed);
// Bytes that start like a JPEG file, end with its end marker and differ from photo to photo.
std::vector<u8> PhotoBytes(size_t size, u32 seed);

// A FAT32 volume written directly, for shapes the tools cannot make quickly: 512-byte clusters,
// 32 reserved sectors, two FATs, root directory at cluster 2 (an empty chain of one cluster).
struct Fat32Layout {
    explicit Fat32Layout(u32 clusters);
    std::vector<u8> bytes;
    u32 clusters, sectorsPerFat, dataStart;

    void SetFat(u32 cluster, u32 value);  // both copies
    u8* Cluster(u32 cluster) { return &bytes[(static_cast<size_t>(dataStart) + cluster - 2) * 512]; }
    // A 32-byte short entry at slot index of the cluster.
    void PutEntry(u32 cluster, u32 slot, const char* name11, u8 attr, u32 firstCluster, u32 size);
};
