/*
 * Builds the file tree of one chosen NTFS candidate from what a scan kept. Run puts BuildWorker on
 * a worker thread. BuildWorker first picks the $MFTs that fit the volume, then walks the
 * FILE-record runs in batches and files each usable record under its $MFT or in the loose table.
 * Next it links both groups below one root, prunes empty folders and adds carved files. The tables
 * must be chosen before parsing, because TableOf looks records up in them, and they must live
 * until the nodes' m_pBuildInfo pointers into them are cleared.
 */
#include "scan/NtfsPartitionTree.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>

#include "filesystems/DataRuns.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsFileRecordSet.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/StorageDevice.h"

namespace {

constexpr u32 kRecordBytes = 1024;

// Begin takes an int, so a larger 64-bit total is held to INT_MAX instead of turning negative. The
// callback is optional; without one, progress is not shown.
void CbBegin(IDIRBuildCallback* cb, const char* text, u64 total) {
    if (cb) cb->Begin(text, static_cast<int>(std::min<u64>(total, INT_MAX)));
}
// A callback answers -1 to ask for a cancel. StepBy also moves the progress on by one, while Poll
// asks without moving it; with a null callback neither helper reports a cancel.
bool CbStepCancelled(IDIRBuildCallback* cb) { return cb && cb->StepBy(1) == -1; }
bool CbPollCancelled(IDIRBuildCallback* cb) { return cb && cb->Poll() == -1; }

}  // namespace

// m_mftList is a reference, so the caller's list must outlive the builder; the runs are copied
// because they may have to be sorted here. With a null candidate the volume start and cluster size
// keep their ~0 defaults, and BuildWorker returns before it uses them.
NtfsPartitionTreeBuilder::NtfsPartitionTreeBuilder(const std::vector<MftFileInfo>& mftList,
                                                   const std::vector<FileRecordRun>& runs,
                                                   CRawFileInfoContainer* rawFiles,
                                                   CSearchedNTFSPartitionInfo* candidate, IStorageDevice* device,
                                                   int partitionIndex, IDIRBuildCallback* callback)
    : m_pDevice(device),
      m_mftList(mftList),
      m_runs(runs),
      m_pCandidate(candidate),
      m_pRawFiles(rawFiles),
      m_nPartitionIndex(partitionIndex),
      m_pCallback(callback) {
    // Runs come in sector order from a scan; a restored list is put in order as well.
    if (!std::is_sorted(m_runs.begin(), m_runs.end(), [](const FileRecordRun& a, const FileRecordRun& b) {
            return a.u64FirstSector < b.u64FirstSector;
        }))
        std::stable_sort(m_runs.begin(), m_runs.end(), [](const FileRecordRun& a, const FileRecordRun& b) {
            return a.u64FirstSector < b.u64FirstSector;
        });
    if (candidate) {
        m_u64VolumeStart = candidate->m_u64DtAreaSect;
        m_dwSectorsPerCluster = candidate->m_bClstSize;
    }
}

NtfsPartitionTreeBuilder::~NtfsPartitionTreeBuilder() = default;

u64 NtfsPartitionTreeBuilder::PartitionEnd() const {
    // The whole 64-bit size: a volume of 2 TiB or more keeps its later records.
    const u64 total = m_pCandidate->GetTotalSectors();
    // The end is exclusive and saturates instead of wrapping: start 2048 with 1000000 sectors
    // gives 1002048, while a sum past 64 bits gives ~0. A wrapped, small end would make
    // ForEachBatch stop at once.
    return total > ~0ULL - m_u64VolumeStart ? ~0ULL : m_u64VolumeStart + total;
}

size_t NtfsPartitionTreeBuilder::LooseCount() const { return m_loose ? m_loose->entries.size() : 0; }

size_t NtfsPartitionTreeBuilder::TableEntryCount(size_t table) const {
    return table < m_tables.size() ? m_tables[table]->entries.size() : 0;
}

