// The tree of an NTFS partition found by the complete scan. The scan kept, for the whole device,
// the $MFT descriptions it saw and the runs of FILE records; for one chosen candidate the builder
// keeps the $MFT descriptions that fit it, reads the FILE-record runs that lie inside it, gives
// every record to the $MFT whose clusters hold it, links each $MFT's records from the root
// directory, gathers the records of no $MFT as lost files and adds a subtree of carved files for
// the clusters that no file of the tree uses.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "filesystems/SearchedPartitionInfo.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "platform/WorkerEntry.h"

struct FileRecordRun;
class CClusterUseBitMap;
class CRawFileInfoContainer;

class NtfsPartitionTreeBuilder {
public:
    static constexpr u32 kBatchSectors = 128;

    NtfsPartitionTreeBuilder(const std::vector<MftFileInfo>& mftList, const std::vector<FileRecordRun>& runs,
                             CRawFileInfoContainer* rawFiles, CSearchedNTFSPartitionInfo* candidate,
                             IStorageDevice* device, int partitionIndex, IDIRBuildCallback* callback);
    ~NtfsPartitionTreeBuilder();
    NtfsPartitionTreeBuilder(const NtfsPartitionTreeBuilder&) = delete;
    NtfsPartitionTreeBuilder& operator=(const NtfsPartitionTreeBuilder&) = delete;

    // Builds on one worker while wait runs (joins without one) and returns the root; null when
    // nothing was found or no thread could be started. After a cancel the tree built so far comes
    // back, and the caller deals with the cancel.
    CFileSystemNode* Run(const WorkerWait& wait = {});
    // The build itself, on the calling thread.
    CFileSystemNode* BuildWorker();

    // Steps, for the tests.
    void SelectMftTables();
    size_t TableCount() const { return m_tables.size(); }
    // Calls visit(first sector, sector count) for every batch of FILE records inside the
    // partition, in order, until it returns false.
    void ForEachBatch(const std::function<bool(u64 first, u32 count)>& visit) const;
    void ParseFoundRecordBatch(u64 first, u32 count);
    size_t LooseCount() const;
    size_t TableEntryCount(size_t table) const;

    // The used-cluster map over the finished tree; null without the root's geometry. Its size is
    // the candidate's cluster count, held to the clusters the device has.
    std::unique_ptr<CClusterUseBitMap> MarkTreeClusters(CFileSystemNode* root) const;

private:
    u64 PartitionEnd() const;
    NtfsRecordTable* TableOf(u64 sector) const;

    std::vector<std::unique_ptr<NtfsRecordTable>> m_tables;
    std::unique_ptr<NtfsRecordTable> m_loose;  // its $MFT stays empty
    IStorageDevice* m_pDevice;
    u64 m_u64VolumeStart = ~0ULL;
    u32 m_dwSectorsPerCluster = ~0U;
    const std::vector<MftFileInfo>& m_mftList;
    std::vector<FileRecordRun> m_runs;  // ascending by first sector
    CSearchedNTFSPartitionInfo* m_pCandidate;
    CRawFileInfoContainer* m_pRawFiles;
    int m_nPartitionIndex;
    IDIRBuildCallback* m_pCallback;
    CFileSystemNode* m_pResult = nullptr;
    std::vector<u8> m_batch;  // one batch and the sector after it
};
