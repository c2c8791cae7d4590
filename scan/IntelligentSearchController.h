// The complete scan: reads a whole device once, from sector 0 to the end, in steps of 1000
// sectors through a read window, and lets every file-system searcher look at each step. After the
// scan the searchers' partition candidates are scored, sorted and the best set of candidates that
// do not overlap on the disk is chosen.
#pragma once

#include <vector>

#include "platform/WorkerEntry.h"
#include "scan/FileSystemSearchController.h"

class CSearchedPartitionInfo;
class CRawFileInfoContainer;
class IStorageDevice;
class IDIRBuildCallback;
class CFileSystemNode;

constexpr u32 kSectorsPerSearchStep = 1000;

// Progress and cancel of a complete scan; called on the scan's worker thread.
class IIntelligentSearchCallback {
public:
    virtual ~IIntelligentSearchCallback() = default;
    virtual void SetPos(u64 step) = 0;            // the index of the step just finished
    virtual void Begin(u64 first, u64 end) = 0;   // the progress range in steps
    virtual int IsCancelled() = 0;                // nonzero once the user confirmed Cancel
    virtual void PumpMessages() = 0;
    virtual void GetStatistics(SearchStatistics* out) = 0;
    virtual void SetStatistics(const SearchStatistics* in) = 0;
};

class IContainerofFileSystemSearchController {
public:
    virtual ~IContainerofFileSystemSearchController() = default;
    virtual void AddController(IFileSystemSearchController* controller) = 0;
};

class CIntelligentSearchController : public IContainerofFileSystemSearchController {
public:
    CIntelligentSearchController();
    ~CIntelligentSearchController() override;
    CIntelligentSearchController(const CIntelligentSearchController&) = delete;
    CIntelligentSearchController& operator=(const CIntelligentSearchController&) = delete;

    void AddController(IFileSystemSearchController* controller) override { m_controllers.push_back(controller); }

    // Scans on one worker thread while wait runs (without one the caller just joins); 1 when the
    // scan ran, 0 when the thread could not be started. A memory problem of the scan is raised
    // again here.
    int Run(IIntelligentSearchCallback* callback, const WorkerWait& wait = {});
    // The scan itself, on the calling thread.
    void DoSearch();

    const SearchStatistics& GetStatistics() const { return *m_pStatistics; }

    std::vector<IFileSystemSearchController*> m_controllers;  // not owned
    IStorageDevice* m_pStorageDevice = nullptr;               // not owned
    SearchStatistics* m_pStatistics;
    IIntelligentSearchCallback* m_pCallback = nullptr;
};

void SetControllersRawFileInfoContainer(const std::vector<IFileSystemSearchController*>& controllers,
                                        CRawFileInfoContainer* container);

// s = 50 x folders + confidence + files; the suggestion is ln s / ln M for the largest s = M
// (s / d when s < 2, with d = 1 when M < 2).
void ScoreSearchedPartitions(std::vector<CSearchedPartitionInfo*>& candidates);
// Stable, highest suggestion first.
void SortSearchedPartitionsByScore(std::vector<CSearchedPartitionInfo*>& candidates);
// Greedily marks the best candidates whose sectors lie inside the device and overlap no chosen
// one; a candidate with a suggestion of 0 or less is never chosen.
void SelectSearchedPartitions(std::vector<CSearchedPartitionInfo*>& candidates, u64 deviceSectors);

// The tree of one candidate, built by the first controller that supports its file-system type.
CFileSystemNode* BuildSearchedPartitionTree(const std::vector<IFileSystemSearchController*>& controllers,
                                            CSearchedPartitionInfo* partition, IStorageDevice* device,
                                            int partitionIndex, IDIRBuildCallback* callback);