// Keeps a description when its record 0 sector agrees with its first cluster for this volume start
// and cluster size, and when its runs stay inside the volume. The tables hold copies, so the
// shared list stays unchanged for other candidates.
void NtfsPartitionTreeBuilder::SelectMftTables() {
    m_tables.clear();
    const u64 k = m_dwSectorsPerCluster;
    const u64 total = m_pCandidate->GetTotalSectors();
    std::vector<i64> taken;
    for (const MftFileInfo& m : m_mftList) {
        const i64 lcn = m.GetFirstLcn();
        // Negative values have to go before the casts to u64 below, which would turn them into
        // huge positions.
        if (m.s64Record0Sector < 0 || lcn < 0 || k == 0) continue;
        if (!IsClusterOffset(static_cast<u64>(m.s64Record0Sector), static_cast<u64>(lcn), m_u64VolumeStart,
                             static_cast<u32>(k)))
            continue;
        bool fits = true;
        for (const NtfsRun& r : m.runs) {
            if (r.lcn < 0) continue;  // sparse: nothing on disk
            u64 last = 0;
            // last becomes the first sector of the run's last cluster, counted from the volume
            // start. LCN 100, length 10 and 8 sectors per cluster give (100 + 10 - 1) x 8 = 872,
            // which must be below the total. One run that is empty, overflows or reaches too far
            // rejects the whole description.
            if (r.length <= 0 || __builtin_add_overflow(static_cast<u64>(r.lcn), static_cast<u64>(r.length) - 1, &last) ||
                __builtin_mul_overflow(last, k, &last) || last >= total) {
                fits = false;
                break;
            }
        }
        // The same $MFT seen twice (a repeated scan, a restored list) is one table.
        if (!fits || std::find(taken.begin(), taken.end(), m.s64Record0Sector) != taken.end()) continue;
        taken.push_back(m.s64Record0Sector);
        auto table = std::make_unique<NtfsRecordTable>();
        table->mft = m;
        // A restored description can carry 0 here, and the size is later used to find extension
        // records. Two sectors make one 1024-byte record; the change is made in the table's own
        // copy.
        if (table->mft.bSectorsPerRecord == 0) table->mft.bSectorsPerRecord = 2;
        m_tables.push_back(std::move(table));
    }
}

// Cuts the runs into batches of at most kBatchSectors, where one batch may cover several runs.
// With the volume starting at or before 1000, a run of 100 records at sector 1000 gives the
// batches 1000-1127 and 1128-1255. A following run of 5 records at 1210 is then skipped as already
// covered. The object's state is not touched, so a second walk gives the same batches.
void NtfsPartitionTreeBuilder::ForEachBatch(const std::function<bool(u64, u32)>& visit) const {
    const u64 end = PartitionEnd();
    // No batch past the device can be read, and the runs come in sector order: the walk ends
    // there too, so that runs of a damaged state that claim billions of records cost nothing.
    const u64 deviceSectors = m_pDevice->GetSectorCount();
    const u64 stop = std::min(end, deviceSectors);
    u64 next = m_u64VolumeStart;  // the first sector not yet covered by a batch
    size_t ri = 0;
    while (ri < m_runs.size()) {
        const FileRecordRun& run = m_runs[ri];
        // The first record of this run at or after next.
        u64 j = 0;
        // Records lie two sectors apart, so the distance is rounded up to the next record start:
        // with a run at 1000 and next at 1129, j is 65 and the batch starts at 1130.
        if (run.u64FirstSector < next) j = (next - run.u64FirstSector + 1) / 2;
        // Both tests come before start is computed, so that first sector + 2 x j cannot wrap. A
        // run whose claimed count would pass the 64-bit range is dropped whole.
        if (j >= run.u64Count || run.u64Count > (~0ULL - run.u64FirstSector) / 2) {
            ++ri;
            continue;
        }
        const u64 start = run.u64FirstSector + 2 * j;
        if (start >= stop) return;
        // The batch is held to the partition's end but not to the device's, so the last one can
        // reach past the device. ParseFoundRecordBatch puts zeros where a read fails.
        const u64 batchEnd = std::min<u64>(end, start > ~0ULL - kBatchSectors ? ~0ULL : start + kBatchSectors);
        if (!visit(start, static_cast<u32>(batchEnd - start))) return;
        next = batchEnd;
    }
}

