/*
 * Walks the sector's 16 slots until one is implausible, gathering counts and cluster numbers in
 * the record on the way. Both dot entries, in slots 0 and 1, settle it as the start of a
 * directory, even if a later slot is bad. Without them it takes two short entries and no bad stop
 * to pass.
 */
#include "filesystems/fat/FatDirSectorInfo.h"

#include "filesystems/fat/FATDirEntry.h"

int FatDirSectorInfo::Analyze(const u8* sector) {
    *this = FatDirSectorInfo{};
    bool dotSeen = false, dotDotSeen = false, bad = false;
    u32 lastCluster = 0xFFFFFFFF;
    for (u32 i = 0; i < kSectorSize / kFatDirEntrySize; ++i) {
        const u8* raw = sector + i * kFatDirEntrySize;
        CFATDirEntry e(raw);
        if (!e.IsPlausible(1)) {
            // An all-zero entry after real entries is how a directory normally ends.
            const bool normalEnd = IsZeroDirEntry(raw) && (entryCount > 0 || (dotSeen && dotDotSeen));
            if (!normalEnd) bad = true;
            break;
        }
        if (e.IsLongNameEntry()) continue;
        const u32 cluster = e.GetFirstCluster();
        if (cluster > highestCluster) highestCluster = cluster;
        if (i == 0 && IsDotEntry(raw)) {
            ownCluster = cluster;
            dotSeen = true;
            continue;
        }
        if (i == 1 && IsDotDotEntry(raw)) {
            parentCluster = cluster;
            dotDotSeen = true;
            continue;
        }
        // Deleted entries are neither compared nor remembered, so a live entry is checked against
        // the last live one before it.
        if (!e.IsDeleted()) {
            // Two live neighbours never share a first cluster in a real directory.
            if (cluster == lastCluster) {
                bad = true;
                break;
            }
            lastCluster = cluster;
        }
        ++entryCount;
    }
    if (dotSeen && dotDotSeen) {
        kind = kDirectoryStart;
    } else {
        kind = (entryCount >= 2 && !bad) ? kDirectoryEntries : kNotDirectory;
        if (kind == kNotDirectory) {
            entryCount = 0;
            highestCluster = 0;
        }
        // A "." without its ".." may have set ownCluster.
        ownCluster = 0;
        parentCluster = 0;
    }
    return kind != kNotDirectory;
}
