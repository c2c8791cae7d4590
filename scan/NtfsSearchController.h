// The searcher of the complete scan that finds NTFS volumes anywhere on a device, also those whose
// boot sectors are gone. NTFS places its metadata at cluster numbers counted from the volume start,
// so a structure found at device sector S that names its own cluster L gives, with a cluster size
// k, a candidate volume start S - L x k. Nine kinds of evidence are collected: the first and the
// last (backup) boot sector, the $MFT and $MFTMirr records, folder FILE records matched with the
// index buffers their $INDEX_ALLOCATION points to, and the two restart pages of the $LogFile. The
// contents of $AttrDef, $UpCase and $LogFile are recognised too. Candidates with the same start and
// cluster size are one candidate whose flags accumulate. At the end each candidate's system files
// are located and their matched sectors counted, a confidence is computed, the list is pruned and
// matched files are counted. The positions of the $MFT records and the runs of FILE records are
// kept: the tree of a chosen candidate is rebuilt from them, and they are the searcher's saved
// state.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "filesystems/SearchedPartitionInfo.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "scan/DirEntryMatch.h"
#include "platform/WorkerEntry.h"
#include "scan/FileSystemSearchController.h"

// Every list of evidence stops growing here, so that a disk full of stale NTFS structures cannot
// exhaust memory.
constexpr size_t kNtfsEvidenceListLimit = 500000;

// An INDX buffer seen during the scan.
struct IndexRecordInfo {
    u64 u64Sector = 0;
    u64 u64Vcn = 0;
    u64 u64Lsn = 0;
    u32 dwParent = 0;  // low 32 bits of the parent reference of its first entry
};

// A directory's FILE record with a non-resident $INDEX_ALLOCATION.
struct FolderRecordInfo {
    u64 u64Sector = 0;
    NtfsRunList runs;  // of its $INDEX_ALLOCATION
    u64 u64Lsn = 0;
    i64 s64Number = -1;  // the directory's own record number; -1 unknown
    u32 dwHeaderNumber = 0;
    u32 bHeaderHasNumber = 0;
    u32 dwClusterSize = 0;  // sectors, estimated from the $INDEX_ALLOCATION
};

// FILE records of two sectors each that follow one another from u64FirstSector.
struct FileRecordRun {
    u64 u64FirstSector = 0;
    u64 u64Count = 0;
};

// Runs of sectors whose contents matched; a sector that directly follows the last run extends it.
class SectorRunList {
public:
    void Add(u64 sector);
    // Matched sectors inside [first, first + count).
    u64 CountInside(u64 first, u64 count) const;
    size_t RunCount() const { return m_runs.size(); }

private:
    std::vector<std::pair<u64, u64>> m_runs;  // first sector, count; ascending
};

// A FILE record of a system file whose contents the searcher recognises ($AttrDef, $UpCase,
// $LogFile).
struct SystemFileRecord {
    u64 u64Sector = 0;
    NtfsRunList runs;
    u8 bSectorsPerCluster = 0;  // estimated; 0 unknown
};

class CNTFSSearchController : public IFileSystemSearchController {
public:
    CNTFSSearchController();
    // Frees the candidates it still holds (never those it handed over).
    ~CNTFSSearchController() override;
    CNTFSSearchController(const CNTFSSearchController&) = delete;
    CNTFSSearchController& operator=(const CNTFSSearchController&) = delete;

    void SetDevice(IStorageDevice* device) override;
    void SetSectorsPerStep(u32 sectors) override { m_dwSectorsPerStep = sectors; }
    void BeginSearch() override;
    void EndSearch() override;
    int Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) override;
    // Appends every candidate in map order and forgets them: they belong to the caller.
    void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) override;
    void SetRawFileInfoContainer(CRawFileInfoContainer* container) override { m_pRawFiles = container; }
    // u64 count of $MFT descriptions, each as u64 record-0 sector, u8 sectors per record, u8
    // estimated sectors per cluster and its run list; then u64 count of FILE-record runs, each as
    // u64 first sector and u64 count.
    void SaveState(IRSData* data) override;
    void LoadState(IRSData* data) override;
    u32 GetKind() const override { return SEARCH_KIND_NTFS; }
    CFileSystemNode* BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device, int partitionIndex,
                               IDIRBuildCallback* callback) override;
    bool SupportsPartitionType(FileSystemType type) const override { return type == FS_NTFS; }

    // How BuildTree waits for its worker; joins without one.
    void SetBuildWait(WorkerWait wait) { m_buildWait = std::move(wait); }

    // Candidates from evidence: null when the arithmetic leaves the device or 64 bits.
    CSearchedNTFSPartitionInfo* BuildNtfsCandidateFromBootSector(const u8* sector, i64 start, u32 flag) const;
    CSearchedNTFSPartitionInfo* BuildPartitionInfoAccordingtoFileRecord(u64 sector, i64 lcn, u32 sectorsPerCluster,
                                                                       u32 flag) const;

    using CandidateMap = std::multimap<std::pair<u64, u8>, CSearchedNTFSPartitionInfo*>;
    const CandidateMap& Candidates() const { return m_candidates; }
    const std::vector<MftFileInfo>& MftList() const { return m_mftList; }
    const std::vector<FileRecordRun>& FileRecordRuns() const { return m_fileRecordRuns; }
    const FoundEntryList& FoundEntries() const { return m_foundEntries; }

