// The searcher of the complete scan that finds FAT12, FAT16 and FAT32 file systems anywhere on a
// device, also those whose boot sector is lost. Every sector is looked at once as a boot sector
// (the FAT32 backup copy six sectors after the primary one included), as the first sector of a
// FAT, as the first sector of a directory (its "." and ".." entries) and as any other directory
// sector. Boot sectors give candidates with exact geometry; a directory's "." entry, whose cluster
// number points back to the data area, gives candidates for every cluster size. At the end the
// candidates without support are dropped, the others scored and handed over. The directory
// sectors found are kept: the tree of a chosen candidate is rebuilt from them, and they are the
// searcher's saved state.
#pragma once

#include <map>
#include <vector>

#include "filesystems/fat/FatTreeBuilder.h"
#include "scan/DirEntryMatch.h"
#include "filesystems/FatSearchRecords.h"
#include "scan/FileSystemSearchController.h"
#include "filesystems/SearchedPartitionInfo.h"

class CFATSearchController : public IFileSystemSearchController {
public:
    CFATSearchController() = default;
    // Frees the candidates it still holds (never those it handed over).
    ~CFATSearchController() override;
    CFATSearchController(const CFATSearchController&) = delete;
    CFATSearchController& operator=(const CFATSearchController&) = delete;

    void SetDevice(IStorageDevice* device) override { m_pDevice = device; }
    void SetSectorsPerStep(u32 sectors) override { m_dwSectorsPerStep = sectors; }
    void BeginSearch() override {}
    void EndSearch() override {}
    int Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) override;
    void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) override;
    void SetRawFileInfoContainer(CRawFileInfoContainer* container) override { m_pRawFiles = container; }
    // u32 count, then each record's 16 bytes in sector order.
    void SaveState(IRSData* data) override;
    void LoadState(IRSData* data) override;
    u32 GetKind() const override { return SEARCH_KIND_FAT; }
    CFileSystemNode* BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device, int partitionIndex,
                               IDIRBuildCallback* callback) override;
    bool SupportsPartitionType(FileSystemType type) const override {
        return type == FS_FAT12 || type == FS_FAT16 || type == FS_FAT32;
    }

    // How BuildTree waits for its worker (the user interface keeps its events turning); joins
    // without one.
    void SetBuildWait(WorkerWait wait) { m_buildWait = std::move(wait); }

    // The examination of one sector's bytes, sector s of the device.
    void AnalyzeSector(u64 s, const u8* sector, SearchStatistics* statistics);
    // Nonzero when the boot sector made or confirmed a candidate.
    int AnalyzeFatBootSector(u64 s, const u8* sector);
    void AnalyzeFatStart(u64 s);
    void AnalyzeFatFolder(u64 s, u32 dotCluster);
    // A new candidate, or null when the geometry does not fit the device.
    CFATSearchedPartitionInfo* BuildFatCandidateFromBootSector(u64 start, const u8* sector, bool backup) const;
    CFATSearchedPartitionInfo* BuildFatCandidateFromFolder(u64 s, u32 dotCluster, u32 sectorsPerCluster) const;

    const FatDirSectorRecords& DirSectorRecords() const { return m_dirSectors; }
    const FoundEntryList& FoundEntries() const { return m_foundEntries; }
    size_t CandidateCount() const { return m_candidates.size(); }

private:
    void InsertCandidate(CFATSearchedPartitionInfo* candidate, bool registerFats);
    CFATSearchedPartitionInfo* FindCandidate(u64 dataStart, u32 sectorsPerCluster) const;
    u64 DeviceSectors() const;

    u32 m_dwSectorsPerStep = 0xFFFFFFFF;
    IStorageDevice* m_pDevice = nullptr;       // not owned
    CRawFileInfoContainer* m_pRawFiles = nullptr;  // not owned
    std::multimap<u64, CFATSearchedPartitionInfo*> m_candidates;  // by data-area start
    std::multimap<u64, CFATSearchedPartitionInfo*> m_fatPositions;  // FAT1 and FAT2 sectors
    FatDirSectorRecords m_dirSectors;
    FoundEntryList m_foundEntries;
    std::vector<u8> m_stepBuffer;
    WorkerWait m_buildWait;
};

// The type, cluster count and sectors per FAT that a data area at dataStart with this cluster
// size would have if the partition ran to the device end; false when no FAT type fits.
bool GuessFatType(u64 dataStart, u32 sectorsPerCluster, u64 deviceSectors, u32* type, u64* clusters,
                  u64* sectorsPerFat);
