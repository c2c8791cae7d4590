/*
 * Rebuilds the directory tree of a found FAT partition from its FAT copies, its root directory and
 * the directory sectors noted by the scan. A worker runs the phases one after another over one
 * shared builder, whose map leads from a first cluster to its folder node. Folders with a known
 * cluster are read first and then hung under their parents; clusters of unknown origin follow
 * under "Lost Folders", and names of deleted folders are restored last. Carved files are added for
 * the space that the tree does not use. The order matters, because each phase relies on the nodes
 * and cluster marks left by those before it.
 */
#include "scan/FatFoundPartitionTree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>

#include "filesystems/DataRuns.h"
#include "platform/Log.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"

namespace {

// A FAT12/16 root directory holds at most 2048 entries: 128 sectors.
constexpr u32 kMaxRootSectors = 128;
// An ancestor walk longer than any real path is taken as a loop.
constexpr u32 kMaxAncestorWalk = 65536;
// The most clusters a FAT32 volume can have.
constexpr u32 kMaxFatClusters = 0x0FFFFFF5;

// Numbers the made-up folders DIR0, DIR1 and so on. It is not reset between builds, so a later
// tree goes on counting, and it is atomic because builds run on worker threads.
std::atomic<int> g_lostDirCounter{0};

// The sector after the partition, held at the top of the range when a damaged record's start and
// size would wrap round.
u64 PartitionEnd(const FatTreeBuilder* b) {
    return b->totalSectors > ~0ULL - b->partitionStart ? ~0ULL : b->partitionStart + b->totalSectors;
}

void Begin(IDIRBuildCallback* cb, const char* text, u64 total) {
    // The callback counts in int, so a larger total is held at its maximum.
    if (cb) cb->Begin(text, static_cast<int>(std::min<u64>(total, 0x7FFFFFFF)));
}
int StepBy(IDIRBuildCallback* cb, int n) { return cb ? cb->StepBy(n) : 0; }
int SetPos(IDIRBuildCallback* cb, int pos) { return cb ? cb->SetPos(pos) : 0; }
int End(IDIRBuildCallback* cb) { return cb ? cb->End() : 0; }
// Without a callback the answer is 0, which is never taken for the cancel answer, -1.
int Poll(IDIRBuildCallback* cb) { return cb ? cb->Poll() : 0; }

CFATFileProperties* FatProps(CFileNode* node) {
    return node ? static_cast<CFATFileProperties*>(node->m_pProperties) : nullptr;
}

bool IsDirectoryNode(const CFileNode* node) {
    return node && node->m_pProperties && (node->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY);
}

// The temporary mark is what FixDeletedDirectories later uses to tell a made-up folder from one
// with a real entry. The parent cluster is what BuildLayout uses to place the folder.
CFATFileProperties* MakeFolderProperties(const char* name, u32 firstCluster, u32 parentCluster) {
    CFATFileProperties* p = CreateFATFileProperties();
    p->SetName(name, std::strlen(name));
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    p->m_bState = FILE_STATE_TEMPORARY | FILE_STATE_DELETED;
    p->m_dwFirstCluster = firstCluster;
    p->m_dwParentCluster = parentCluster;
    return p;
}

// Whether target is node or lies below it (node itself has no parent): attaching node under
// target would then close a loop.
bool IsSelfOrBelow(const CFileNode* node, const CFileNode* target) {
    u32 steps = 0;
    // Walks up from the target. If A names B as its parent and B names A, A goes under B first;
    // for B the walk then runs from A up to B, answers true, and B ends up in "Lost Folders".
    for (const CFileNode* n = target; n; n = n->m_pParent)
        if (n == node || ++steps > kMaxAncestorWalk) return true;
    return false;
}

// The found records of the volume: those whose sector lies in [data start, partition end).
std::pair<const FatDirSectorRecord*, const FatDirSectorRecord*> VolumeRecords(const FatDirSectorRecords* records,
                                                                              u64 dataStart, u64 end) {
    if (records == nullptr || records->empty()) return {nullptr, nullptr};
    // Both searches need the records in ascending sector order. If the end lies below the data
    // start, the second one stops where it began and the range is empty.
    auto lo = std::lower_bound(records->begin(), records->end(), dataStart,
                               [](const FatDirSectorRecord& r, u64 s) { return r.sector < s; });
    auto hi = std::lower_bound(lo, records->end(), end,
                               [](const FatDirSectorRecord& r, u64 s) { return r.sector < s; });
    return {records->data() + (lo - records->begin()), records->data() + (hi - records->begin())};
}

// The cluster that starts at sector s, or 0 when s is not on a cluster boundary.
u64 ClusterAt(const FatTreeBuilder* b, u64 s) {
    const u64 offset = s - b->dataStart;
    if (offset % b->sectorsPerCluster != 0) return 0;
    return offset / b->sectorsPerCluster + 2;
}

void BuildNormalFiles(FatTreeBuilder* b, const FatDirSectorRecord* first, const FatDirSectorRecord* last) {
    Begin(b->callback, "Building normal files...", static_cast<u64>(last - first));
    for (const FatDirSectorRecord* r = first; r != last && b->status != kFatBuildCancelled; ++r) {
        StepBy(b->callback, 1);
        // Records without a cluster of their own are left to BuildFatLostFiles.
        if (r->firstCluster == kUnknownDirCluster) continue;
        const u64 cluster = ClusterAt(b, r->sector);
        // The cluster number the record carries must match its position under this geometry. A
        // directory left by another volume or another cluster size usually fails here.
        if (cluster == 0 || cluster != r->firstCluster) continue;
        ReleaseTrace("Build Cluster %d Sector %" PRId64, static_cast<int>(cluster), static_cast<i64>(r->sector));
        CFileNode* node;
        // A folder met before keeps its node, so records with the same first cluster share one
        // folder.
        auto found = b->directories.find(r->firstCluster);
        if (found != b->directories.end()) {
            node = found->second;
        } else {
            // The new node has no parent yet and is reachable only through the map until
            // BuildLayout attaches it.
            node = CreateLostDirNode(r->firstCluster, r->parentCluster);
            b->directories[r->firstCluster] = node;
        }
        ReadFatDirectoryChain(b, node, r->firstCluster, 0, 1);
        // Only directories with a record of their own are read: the subdirectories the parser
        // queued wait for theirs.
        b->queue.clear();
    }
    End(b->callback);
}

void BuildLayout(FatTreeBuilder* b) {
    Begin(b->callback, "Building layout...", b->directories.size());
    for (auto& [cluster, node] : b->directories) {
        StepBy(b->callback, 1);
        // A folder that already hangs somewhere keeps its place.
        if (node == b->root || node->m_pParent) continue;
        const u32 parent = FatProps(node)->m_dwParentCluster;
        CFileNode* target = nullptr;
        if (parent != kUnknownDirCluster) {
            // The root is entered under cluster 0, the number a FAT directory gives for a parent
            // that is the root, so such folders find it here.
            auto found = b->directories.find(parent);
            if (found != b->directories.end()) target = found->second;
        }
        // A folder whose parent is missing, is itself, or lies below it (parent clusters that
        // form a loop) goes under "Lost Folders", so that every folder stays in the tree and the
        // tree has no cycle.
        if (target == nullptr || IsSelfOrBelow(node, target)) target = CreateLostFoldersNode(b);
        AttachChildNode(target, node);
    }
    // Makes the folder even if no folder was orphaned; a second call answers the existing one.
    CreateLostFoldersNode(b);
    End(b->callback);
}

// Goes through the tree breadth first. The children of a folder are repaired before they are
// queued, so each is judged by its final properties.
void FixAllDirectories(FatTreeBuilder* b) {
    Begin(b->callback, "Fixing directories...", 100);
    std::deque<CFileNode*> queue{b->root};
    u64 done = 0;
    int last = 0;
    while (!queue.empty()) {
        CFileNode* node = queue.front();
        queue.pop_front();
        ++done;
        if (node->m_pFirstChild) {
            FixDeletedDirectories(node);
            for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling)
                if (IsDirectoryNode(c)) queue.push_back(c);
        }
        // The total is only what is known so far, so the share can stall or fall. With the root
        // done and 3 folders queued it is 25; if the next folder adds 4 more, it is 2 of 8 and
        // still 25. Only a rise is reported.
        const int percent = static_cast<int>(100 * done / (queue.size() + done));
        if (percent > last) {
            last = percent;
            SetPos(b->callback, percent);
        }
    }
    End(b->callback);
}

