#include "storage/VolumeLabels.h"

#include <vector>

#include "filesystems/BootSectorChecks.h"

namespace {

constexpr u32 kDirEntrySize = 32;
constexpr u32 kFirstCluster = 2;
constexpr u32 kLastValidCluster = 0x0FFFFFEF;

enum class PieceResult { kLabel, kStop, kGoOn };

// Looks through the entries of one piece of a root directory, in order.
PieceResult ScanPiece(const u8* piece, size_t bytes, char* label) {
    for (size_t off = 0; off + kDirEntrySize <= bytes; off += kDirEntrySize) {
        const u8* e = piece + off;
        if (!IsPlausibleFatDirEntry(e)) return PieceResult::kStop;  // the end of the directory, or damage
        if (e[0] == 0xE5 || e[11] != 0x08) continue;
        char name[13];
        GetFatShortNameNoDot(e, name);
        std::memset(label, 0, kLabelBufferSize);
        std::memcpy(label, name, std::strlen(name));
        return PieceResult::kLabel;
    }
    return PieceResult::kGoOn;
}

}  // namespace

BOOL ReadFatVolumeLabel(IStorageDevice* device, u64 volumeStart, const u8* bootSector, char* label) {
    if (!device || !bootSector || !label) return FALSE;
    const FatGeometry g = ReadFatGeometry(bootSector);
    if (g.kind == FS_NONE || g.sectorsPerCluster == 0) return FALSE;
    const u64 spc = g.sectorsPerCluster;
    const u64 fatStart = volumeStart + g.reservedSectors;
    const u64 rootStart = fatStart + static_cast<u64>(g.fatCount) * g.sectorsPerFat;
    std::vector<u8> piece(spc * kSectorSize);

    if (g.kind == FS_FAT12 || g.kind == FS_FAT16) {
        // The fixed root directory: 16 entries per sector right after the FATs.
        const u64 rootSectors = g.rootEntryCount / 16;
        for (u64 done = 0; done < rootSectors; done += spc) {
            const u64 n = rootSectors - done < spc ? rootSectors - done : spc;
            if (!device->ReadSectors(piece.data(), rootStart + done, n)) return FALSE;
            const PieceResult r = ScanPiece(piece.data(), n * kSectorSize, label);
            if (r == PieceResult::kLabel) return TRUE;
            if (r == PieceResult::kStop) return FALSE;
        }
        return FALSE;
    }

    // FAT32: the root directory is a cluster chain. The FAT is read one cluster-sized piece at a
    // time. A damaged FAT can hold a cycle, so the walk visits no more clusters than the volume
    // has, and never a cluster number beyond them.
    const u64 dataStart = rootStart;
    if (g.totalSectors <= dataStart - volumeStart) return FALSE;
    const u64 clusterCount = (g.totalSectors - (dataStart - volumeStart)) / spc;
    const u64 entriesPerPiece = spc * kSectorSize / 4;
    std::vector<u8> fatPiece(spc * kSectorSize);
    u64 loadedPiece = UINT64_MAX;
    u64 cluster = g.rootCluster;
    for (u64 visited = 0; visited < clusterCount; ++visited) {
        if (cluster < kFirstCluster || cluster > kLastValidCluster || cluster >= clusterCount + kFirstCluster) break;
        if (!device->ReadSectors(piece.data(), dataStart + (cluster - kFirstCluster) * spc, spc)) return FALSE;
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
    if (DetectFatKind(sector) == FS_NONE) return FALSE;
    return ReadFatVolumeLabel(device, 0, sector, label);
}
