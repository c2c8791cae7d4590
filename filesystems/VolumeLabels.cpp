#include "filesystems/VolumeLabels.h"

#include <vector>

#include "filesystems/fat/FATDBR.h"
#include "filesystems/fat/FATDirEntry.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"

namespace {

constexpr u32 kDirEntrySize = 32;
constexpr u32 kFirstCluster = 2;
constexpr u64 kMaxDirectoryBytes = 65536ull * kDirEntrySize;

enum class PieceResult { kLabel, kStop, kGoOn };

// Looks through the entries of one piece of a root directory, in order.
PieceResult ScanPiece(const u8* piece, size_t bytes, char* label) {
    for (size_t off = 0; off + kDirEntrySize <= bytes; off += kDirEntrySize) {
        CFATDirEntry entry(piece + off);
        // The end of the directory (an all-zero entry) fails the test too.
        if (!entry.IsPlausible(0)) return PieceResult::kStop;
        if (entry.IsDeleted() || !entry.IsVolumeLabel()) continue;
        const std::string name = entry.GetShortName(true);
        std::memset(label, 0, kLabelBufferSize);
        std::memcpy(label, name.data(), name.size() < kLabelBufferSize ? name.size() : kLabelBufferSize - 1);
        return PieceResult::kLabel;
    }
    return PieceResult::kGoOn;
}

}  // namespace

BOOL ReadFatVolumeLabel(IStorageDevice* device, u64 volumeStart, const CFATDBR& dbr, char* label) {
    if (!device || !label || !dbr.IsValid() || dbr.GetSectorsPerCluster() == 0) return FALSE;
    const u64 spc = dbr.GetSectorsPerCluster();
    const u64 fatStart = volumeStart + dbr.GetReservedSectors();
    const u64 rootStart = fatStart + static_cast<u64>(dbr.GetFatCount()) * dbr.GetSectorsPerFat();
    std::vector<u8> piece(spc * kSectorSize);

    if (dbr.GetFatType() == FS_FAT12 || dbr.GetFatType() == FS_FAT16) {
        // The fixed root directory: 16 entries per sector right after the FATs.
        const u64 rootSectors = dbr.GetRootEntryCount() / 16;
        for (u64 done = 0; done < rootSectors; done += spc) {
            const u64 n = rootSectors - done < spc ? rootSectors - done : spc;
            if (!device->ReadSectors(piece.data(), rootStart + done, n)) return FALSE;
            const PieceResult r = ScanPiece(piece.data(), n * kSectorSize, label);
            if (r == PieceResult::kLabel) return TRUE;
            if (r == PieceResult::kStop) return FALSE;
        }
        return FALSE;
    }
    if (dbr.GetFatType() != FS_FAT32) return FALSE;

    // FAT32: the root directory is a cluster chain, followed through the first FAT, which is read
    // one cluster-sized piece at a time. A damaged FAT can hold a cycle, so the walk visits no
    // more clusters than the volume has, and no cluster number beyond them. No directory holds
    // more than 65536 entries (2 MiB), which bounds the walk further on large volumes.
    const u64 dataOffset = rootStart - volumeStart;
    if (dbr.GetTotalSectors() <= dataOffset) return FALSE;
    const u64 clusterCount = (dbr.GetTotalSectors() - dataOffset) / spc;
    const u64 clusterBytes = spc * kSectorSize;
    const u64 maxDirectoryClusters = (kMaxDirectoryBytes + clusterBytes - 1) / clusterBytes;
    const u64 walkLimit = clusterCount < maxDirectoryClusters ? clusterCount : maxDirectoryClusters;
    const u64 entriesPerPiece = spc * kSectorSize / 4;
    std::vector<u8> fatPiece(spc * kSectorSize);
    u64 loadedPiece = UINT64_MAX;
    u64 cluster = dbr.GetRootCluster();
    for (u64 visited = 0; visited < walkLimit; ++visited) {
        if (!IsValidClusterNumber(cluster) || cluster >= clusterCount + kFirstCluster) break;
        if (!device->ReadSectors(piece.data(), rootStart + (cluster - kFirstCluster) * spc, spc)) return FALSE;
        const PieceResult r = ScanPiece(piece.data(), piece.size(), label);
        if (r == PieceResult::kLabel) return TRUE;
        if (r == PieceResult::kStop) return FALSE;
        const u64 pieceIndex = cluster / entriesPerPiece;
        if (pieceIndex != loadedPiece) {
            if (!device->ReadSectors(fatPiece.data(), fatStart + pieceIndex * spc, spc)) return FALSE;
            loadedPiece = pieceIndex;
        }
        cluster = LoadLE32(fatPiece.data() + (cluster % entriesPerPiece) * 4);
    }
    return FALSE;
}

BOOL ReadFatLabelFromDevice(IStorageDevice* device, char* label) {
    if (!device || !label) return FALSE;
    u8 sector[kSectorSize];
    if (!device->ReadSectors(sector, 0, 1)) return FALSE;
    CFATDBR dbr(sector);
    return ReadFatVolumeLabel(device, 0, dbr, label);
}

BOOL ReadNtfsLabelFromDevice(IStorageDevice* device, char* label) {
    if (!device || !label) return FALSE;
    u8 sector[kSectorSize];
    if (!device->ReadSectors(sector, 0, 1)) return FALSE;
    CNTFSDBR dbr;
    if (!dbr.Load(sector)) return FALSE;
    std::memset(label, 0, kLabelBufferSize);
    return ReadNtfsVolumeLabel(device, 0, dbr, label) ? TRUE : FALSE;
}