CFileSystemNode* BuildCompleteTree(FatTreeBuilder* b, const FatDirSectorRecords* records, int index) {
    CFileSystemNode* root = CreateFatRootNode(b, index);
    if (b->hasRoot) ReadFatRootDirectory(b, 1);
    // Subdirectories found while reading the root are not followed from there; they are read when
    // their own record turns up.
    b->queue.clear();
    b->directories[0] = root;
    auto [first, last] = VolumeRecords(records, b->dataStart, PartitionEnd(b));
    // Without records there is nothing to add, and the tree consists of what the root directory
    // gave.
    if (first == last) {
        b->directories.clear();
        return root;
    }
    BuildNormalFiles(b, first, last);
    // New folders may not hang below the root yet, so the builder with its map is passed along
    // with the root.
    if (b->status == kFatBuildCancelled) {
        FreeBuilderTree(b, root);
        return nullptr;
    }
    BuildLayout(b);
    // Comes after the normal folders, so that clusters already visited by then are left out.
    BuildFatLostFiles(b, first, last);
    FixAllDirectories(b);
    if (b->status == kFatBuildCancelled) {
        FreeBuilderTree(b, root);
        return nullptr;
    }
    // The map only pointed at the nodes, which now belong to the tree.
    b->directories.clear();
    return root;
}