// The sector must not lie before the volume start, which ForEachBatch sees to. With start 2048 and
// 8 sectors per cluster, sector 2100 is in cluster 6. If runs of two tables hold that cluster, the
// first table wins; null means that the record belongs to no chosen $MFT.
NtfsRecordTable* NtfsPartitionTreeBuilder::TableOf(u64 sector) const {
    const i64 cluster = static_cast<i64>((sector - m_u64VolumeStart) / m_dwSectorsPerCluster);
    for (const auto& t : m_tables)
        if (t->mft.runs.ContainsLcn(cluster)) return t.get();
    return nullptr;
}

// Tests each sector of the batch, not every second one, since runs inside one batch may start on
// even or odd sectors. A record that passes the checks ends up as one entry, with its properties,
// in its $MFT's table or in m_loose.
void NtfsPartitionTreeBuilder::ParseFoundRecordBatch(u64 first, u32 count) {
    if (!m_loose) m_loose = std::make_unique<NtfsRecordTable>();
    // The sector after the batch too, when the partition has it, so that a record starting in the
    // batch's last sector is read whole.
    const u64 end = PartitionEnd();
    const u64 deviceSectors = m_pDevice->GetSectorCount();
    const u32 extra = (first + count < end && first + count < deviceSectors) ? 1 : 0;
    const u32 sectors = count + extra;
    m_batch.assign(static_cast<size_t>(sectors) * kSectorSize, 0);
    if (!m_pDevice->ReadSectors(m_batch.data(), first, sectors)) {
        // A failed read is looked at as zeros, never as what the buffer held; sectors that can be
        // read one by one still count.
        for (u32 i = 0; i < sectors; ++i) {
            u8* s = m_batch.data() + static_cast<size_t>(i) * kSectorSize;
            if (!m_pDevice->ReadSectors(s, first + i, 1)) std::memset(s, 0, kSectorSize);
        }
    }
    const u32 spc = m_dwSectorsPerCluster;
    const bool mftOnly = m_pCandidate->m_bMftFilesOnly != 0;
    const bool useMft = m_pCandidate->m_bUseMft != 0;
    for (u32 j = 0; j < count; ++j) {
        u8* record = m_batch.data() + static_cast<size_t>(j) * kSectorSize;
        if (std::memcmp(record, "FILE", 4) != 0) continue;
        // At the end of the partition or device there may be no following sector; the length then
        // shrinks to one sector, so that nothing is read past the buffer.
        const u32 length = std::min<u32>(kRecordBytes, (sectors - j) * kSectorSize);
        if (!IsValidFileRecord(record, length) || IsExtensionFileRecord(record)) continue;
        const u64 sector = first + j;
        NtfsRecordTable* table = TableOf(sector);
        // This test needs the real table, so it comes before the next line drops it. With both
        // options in effect, a record inside an $MFT is kept but gathered as loose, and one
        // outside is skipped.
        if (mftOnly && table == nullptr) continue;
        if (!useMft) table = nullptr;
        if (IsHiddenSystemRecordBuffer(record, length)) continue;

        std::unique_ptr<ExtensionRecordList> refs;
        // Extension records are found through the runs of an $MFT, so a loose record is read
        // without them.
        if (table)
            refs = ReadExtensionRecordRefs(record, length, sector, spc, m_u64VolumeStart, m_pDevice, table->mft.runs,
                                           table->mft.bSectorsPerRecord);
        CNTFSFileRecordSet set(record, length, sector, m_pDevice, refs.get());
        if (!set.GetBaseRecord()) continue;
        NtfsRecordInfo info;
        FillRecordInfo(set.GetBaseRecord(), length, &info, sector);
        if (table) {
            // The position inside the $MFT's runs gives the record number and replaces what
            // FillRecordInfo left; a negative result leaves that value in place.
            const i64 n = SectorToMftRecordNumber(spc, sector, table->mft, m_u64VolumeStart);
            if (n >= 0) info.s64MftRecordNumber = n;
        }
        i64 parent = -1;
        CNTFSFileProperties* p = CreateNtfsProperties(set, sector, &parent);
        if (!p) continue;
        FixNegativeSize(p, spc);
        // The record set borrowed this list through a raw pointer. It is handed over after the
        // properties are built, and moving the unique_ptr leaves the list at the same address.
        p->m_pExtensionRecords = std::move(refs);
        info.pProperties = p;
        if (info.s64ParentRef == -1) info.s64ParentRef = parent;
        (table ? table : m_loose.get())->entries.push_back(info);
    }
}

