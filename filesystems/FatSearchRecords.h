// The position of a FAT directory sector found by the complete scan; the tree of a found FAT
// partition is rebuilt from these. Also the saved form: 16 bytes, u64 sector, u32 cluster of
// the directory's "." entry, u32 cluster of its ".." entry.
#pragma once

#include <vector>

#include "platform/Types.h"

constexpr u32 kUnknownDirCluster = 0xFFFFFFFF;

struct FatDirSectorRecord {
    u64 sector = 0;
    // Both kUnknownDirCluster for a directory sector that is not the first of its directory.
    u32 firstCluster = kUnknownDirCluster;
    u32 parentCluster = kUnknownDirCluster;
};

// Ordered by sector.
using FatDirSectorRecords = std::vector<FatDirSectorRecord>;