// The clusters the kept files use, as the carved-file tree wants them: counted from the data
// start.
void FillUseMap(const FatTreeBuilder& b, CClusterUseBitMap& map) {
    for (size_t w = 0; w < b.usedBits.size(); ++w) {
        u64 bits = b.usedBits[w];
        // Visits only the set bits, lowest first, and clears each in turn. Word 1 with bits 3 and
        // 5 set marks clusters 67 and 69.
        while (bits) {
            const int bit = __builtin_ctzll(bits);
            map.SetClusterUsed(static_cast<u64>(w) * 64 + static_cast<u64>(bit));
            bits &= bits - 1;
        }
    }
}

CFileSystemNode* RunComplete(FatBuildTask* task) {
    const auto started = std::chrono::steady_clock::now();
    IDIRBuildCallback* cb = task->callback;
    IStorageDevice* device = task->device;
    const CFATSearchedPartitionInfo* p = task->partition;
    const auto* records = static_cast<const FatDirSectorRecords*>(task->foundDirectories);
    const u32 type = p->m_dwFileSystemType;
    const u32 flags = p->m_dwEvidenceFlags;
    const u64 start = p->m_u64StartSect;

    Begin(cb, "Reading partition parameters...", 100);
    // A cluster size of 0 has to stop here, because the phases below divide by it.
    if (type > FS_FAT32 || p->m_bClstSize == 0) {
        End(cb);
        return nullptr;
    }
    std::unique_ptr<CDoubleFATTable> fat = CreateDoubleFatTable(
        device, start + p->m_wReservedSectors, type, p->m_dwSectorsPerFat, flags & FAT_EVIDENCE_USE_FAT1,
        flags & FAT_EVIDENCE_USE_FAT2);
    StepBy(cb, 50);
    FatTreeBuilder b;
    b.partitionStart = start;
    b.dataStart = p->m_u64DtAreaSect;
    b.totalSectors = p->GetTotalSectors();
    if (flags & 0xF) {
        b.hasRoot = 1;
        // The same field means two things: the first cluster of the root on FAT32, the length of
        // the root area in sectors on FAT12 and FAT16.
        if (type == FS_FAT32) {
            b.rootCluster = p->m_dwRoot;
        } else {
            // The fixed root area follows the reserved sectors and both FAT copies. Start 63, 1
            // reserved sector and 200 sectors per FAT give 63 + 1 + 400 = 464.
            b.rootStart = start + p->m_wReservedSectors + 2 * static_cast<u64>(p->m_dwSectorsPerFat);
            b.rootSectors = std::min(p->m_dwRoot, kMaxRootSectors);
        }
    }
    End(cb);
    // The builder only borrows the table; the unique pointer keeps it until the tree is done.
    b.fat = fat.get();
    b.Init(cb, device, type, p->m_bClstSize, p->m_dwSectorsPerFat);

    CFileSystemNode* root = nullptr;
    try {
        root = BuildCompleteTree(&b, records, task->includeLiveOrIndex);
        if (root) {
            const u64 end = PartitionEnd(&b);
            // An end at or before the data start gives 0 clusters instead of a wrapped, huge
            // number.
            u64 clusters = end > b.dataStart ? (end - b.dataStart) / b.sectorsPerCluster : 0;
            // No FAT has more clusters, and none lies past the device: a size from a damaged
            // or hostile record must not size the map beyond that.
            const u64 deviceSectors = device->GetSectorCount();
            const u64 onDevice =
                deviceSectors > b.dataStart ? (deviceSectors - b.dataStart) / b.sectorsPerCluster : 0;
            clusters = std::min({clusters, onDevice, static_cast<u64>(kMaxFatClusters)});
            CClusterUseBitMap used(b.dataStart, b.sectorsPerCluster, clusters);
            FillUseMap(b, used);
            CRawFileTreeBuilder carved;
            IIterator<CRawFileInfo*>* files = task->rawFiles ? task->rawFiles->GetIterator() : nullptr;
            // The use map keeps the carved tree to the space that the files above leave free,
            // which is why it is filled first.
            if (CFileSystemNode* raw = carved.Build(device, files, &used, cb)) AttachChildNode(root, raw);
            // A cancel during carving discards the whole tree. By now all folders hang below the
            // root, so freeing from there reaches them.
            if (Poll(cb) == -1) {
                FreeNodeTree(root);
                root = nullptr;
            } else {
                // Runs last, when no more files can arrive in a folder that is still empty.
                PruneEmptyFolders(root);
            }
        }
    } catch (...) {
        // If the build threw, the local root was never set, so the partial tree is reached through
        // the builder. The exception then goes on to the caller.
        if (b.root) FreeBuilderTree(&b, b.root);
        throw;
    }
    b.fat = nullptr;
    fat.reset();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    ReleaseTrace("FAT Complete Build directory tree used %d millseconds!", static_cast<int>(elapsed));
    return root;
}

}  // namespace

