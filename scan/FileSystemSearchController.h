// One file-system searcher of the complete scan. The scan reads the device once, step by step,
// and hands every step to each searcher; afterwards each searcher hands over the partitions it
// believes it found and can build the found-file tree of one of them.
#pragma once

#include <vector>

#include "storage/FileSystemType.h"
#include "platform/Types.h"

class IStorageDevice;
class IRSData;
class IDIRBuildCallback;
class CFileSystemNode;
class CSearchedPartitionInfo;
class CRawFileInfoContainer;

// The counters of a complete scan: the totals, then the same counters for the current step.
struct SearchStatistics {
    u64 PartitionTables = 0;
    u64 FATBootRecords = 0;
    u64 FATFolders = 0;
    u64 FATFolderParts = 0;
    u64 NTFSBootRecords = 0;
    u64 NTFSFileRecords = 0;
    u64 FilesIdentified = 0;
    u64 TotalFilesFound = 0;
    u64 StepPartitionTables = 0;
    u64 StepFATBootRecords = 0;
    u64 StepFATFolders = 0;
    u64 StepFATFolderParts = 0;
    u64 StepNTFSBootRecords = 0;
    u64 StepNTFSFileRecords = 0;
    u64 StepFilesIdentified = 0;
    u64 StepTotalFilesFound = 0;

    void ClearStep() {
        StepPartitionTables = StepFATBootRecords = StepFATFolders = StepFATFolderParts = 0;
        StepNTFSBootRecords = StepNTFSFileRecords = StepFilesIdentified = StepTotalFilesFound = 0;
    }
};
static_assert(sizeof(SearchStatistics) == 128);

// Tags of the searchers in a scan state.
enum SearchControllerKind : u32 {
    SEARCH_KIND_NTFS = 0,
    SEARCH_KIND_FAT = 1,
    SEARCH_KIND_RAW = 2,
    SEARCH_KIND_EXT2 = 3,
};

class IFileSystemSearchController {
public:
    virtual ~IFileSystemSearchController() = default;
    virtual void SetDevice(IStorageDevice* device) = 0;
    virtual void SetSectorsPerStep(u32 sectors) = 0;
    virtual void BeginSearch() = 0;
    // Also called after a cancelled scan.
    virtual void EndSearch() = 0;
    // Examines sectors [first, first + count) of the step.
    virtual int Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) = 0;
    // Appends the surviving candidates; the caller owns them from then on.
    virtual void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) = 0;
    virtual void SetRawFileInfoContainer(CRawFileInfoContainer* container) = 0;
    virtual void SaveState(IRSData* data) = 0;
    virtual void LoadState(IRSData* data) = 0;
    virtual u32 GetKind() const = 0;
    virtual CFileSystemNode* BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device, int partitionIndex,
                                       IDIRBuildCallback* callback) {
        return nullptr;
    }
    virtual bool SupportsPartitionType(FileSystemType type) const { return false; }
};