// Walks the tree breadth first and marks the clusters of file data and of the FILE records
// themselves. What stays unmarked is where the carved-file builder may place its files, so this
// has to run on the linked and pruned tree.
std::unique_ptr<CClusterUseBitMap> NtfsPartitionTreeBuilder::MarkTreeClusters(CFileSystemNode* root) const {
    u64 start = 0;
    u32 spc = 0;
    if (!root || !root->GetVolumeGeometry(&start, &spc) || spc == 0) return nullptr;
    // The cluster count comes from the disk or a state file: the map never covers more clusters
    // than the device has after the volume start.
    const u64 deviceSectors = m_pDevice->GetSectorCount();
    const u64 onDevice = deviceSectors > start ? (deviceSectors - start) / spc : 0;
    u64 clusters = m_pCandidate->m_u64TotalClusters;
    if (clusters == CSearchedNTFSPartitionInfo::kNotFound) clusters = m_pCandidate->GetTotalSectors() / spc;
    clusters = std::min(clusters, onDevice);
    auto map = std::make_unique<CClusterUseBitMap>(start, spc, clusters);
    const u64 clusterBytes = u64{spc} * kSectorSize;
    auto markSector = [&](u64 sector) {
        if (sector < start) return;
        map->SetClusterUsed((sector - start) / spc);
    };

    std::deque<CFileNode*> queue{root};
    while (!queue.empty()) {
        CFileNode* node = queue.front();
        queue.pop_front();
        for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) queue.push_back(c);
        IFileProperties* p = node->m_pProperties;
        if (!p) continue;
        if (std::unique_ptr<IDataRunList> list = p->CreateDataRunList()) {
            // Resident data lies inside the FILE record, and its run start is a sector, not a
            // cluster number. markSector does the conversion.
            if (list->IsResident()) {
                if (list->GetRunCount() > 0 && list->GetRun(0).s64Start >= 0)
                    markSector(static_cast<u64>(list->GetRun(0).s64Start));
            } else {
                // Only the clusters that the file size needs are marked. A file of 10000 bytes in
                // 4096-byte clusters needs 3, so a 16-cluster run marks its first 3. Sparse runs
                // mark nothing but still count towards the size, which keeps the later runs in
                // step.
                const u64 size = p->GetSize();
                u64 counted = 0;
                for (size_t i = 0; i < list->GetRunCount() && counted < size; ++i) {
                    const DataRun& r = list->GetRun(i);
                    if (r.s64Length <= 0) continue;
                    const u64 need = (size - counted + clusterBytes - 1) / clusterBytes;
                    const u64 n = std::min(static_cast<u64>(r.s64Length), need);
                    if (r.s64Start >= 0) map->SetClusterRangeUsed(static_cast<u64>(r.s64Start), n);
                    counted = n > (~0ULL - counted) / clusterBytes ? size : counted + n * clusterBytes;
                }
            }
        }
        if (p->GetPropertiesType() == PROPERTIES_NTFS) {
            const u64 sector = static_cast<CNTFSFileProperties*>(p)->m_u64RecordSector;
            markSector(sector);
            // With one-sector clusters a 1024-byte record fills two clusters. The ~0 test keeps
            // sector + 1 from wrapping to 0.
            if (spc == 1 && sector != ~0ULL) markSector(sector + 1);
        }
    }
    return map;
}