// The node comes back detached; the caller must enter it in the map or attach it at once.
CFileNode* CreateLostDirNode(u32 ownCluster, u32 parentCluster) {
    char name[32];
    std::snprintf(name, sizeof name, "DIR%d", g_lostDirCounter.fetch_add(1));
    CFileNode* node = CreateFileNode();
    node->m_pProperties = MakeFolderProperties(name, ownCluster, parentCluster);
    return node;
}

// Makes the folder on first use and keeps it in the builder, so a tree has at most one. The
// builder's root must exist by then.
CFileNode* CreateLostFoldersNode(FatTreeBuilder* b) {
    if (!b->lostFolders) {
        b->lostFolders = CreateFileNode();
        b->lostFolders->m_pProperties = MakeFolderProperties("Lost Folders", kUnknownDirCluster, kUnknownDirCluster);
        AttachChildNode(b->root, b->lostFolders);
    }
    return b->lostFolders;
}

void BuildFatLostFiles(FatTreeBuilder* b, const FatDirSectorRecord* first, const FatDirSectorRecord* last) {
    Begin(b->callback, "Building lost files...", static_cast<u64>(last - first));
    // One buffer of a single cluster serves all records. A lost cluster has no known first
    // cluster, so no chain is followed from it.
    std::vector<u8> buffer(static_cast<size_t>(b->sectorsPerCluster) * kSectorSize);
    for (const FatDirSectorRecord* r = first; r != last; ++r) {
        StepBy(b->callback, 1);
        if (r->firstCluster != kUnknownDirCluster) continue;
        const u64 cluster = ClusterAt(b, r->sector);
        // A value above 32 bits would be cut by the cast and could be mistaken for another
        // cluster.
        if (cluster == 0 || cluster > 0xFFFFFFFF || b->visitedClusters.count(static_cast<u32>(cluster))) continue;
        Poll(b->callback);  // a lost cluster is parsed whole; the answer does not stop the phase
        if (!b->device->ReadSectors(buffer.data(), r->sector, b->sectorsPerCluster)) continue;
        ReleaseTrace("Build Lost Cluster %d Sector %" PRId64, static_cast<int>(cluster), static_cast<i64>(r->sector));
        CFileNode* node = CreateLostDirNode(kUnknownDirCluster, r->parentCluster);
        // Attached directly, because BuildLayout has already run and would not place it.
        AttachChildNode(CreateLostFoldersNode(b), node);
        ParseFatDirectoryBuffer(b, buffer.data(), static_cast<u32>(buffer.size()), node, 1, 1);
        b->queue.clear();
    }
    End(b->callback);
}

