/*
 * Drives the complete scan and ranks its results. DoSearch hands each loaded step to the
 * registered searchers between their BeginSearch and EndSearch calls, along with one statistics
 * block that they all share. The free functions then work on the candidate list: scoring writes
 * m_dSuggestion, sorting orders by it, and selection reads it to set m_dwChosen. Scoring has to
 * come first, and the sorted order decides between equal candidates during selection.
 */
#include "scan/IntelligentSearchController.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "platform/Log.h"
#include "platform/WorkerEntry.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/StorageDeviceWithCache.h"

CIntelligentSearchController::CIntelligentSearchController() : m_pStatistics(new SearchStatistics{}) {}

CIntelligentSearchController::~CIntelligentSearchController() { delete m_pStatistics; }

// The callback is stored before the worker starts because DoSearch reads it from the member. It
// may be null, in which case the scan runs without progress or cancel.
int CIntelligentSearchController::Run(IIntelligentSearchCallback* callback, const WorkerWait& wait) {
    m_pCallback = callback;
    return RunOnWorker([this] { DoSearch(); }, wait) ? 1 : 0;
}

void CIntelligentSearchController::DoSearch() {
    CStorageDeviceWithCache cache(m_pStorageDevice);
    // The window is as long as a step, so a window's index equals the step number. The loop below
    // relies on this when it compares GetLoadedIndex with step.
    cache.SetWindowSize(kSectorsPerSearchStep);
    for (IFileSystemSearchController* c : m_controllers) c->SetDevice(&cache);
    for (IFileSystemSearchController* c : m_controllers) c->SetSectorsPerStep(kSectorsPerSearchStep);
    for (IFileSystemSearchController* c : m_controllers) {
        // A searcher that throws here stays in the list and still gets its Search and EndSearch
        // calls. Only running out of memory ends the whole scan.
        try {
            c->BeginSearch();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }

    const u64 sectors = m_pStorageDevice != nullptr ? m_pStorageDevice->GetSectorCount() : 0;
    // Rounds up without adding to sectors first, so the sum cannot wrap. For example, 2500 sectors
    // give 2 full steps plus 1, and a null device gives 0 steps, which skips the loop.
    const u64 steps = sectors / kSectorsPerSearchStep + (sectors % kSectorsPerSearchStep != 0 ? 1 : 0);
    cache.LoadWindow(0);
    if (m_pCallback != nullptr) m_pCallback->Begin(0, steps);

    for (u64 step = 0; step < steps; ++step) {
        // Leaves only the loop, so a cancelled scan still reaches EndSearch, the device reset and
        // the summary.
        if (m_pCallback != nullptr && m_pCallback->IsCancelled()) {
            LogInfo("Intelligent search was cancelled by user!");
            break;
        }
        m_pStatistics->ClearStep();
        // Window 0 is already loaded for the first step; every sector is read from the device once.
        if (step <= 0xFFFFFFFFULL && cache.GetLoadedIndex() != static_cast<i64>(step)) cache.LoadWindow(static_cast<u32>(step));
        const u64 first = step * kSectorsPerSearchStep;
        // Keeps the last step inside the device: with 2500 sectors, step 2 starts at 2000 and gets
        // a count of 500.
        const u64 count = std::min<u64>(kSectorsPerSearchStep, sectors - first);
        // A searcher that fails on this step loses only its own look at it: the others, the RAW
        // searcher's ring of recent steps among them, still see every step in order.
        for (IFileSystemSearchController* c : m_controllers) {
            try {
                c->Search(first, count, m_pStatistics);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
            }
        }
        if (m_pCallback != nullptr) {
            m_pCallback->SetStatistics(m_pStatistics);
            // Reports the index of the finished step, so the last call passes steps - 1 rather
            // than steps.
            m_pCallback->SetPos(step);
            m_pCallback->PumpMessages();
        }
    }

    for (IFileSystemSearchController* c : m_controllers) {
        try {
            c->EndSearch();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
    // The read window dies with this scan; the searchers keep the device itself for their trees.
    for (IFileSystemSearchController* c : m_controllers) c->SetDevice(m_pStorageDevice);

    const SearchStatistics& s = *m_pStatistics;
    LogInfo("---------------------------------");
    LogInfo("Intelligent search result summary:");
    LogInfo("FATBootRecords = %" PRId64, static_cast<i64>(s.FATBootRecords));
    LogInfo("FATFolderParts = %" PRId64, static_cast<i64>(s.FATFolderParts));
    LogInfo("FATFolders = %" PRId64, static_cast<i64>(s.FATFolders));
    LogInfo("FilesIdentified = %" PRId64, static_cast<i64>(s.FilesIdentified));
    LogInfo("NTFSBootRecords = %" PRId64, static_cast<i64>(s.NTFSBootRecords));
    LogInfo("NTFSFileRecords = %" PRId64, static_cast<i64>(s.NTFSFileRecords));
    LogInfo("TotalFilesFound = %" PRId64, static_cast<i64>(s.TotalFilesFound));
    LogInfo("---------------------------------\r\n");
}

void SetControllersRawFileInfoContainer(const std::vector<IFileSystemSearchController*>& controllers,
                                        CRawFileInfoContainer* container) {
    for (IFileSystemSearchController* c : controllers) c->SetRawFileInfoContainer(container);
}

// Needs two passes, since each suggestion is divided by a value taken from the largest score. An
// empty list passes through unchanged.
void ScoreSearchedPartitions(std::vector<CSearchedPartitionInfo*>& candidates) {
    std::vector<u64> scores;
    scores.reserve(candidates.size());
    u64 largest = 0;
    for (const CSearchedPartitionInfo* c : candidates) {
        // A folder weighs as much as 50 files: 10 folders, confidence 100 and 400 files give 500 +
        // 100 + 400 = 1000.
        const u64 s = 50 * c->m_u64MFolders + c->m_u64Confidence + c->m_u64MFiles;
        scores.push_back(s);
        largest = std::max(largest, s);
    }
    // ln 1 is 0 and ln 0 is not finite, so the logarithm becomes the divisor only from 2 upwards.
    // With a largest score of 1000, that candidate gets 1.0 and one with 100 gets 4.605 / 6.908,
    // about 0.67.
    const double divisor = largest >= 2 ? std::log(static_cast<double>(largest)) : 1.0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double s = static_cast<double>(scores[i]);
        candidates[i]->m_dSuggestion = scores[i] >= 2 ? std::log(s) / divisor : s / divisor;
    }
}

void SortSearchedPartitionsByScore(std::vector<CSearchedPartitionInfo*>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CSearchedPartitionInfo* a, const CSearchedPartitionInfo* b) {
                         return a->m_dSuggestion > b->m_dSuggestion;
                     });
}

