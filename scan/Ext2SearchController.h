// The searcher of EXT2 and EXT3 volumes. Every sector is looked at as the start of a superblock,
// the primary one or a backup copy in a later block group; the block-group descriptor table that
// follows a superblock is read from the sectors after it, copies that describe one volume are
// merged, and each volume is scored by how many copies agree. A chosen volume's tree is built
// with the EXT2/EXT3 reader and tree builder. The searcher keeps no state of its own in a scan
// state: a restored candidate is completed from the device when its tree is built.
#pragma once

#include <memory>
#include <vector>

#include "filesystems/SearchedPartitionInfo.h"
#include "filesystems/ext2/Ext2TreeBuilder.h"
#include "scan/FileSystemSearchController.h"

class CEXT2SearchController : public IFileSystemSearchController {
public:
    static constexpr u32 kWindowSectors = 8;

    CEXT2SearchController();
    // Frees the candidates it still holds (never those it handed over).
    ~CEXT2SearchController() override;
    CEXT2SearchController(const CEXT2SearchController&) = delete;
    CEXT2SearchController& operator=(const CEXT2SearchController&) = delete;

    void SetDevice(IStorageDevice* device) override { m_pDevice = device; }
    void SetSectorsPerStep(u32 sectors) override { m_dwSectorsPerStep = sectors; }
    void BeginSearch() override;
    void EndSearch() override;
    // Adds nothing to the statistics; 1.
    int Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) override;
    // Merges the copies of one volume, scores the survivors and hands them over.
    void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) override;
    void SetRawFileInfoContainer(CRawFileInfoContainer* container) override { m_pRawFiles = container; }
    void SaveState(IRSData*) override {}
    void LoadState(IRSData*) override {}
    u32 GetKind() const override { return SEARCH_KIND_EXT2; }
    CFileSystemNode* BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device, int partitionIndex,
                               IDIRBuildCallback* callback) override;
    bool SupportsPartitionType(FileSystemType type) const override { return type == FS_EXT2 || type == FS_EXT3; }

    // How BuildTree waits for its worker (the user interface keeps its events turning); joins
    // without one.
    void SetBuildWait(Ext2BuildWaitFunction wait) { m_buildWait = std::move(wait); }

    // The analysis of the eight sectors that start at device sector w.
    void AnalyzeWindow(u64 w, const u8* window);
    size_t CandidateCount() const { return m_candidates.size(); }
    // Two records that describe one volume.
    static bool AreEqualCandidates(const CExt2SearchedPartitionInfo* a, const CExt2SearchedPartitionInfo* b);
    // The score of one merged candidate (the confidence it is given).
    static u64 ScoreCandidate(const CExt2SearchedPartitionInfo* candidate);

private:
    void FinishPending();
    void ClearWindow();

    IStorageDevice* m_pDevice = nullptr;            // not owned
    CRawFileInfoContainer* m_pRawFiles = nullptr;  // not owned
    u32 m_dwSectorsPerStep = 0xFFFFFFFF;
    std::vector<CExt2SearchedPartitionInfo*> m_candidates;  // owned until handed out
    // The last sectors read (at most seven carried from one step to the next) and then a step.
    std::vector<u8> m_buffer;
    u32 m_dwWindowSectors = 0;  // sectors carried over, 0 to 7
    u64 m_u64NextSector = 0;    // the sector that follows the carried ones
    std::unique_ptr<CExt2SearchedPartitionInfo> m_pPending;
    u64 m_u64PendingGroups = 0;  // descriptors the pending table needs
    Ext2BuildWaitFunction m_buildWait;
};