// A cancel skips the remaining parsing and linking steps, but the root is still made from what is
// there, pruned and returned.
CFileSystemNode* NtfsPartitionTreeBuilder::BuildWorker() {
    IDIRBuildCallback* cb = m_pCallback;
    if (m_pCandidate == nullptr || m_pCandidate->GetKind() != SPI_KIND_NTFS || m_dwSectorsPerCluster == 0 ||
        m_pDevice == nullptr)
        return nullptr;
    int lostFiles = 0;  // "LostFiles%d" starts at 1 in every build
    SelectMftTables();
    m_loose = std::make_unique<NtfsRecordTable>();

    // This walk only counts, to give the progress bar its total; the same function then delivers
    // the batches, so the two numbers agree.
    u64 batches = 0;
    ForEachBatch([&](u64, u32) {
        ++batches;
        return true;
    });
    CbBegin(cb, "NTFS:Reading files", batches);
    bool cancelled = false;
    ForEachBatch([&](u64 first, u32 count) {
        ParseFoundRecordBatch(first, count);
        if (CbStepCancelled(cb)) cancelled = true;
        return !cancelled;
    });

    u64 entries = m_loose->entries.size();
    for (const auto& t : m_tables) entries += t->entries.size();
    CbBegin(cb, "NTFS:Building directory tree", entries);
    NtfsParentMap map;
    for (const auto& t : m_tables) {
        if (cancelled) break;
        // The counter goes into each table and comes back, so that the numbering of lost folders
        // continues from one $MFT to the next and into the loose records.
        t->lostFilesCounter = lostFiles;
        if (!BuildNtfsDirectoryTree(map, cb, t.get(), m_pCandidate)) cancelled = true;
        lostFiles = t->lostFilesCounter;
    }

    char label[100] = {};
    const bool haveLabel = m_pCandidate->m_u64MFTSector != CSearchedNTFSPartitionInfo::kNotFound &&
                           m_pCandidate->m_u64MFTSector <= static_cast<u64>(INT64_MAX) &&
                           ReadMftLabel(m_pDevice, static_cast<i64>(m_pCandidate->m_u64MFTSector), label) &&
                           label[0] != 0;
    CFileSystemNode* root =
        CreateNtfsRootNode(haveLabel ? label : nullptr, m_u64VolumeStart, m_dwSectorsPerCluster, m_nPartitionIndex);
    for (const auto& t : m_tables) MoveChildren(t->placeholder, root);

    // Records of no $MFT are never linked from the root directory: only gathered.
    if (!cancelled) {
        map.clear();
        FillParentMap(map, m_loose.get());
        // Loose records have no $MFT, so an empty description stands in for one.
        const MftFileInfo none;
        if (CFileNode* lost = AdoptNtfsOrphans(map, cb, none, m_u64VolumeStart, m_dwSectorsPerCluster, &lostFiles))
            AttachChildNode(root, lost);
        map.clear();
    }
    PruneEmptyFolders(root);

    // Without carved files there is nothing to place in the unused clusters.
    if (m_pRawFiles && !CbPollCancelled(cb)) {
        if (std::unique_ptr<CClusterUseBitMap> used = MarkTreeClusters(root)) {
            CRawFileTreeBuilder carved;
            if (CFileSystemNode* raw = carved.Build(m_pDevice, m_pRawFiles->GetIterator(), used.get(), cb)) {
                // A carved-file folder with nothing in it is left out, as the pruning before
                // would have left it out.
                if (raw->m_pFirstChild) AttachChildNode(root, raw);
                else FreeFileTree(raw);
            }
        }
    }

    // Nodes point into the tables only while the tree is linked.
    std::vector<CFileNode*> nodes;
    // The pointers must be cleared before m_tables and m_loose are released, or the returned nodes
    // would point into freed entries.
    CollectSubtreeNodes(root, nodes);
    for (CFileNode* n : nodes) n->m_pBuildInfo = nullptr;
    m_tables.clear();
    m_loose.reset();
    if (!root->m_pFirstChild) {
        FreeFileTree(root);
        return nullptr;
    }
    return root;
}

// The worker leaves its root in m_pResult, which is cleared first so that an earlier result cannot
// come back. When the worker cannot be run, the answer is null.
CFileSystemNode* NtfsPartitionTreeBuilder::Run(const WorkerWait& wait) {
    if (m_pCandidate == nullptr || m_pDevice == nullptr) return nullptr;
    m_pResult = nullptr;
    if (!RunOnWorker([this] { m_pResult = BuildWorker(); }, wait)) return nullptr;
    return m_pResult;
}