private:
    struct PendingMft {
        bool active = false;
        u64 position = 0;
        MftFileInfo mft;
        bool haveMirr = false;
        i64 mirrLcn = -1;
        u64 bitmapClusters = 0;  // 0 unknown
    };

    u64 DeviceSectors() const { return m_u64DeviceSectors; }
    // The bytes of sector s of the current step or of the kept sectors before it.
    u8* SectorAt(u64 s);
    void ReadStep(u64 first, u64 count);
    void AnalyzeSector(u64 s, u32 bytesLeft, SearchStatistics* statistics);

    // Candidate map.
    bool Mark(u64 start, u8 k, u32 add, u32 remove);
    void MergeOrInsert(CSearchedNTFSPartitionInfo* record);
    void Insert(CSearchedNTFSPartitionInfo* record);

    void AnalyzeNTFSDBRSector(u64 s, const u8* sector);
    bool IsBackupDBR(const CSearchedNTFSPartitionInfo* r);
    void AdjustPartitionSizeAccordingtoDBR(const CSearchedNTFSPartitionInfo* r);
    bool AnalyzeNTFSFileRecordSector(u64 s, u8* buffer, u32 length);
    void AppendRecordToRuns(u64 s);
    void AnalyzeFilesRecord(u64 s, const u8* record, u32 length, bool isMft, bool isMirr);
    void AnalyzeFolderFileRecordHavingIndexAllocation(u64 s, const u8* record, u32 length);
    void MatchFolderWithIndex(const FolderRecordInfo& folder, const IndexRecordInfo& index);
    void AnalyzeIndexRecord(u64 s, u8* buffer, u32 length);
    void AnalyzeRSTRRecord(u64 s);
    void ApplyRestartPage(u64 s, bool secondOfPair, const SystemFileRecord& log);
    void AnalyzeLogFileRecord(const SystemFileRecord& log);
    void WalkLogPages(u64 from, u64 end);

    void MftSequenceStep(u64 s, const u8* record, u32 length, bool valid);
    void FinaliseMftSequence();
    void ApplySystemFileSizes(CSearchedNTFSPartitionInfo* c, const PendingMft& p, u32 k);
    void SingleMftEvidence(const PendingMft& p);

    const SystemFileRecord* LocateSystemFile(const std::vector<SystemFileRecord>& records,
                                             const CSearchedNTFSPartitionInfo* c, u64 offset) const;
    u64 CountMatched(const SectorRunList& matched, const SystemFileRecord* record,
                     const CSearchedNTFSPartitionInfo* c) const;

    u32 m_dwSectorsPerStep = 1000;
    IStorageDevice* m_pDevice = nullptr;            // not owned
    CRawFileInfoContainer* m_pRawFiles = nullptr;   // not owned
    u64 m_u64DeviceSectors = 0;

    // The step with the last sectors of the step before in front of it, so that records, index
    // buffers and log pages that cross a step boundary are read whole without reading a sector
    // twice.
    std::vector<u8> m_buffer;
    u64 m_u64BufferFirst = 0;  // first sector of the current step
    u64 m_u64StepEnd = 0;      // sector after the last step; 0 before the first
    u64 m_u64KeptFileSector = ~0ULL;  // a FILE record cut by the step end, analysed with the next step
    u64 m_u64KeptIndxSector = ~0ULL;  // the same for an INDX buffer
    u64 m_u64LogWalk = 0;             // the next sector the log-page walk looks at

    CandidateMap m_candidates;
    std::multimap<u32, IndexRecordInfo> m_indexRecords;    // by parent record number
    std::multimap<u32, FolderRecordInfo> m_folderRecords;  // by the folder's own record number
    size_t m_indexCount = 0, m_folderCount = 0;
    std::vector<MftFileInfo> m_mftList;  // saved
    size_t m_mirrCount = 0;
    std::set<u64> m_pairs;               // positions of $MFT/$MFTMirr pairs
    std::vector<FileRecordRun> m_fileRecordRuns;  // saved

    bool m_analysers = false;  // from BeginSearch to EndSearch
    PendingMft m_pending;
    std::vector<SystemFileRecord> m_attrDefRecords, m_upcaseRecords, m_logFileRecords;
    SectorRunList m_attrDefMatched, m_upcaseMatched, m_logMatched;
    std::vector<u64> m_restartPages;
    u64 m_u64LastRestartPage = ~0ULL;

    FoundEntryList m_foundEntries;
    WorkerWait m_buildWait;
    u8 m_record[1024] = {};  // the FILE record being analysed, fix-ups removed
};

// Confidence points of a candidate from its flags and matched system-file sectors.
u64 ComputeNtfsConfidence(const CSearchedNTFSPartitionInfo& c);