namespace {

// A run of free sectors, from start up to but not including start + count.
struct Extent {
    u64 start;
    u64 count;
};

// The free extent that holds the candidate's whole range, or -1. Written so that no sum can wrap.
int FindHoldingExtent(const std::vector<Extent>& free, const CSearchedPartitionInfo* c) {
    const u64 start = c->m_u64StartSect;
    const u64 total = c->GetTotalSectors();
    for (size_t i = 0; i < free.size(); ++i) {
        const Extent& e = free[i];
        // The first test guards the subtraction in the second, which would wrap for a start below
        // the extent.
        if (start < e.start || start - e.start >= e.count) continue;
        // Compares against what is left of the extent after the candidate's start. In an extent of
        // 500 sectors at 1000, a candidate at 1200 has 300 left, so 300 sectors fit and 301 do
        // not.
        if (total <= e.count - (start - e.start)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

void SelectSearchedPartitions(std::vector<CSearchedPartitionInfo*>& candidates, u64 deviceSectors) {
    std::vector<CSearchedPartitionInfo*> open(candidates.begin(), candidates.end());
    std::vector<Extent> free{{0, deviceSectors}};
    while (!open.empty()) {
        // open.size() stands for "nothing found"; the loop ends when no candidate replaces it.
        size_t best = open.size();
        double bestScore = 0.0;
        for (size_t i = 0; i < open.size(); ++i) {
            if (FindHoldingExtent(free, open[i]) < 0) continue;
            // The strict comparison keeps the earlier of two equal candidates.
            if (open[i]->m_dSuggestion > bestScore) {
                bestScore = open[i]->m_dSuggestion;
                best = i;
            }
        }
        if (best == open.size()) break;
        CSearchedPartitionInfo* chosen = open[best];
        chosen->m_dwChosen = 1;
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(best));
        // Cannot be -1: the chosen candidate passed the same test above and the free list has not
        // changed since.
        const int holder = FindHoldingExtent(free, chosen);
        // Copied by value, because the erase and the push_back calls below would invalidate a
        // reference.
        const Extent e = free[static_cast<size_t>(holder)];
        free.erase(free.begin() + holder);
        const u64 start = chosen->m_u64StartSect;
        const u64 end = start + chosen->GetTotalSectors();  // inside e, so no wrap
        // Puts back what remains on either side. Taking 3000 sectors at 2000 out of {0, 10000}
        // leaves {0, 2000} and {5000, 5000}; a side with nothing left is not added.
        if (start > e.start) free.push_back({e.start, start - e.start});
        if (end < e.start + e.count) free.push_back({end, e.start + e.count - end});
        // Free space only shrinks, so a candidate that no longer fits can never fit again and is
        // dropped for good.
        std::erase_if(open, [&free](const CSearchedPartitionInfo* c) { return FindHoldingExtent(free, c) < 0; });
    }
}

CFileSystemNode* BuildSearchedPartitionTree(const std::vector<IFileSystemSearchController*>& controllers,
                                            CSearchedPartitionInfo* partition, IStorageDevice* device,
                                            int partitionIndex, IDIRBuildCallback* callback) {
    if (partition == nullptr) return nullptr;
    for (IFileSystemSearchController* c : controllers) {
        if (c->SupportsPartitionType(static_cast<FileSystemType>(partition->m_dwFileSystemType))) {
            // The first supporting controller decides: if its BuildTree returns null, no other one
            // is tried.
            return c->BuildTree(partition, device, partitionIndex, callback);
        }
    }
    return nullptr;
}