// Works on the children of one folder. A deleted folder that is empty but has a real name is
// paired with a made-up folder that has the contents, and the two exchange properties.
void FixDeletedDirectories(CFileNode* node) {
    std::vector<CFileNode*> temporary, deleted;
    for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) {
        if (!IsDirectoryNode(c)) continue;
        const CFATFileProperties* p = FatProps(c);
        if (p->m_bState & FILE_STATE_TEMPORARY) {
            // "Lost Folders" names no cluster and is never a match.
            if (p->m_dwFirstCluster != kUnknownDirCluster) temporary.push_back(c);
        } else if ((p->m_bState & FILE_STATE_DELETED) && !c->m_pFirstChild && p->m_dwFirstCluster != 0) {
            deleted.push_back(c);
        }
    }
    for (CFileNode* d : deleted) {
        CFATFileProperties* dp = FatProps(d);
        auto match = std::find_if(temporary.begin(), temporary.end(), [dp](CFileNode* t) {
            // Only the low 16 bits are compared, as a deleted FAT32 entry may have lost the high
            // half. An entry showing 0x2345 matches a made-up folder at 0x12345.
            return (FatProps(t)->m_dwFirstCluster & 0xFFFF) == dp->m_dwFirstCluster;
        });
        if (match == temporary.end()) continue;
        CFileNode* t = *match;
        CFATFileProperties* tp = FatProps(t);
        ReleaseTrace("Replace a temp directory %s first clusternum %x with directory %s firstclusternum %x!",
                     tp->GetName(), tp->m_dwFirstCluster, dp->GetName(), dp->m_dwFirstCluster);
        // The full cluster number must be copied before the swap, so that the real name moves to
        // the node with the children together with the right cluster.
        dp->m_dwFirstCluster = tp->m_dwFirstCluster;
        std::swap(d->m_pProperties, t->m_pProperties);
        // A made-up folder is used for one entry only; a second deleted entry with the same low
        // half has to find another.
        temporary.erase(match);
    }
}

// A worker has no return value to give, so the tree travels back in the task.
void BuildFatCompleteTreeWorker(FatBuildTask* task) { task->result = RunComplete(task); }

// Answers null when the partition or the device is missing, when the worker reports failure, or
// when the build was cancelled or refused its parameters.
CFileSystemNode* FatBuildTask::RunCompleteBuild(IDIRBuildCallback* callback,
                                                const std::vector<FatDirSectorRecord>* foundDirectories,
                                                CFATSearchedPartitionInfo* partition, CRawFileInfoContainer* rawFiles,
                                                IStorageDevice* device, int index,
                                                const WorkerWait& wait) {
    if (partition == nullptr || device == nullptr) return nullptr;
    FatBuildTask task;
    task.Clear();
    task.callback = callback;
    task.partition = partition;
    task.device = device;
    task.includeLiveOrIndex = index;
    task.foundDirectories = foundDirectories;
    task.rawFiles = rawFiles;
    // The lambda refers to the task on this stack frame, so the worker must have finished with it
    // before this method returns.
    if (!RunOnWorker([&task] { BuildFatCompleteTreeWorker(&task); }, wait)) return nullptr;
    return task.result;
}
