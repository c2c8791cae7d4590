// The quick build: boot sector, FAT copy and a breadth-first walk from the root directory, on one
// worker thread that reports through the build callback.
#include <chrono>
#include <system_error>

#include "filesystems/ScanOptions.h"
#include "filesystems/fat/FATDBR.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "platform/Log.h"

namespace {

void Begin(IDIRBuildCallback* cb, const char* text, int total) {
    if (cb) cb->Begin(text, total);
}
// Without a callback these answer 0, never the -1 that means cancel, so the build runs to its end.
int StepBy(IDIRBuildCallback* cb, int n) { return cb ? cb->StepBy(n) : 0; }
int SetPos(IDIRBuildCallback* cb, int pos) { return cb ? cb->SetPos(pos) : 0; }
int End(IDIRBuildCallback* cb) { return cb ? cb->End() : 0; }

// Reading a directory queues the subdirectories found in it, so the loop goes level by level until
// the queue is empty. Returns null only when cancelled; a root directory that can't be read still
// gives the bare root node.
CFileSystemNode* WalkDirectories(FatTreeBuilder* b, int includeLive) {
    CFileSystemNode* root = CreateFatRootNode(b, 0);
    SetPos(b->callback, 1);
    b->lastPercent = 1;
    if (!ReadFatRootDirectory(b, includeLive) && b->status != kFatBuildCancelled) return root;
    u64 taken = 0;
    while (!b->queue.empty() && b->status != kFatBuildCancelled) {
        const u64 waiting = b->queue.size();
        CFileNode* directory = b->queue.front();
        b->queue.pop_front();
        ++taken;
        // waiting still counts the directory just taken. With 1 taken and 3 waiting this gives 100
        // * 2 / 5 = 40, and it stays below 100. Newly found subdirectories can lower the value, so
        // only a rise is reported.
        const int percent = static_cast<int>(100 * (taken + 1) / (taken + 1 + waiting));
        if (percent > b->lastPercent) {
            b->lastPercent = percent;
            if (SetPos(b->callback, percent) == -1) {
                b->status = kFatBuildCancelled;
                break;
            }
        }
        if (directory->m_pFirstChild) continue;  // took over the children of a directory it replaced
        const auto* p = static_cast<const CFATFileProperties*>(directory->m_pProperties);
        ReadFatDirectoryChain(b, directory, p->m_dwFirstCluster, 0, includeLive);
    }
    if (b->status == kFatBuildCancelled) {
        FreeBuilderTree(b, root);
        return nullptr;
    }
    return root;
}

// The caller owns the returned tree. Null means no usable boot sector or a cancelled build.
CFileSystemNode* RunQuickBuild(FatBuildTask* task) {
    const auto started = std::chrono::steady_clock::now();
    IDIRBuildCallback* cb = task->callback;
    IStorageDevice* device = task->device;
    const CFATSearchedPartitionInfo* partition = task->partition;
    const u64 start = partition->m_u64StartSect;
    const u32 flags = partition->m_dwEvidenceFlags;

    Begin(cb, "Reading partition parameters...", 100);
    u8 sector[kSectorSize] = {};
    bool usable = false;
    // Any of the low three flag bits allows the sector at the partition start; bit 0x8 allows the
    // copy, which is tried only if the first one fails.
    if (flags & 0x7) usable = device->ReadSectors(sector, start, 1) && IsUsableFatBootSector(device, sector, start);
    StepBy(cb, 30);
    if (!usable && (flags & 0x8)) {
        // FAT32 keeps a copy of its boot sector at sector 6; the FATs still lie where the
        // partition start says.
        usable = device->ReadSectors(sector, start + 6, 1) && IsUsableFatBootSector(device, sector, start);
    }
    StepBy(cb, 30);
    if (!usable) {
        ReleaseTrace("Failed to read DBR information!");
        End(cb);
        return nullptr;
    }
    CFATDBR dbr(sector);
    // When neither copy is loaded every lookup gives 0, so each chain ends at its first cluster.
    std::unique_ptr<CDoubleFATTable> fat =
        CreateDoubleFatTable(device, start + dbr.GetReservedSectors(), dbr.GetFatType(), dbr.GetSectorsPerFat(),
                             flags & 0x80, flags & 0x200);
    if (End(cb) == -1) {
        ReleaseTrace("User abort searching!");
        return nullptr;
    }

    FatTreeBuilder b;
    // partitionStart, totalSectors and dataStart must be set before Init, which derives the
    // cluster count and the size of the used-cluster bit map from them.
    b.partitionStart = start;
    const u64 spc = dbr.GetSectorsPerCluster();
    const u64 fatsEnd = start + dbr.GetReservedSectors() + static_cast<u64>(dbr.GetFatCount()) * dbr.GetSectorsPerFat();
    if (dbr.GetFatType() == FS_FAT32) {
        b.dataStart = fatsEnd;
        b.rootCluster = dbr.GetRootCluster();
        // Data clusters are numbered from 2: root cluster 5 with 8 sectors per cluster starts 24
        // sectors after dataStart.
        b.rootStart = b.rootCluster >= 2 ? b.dataStart + (static_cast<u64>(b.rootCluster) - 2) * spc : b.dataStart;
    } else {
        b.rootStart = fatsEnd;
        // The FAT12/FAT16 root directory is a fixed area between the FATs and the data: 512
        // entries of 32 bytes take 32 sectors.
        b.rootSectors = dbr.GetRootEntryCount() * 32 / kSectorSize;
        b.dataStart = b.rootStart + b.rootSectors;
    }
    b.totalSectors = dbr.GetTotalSectors();
    b.hasRoot = 1;
    b.fat = fat.get();
    b.Init(cb, device, dbr.GetFatType(), static_cast<u32>(spc), dbr.GetSectorsPerFat());

    Begin(cb, "Building Directories...", 100);
    CFileSystemNode* root = nullptr;
    try {
        root = WalkDirectories(&b, task->includeLiveOrIndex);
    } catch (...) {
        // Nodes are raw pointers, so an exception has to free them here, including directories in
        // the map that were not attached to the tree yet.
        FreeBuilderTree(&b, b.root);
        throw;
    }
    // The table is freed before the builder, so the builder's plain pointer to it is cleared
    // first.
    b.fat = nullptr;
    fat.reset();
    if (root) {
        if (End(cb) == -1) {
            FreeNodeTree(root);
            root = nullptr;
        } else {
            PruneEmptyFolders(root);
        }
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    ReleaseTrace("FAT Quick Build directory tree used %d millseconds!", static_cast<int>(elapsed));
    // Pruning or freeing the tree may have deleted nodes that the map still points to; its entries
    // are dropped without being followed.
    b.directories.clear();
    return root;
}

}  // namespace

// partitionStart locates the FATs whichever sector the bytes came from, so the copy at sector 6 is
// tested against the same FATs. One FAT copy with a plausible first sector is enough.
int IsUsableFatBootSector(IStorageDevice* device, const u8* sector, u64 partitionStart) {
    CFATDBR dbr(sector);
    if (!dbr.IsValid()) return 0;
    const u64 spf = dbr.GetSectorsPerFat();
    // The FATs alone must fit in the volume: two of 200 sectors each need a total of at least 400.
    if (dbr.GetTotalSectors() < dbr.GetFatCount() * spf) return 0;
    const u64 firstFat = partitionStart + dbr.GetReservedSectors();
    u8 fat[kSectorSize];
    if (device->ReadSectors(fat, firstFat, 1) && IsFatStartSector(fat)) return 1;
    if (device->ReadSectors(fat, firstFat + spf, 1) && IsFatStartSector(fat)) return 1;
    return 0;
}

void BuildFatQuickTreeWorker(FatBuildTask* task) { task->result = RunQuickBuild(task); }

// Clear wipes whatever the caller had put in the task, so the inputs are set after it. The worker
// leaves its tree in task->result; null covers both a worker run that failed and a build without a
// tree.
CFileSystemNode* BuildFatTree(IDIRBuildCallback* callback, CFATSearchedPartitionInfo* partition,
                              IStorageDevice* device, FatBuildTask* task, int includeLive,
                              const WorkerWait& wait) {
    task->Clear();
    task->callback = callback;
    task->partition = partition;
    task->device = device;
    task->includeLiveOrIndex = includeLive;
    if (!RunOnWorker([task] { BuildFatQuickTreeWorker(task); }, wait)) return nullptr;
    return task->result;
}

CFileSystemNode* BuildFatTreeWithProgress(IDIRBuildCallback* callback, IStorageDevice* device, u32 fatType,
                                          int includeLive, const WorkerWait& wait) {
    CFATSearchedPartitionInfo partition;
    partition.m_u64StartSect = 0;
    // No search has supplied evidence here, so the flags are made up to suit RunQuickBuild. 12 is
    // 0x4 + 0x8, the start sector and then its copy; 3 allows the start sector only. FAT32 with
    // both FAT options on gives 0x3CC, which contains the 0x80 and 0x200 tested there.
    partition.m_dwEvidenceFlags = fatType == FS_FAT32 ? 12 : 3;
    const ScanOptions& options = GetScanOptions();
    if (options.m_bUseFirstFatCopy) partition.m_dwEvidenceFlags |= 0xC0;
    if (options.m_bUseSecondFatCopy) partition.m_dwEvidenceFlags |= 0x300;
    FatBuildTask task;
    return BuildFatTree(callback, &partition, device, &task, includeLive, wait);
}
