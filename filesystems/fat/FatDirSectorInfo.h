// What one 512-byte sector looks like when read as a piece of a FAT directory.
#pragma once

#include "platform/Types.h"

struct FatDirSectorInfo {
    enum : u32 { kNotDirectory = 0, kDirectoryEntries = 1, kDirectoryStart = 2 };

    u32 kind = kNotDirectory;
    u32 entryCount = 0;      // short entries, without long-name pieces and the dot entries
    u32 ownCluster = 0;      // first cluster of "." (kDirectoryStart only)
    u32 parentCluster = 0;   // first cluster of ".." (kDirectoryStart only)
    u32 highestCluster = 0;  // highest first cluster among the examined short entries

    // Fills the record from the sector's 16 entries; returns kind != 0.
    int Analyze(const u8* sector);
};
