// Turns a FAT12, FAT16 or FAT32 volume into a found-file tree: a CFileSystemNode root whose nodes
// carry CFATFileProperties with packed data runs. Of the directory entries only directories and
// the files whose extension is in the photo/media set are kept.
//
// The quick build reads the boot sector and a FAT copy and walks the directory tree breadth-first
// from the root directory, on one worker thread. The parameter block, the work state, the parser
// and the run builders are shared with the build that starts from a found partition.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/fat/FATTable.h"
#include "platform/Types.h"
#include "platform/WorkerEntry.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/StorageDevice.h"

class CRawFileInfoContainer;
struct FatDirSectorRecord;

// The parameter block handed to the worker thread.
struct FatBuildTask {
    IDIRBuildCallback* callback = nullptr;
    CFATSearchedPartitionInfo* partition = nullptr;
    IStorageDevice* device = nullptr;
    int includeLiveOrIndex = 0;  // quick build: include live files; found partition: its index
    CFileSystemNode* result = nullptr;
    // The found-partition build only: the directory sectors found by the scan and the carved files.
    const void* foundDirectories = nullptr;
    CRawFileInfoContainer* rawFiles = nullptr;

    void Clear();

    // The tree of a partition found by the complete scan, rebuilt from the directory sectors the
    // scan found (ordered by sector); null when cancelled.
    static CFileSystemNode* RunCompleteBuild(IDIRBuildCallback* callback,
                                             const std::vector<FatDirSectorRecord>* foundDirectories,
                                             CFATSearchedPartitionInfo* partition, CRawFileInfoContainer* rawFiles,
                                             IStorageDevice* device, int index,
                                             const WorkerWait& wait = {});
};

// The work state of one build.
struct FatTreeBuilder {
    IDIRBuildCallback* callback = nullptr;
    IStorageDevice* device = nullptr;
    u32 fatType = FS_NONE;
    u64 partitionStart = 0;
    u32 sectorsPerCluster = 1;
    u64 rootStart = 0;    // FAT12/16
    u32 rootSectors = 0;  // FAT12/16
    u32 rootCluster = 0;  // FAT32
    int hasRoot = 0;
    u64 dataStart = 0;
    u64 totalSectors = 0;
    // Clusters that can hold data: those the volume size leaves after the data start, and never
    // more than the FAT has entries for. Cluster c is usable when 2 <= c < clusterCount + 2.
    u64 clusterCount = 0;
    IFATTable* fat = nullptr;
    int status = 0;  // 0 running, 2 cancelled
    std::map<u32, CFileNode*> directories;  // first cluster -> the directory's node
    std::set<u32> visitedClusters;
    std::vector<u64> usedBits;  // bit i: cluster i + 2 holds data of a kept file
    CFileSystemNode* root = nullptr;
    CFileNode* lostFolders = nullptr;  // made when a folder has nowhere else to go
    std::deque<CFileNode*> queue;
    int lastPercent = 0;
    std::vector<u8> readBuffer;  // one directory read plus the carried bytes, reused for every read

    // Fills the geometry-derived state. sectorsPerFat bounds the cluster count.
    void Init(IDIRBuildCallback* cb, IStorageDevice* dev, u32 type, u32 spc, u32 sectorsPerFat);
    bool IsUsableCluster(u64 cluster) const { return cluster >= 2 && cluster - 2 < clusterCount; }
    void MarkUsed(u64 cluster);
    bool IsUsed(u64 cluster) const;
};

enum { kFatBuildRunning = 0, kFatBuildCancelled = 2 };

// The quick build on a worker thread; null on failure or cancel. A memory failure on the worker
// is raised again here once the worker has ended.
CFileSystemNode* BuildFatTree(IDIRBuildCallback* callback, CFATSearchedPartitionInfo* partition,
                              IStorageDevice* device, FatBuildTask* task, int includeLive,
                              const WorkerWait& wait = {});
// The quick build of a volume (the device is the volume itself) with evidence flags for its kind
// and the FAT copies the scan options allow. includeLive 0 lists deleted files only.
CFileSystemNode* BuildFatTreeWithProgress(IDIRBuildCallback* callback, IStorageDevice* device, u32 fatType,
                                          int includeLive, const WorkerWait& wait = {});
void BuildFatQuickTreeWorker(FatBuildTask* task);

int IsUsableFatBootSector(IStorageDevice* device, const u8* sector, u64 partitionStart);

// The steps of the walk.
CFileSystemNode* CreateFatRootNode(FatTreeBuilder* builder, int index);
int ReadFatRootDirectory(FatTreeBuilder* builder, int includeLive);
int ReadFatDirectoryChain(FatTreeBuilder* builder, CFileNode* directory, u32 firstCluster, int checkDots,
                          int includeLive);
// Parses whole 32-byte entries of buffer. Returns length when done, -1 at a third entry that starts
// with '.', or the offset of an unfinished long-name run at the end of the buffer.
i64 ParseFatDirectoryBuffer(FatTreeBuilder* builder, const u8* buffer, u32 length, CFileNode* directory,
                            int stopAtBad, int includeLive);
// entries: long-name pieces, then the short entry; count is their number. Null for a file whose
// extension is not kept.
CFATFileProperties* CreateFatEntryProperties(const u8* entries, u32 count);
CFATFileProperties* MakeFatEntryProperties(const std::string& name, const u8* shortEntry);
int PickFatDirectory(const CFATFileProperties* candidate, const CFATFileProperties* existing);
std::unique_ptr<CFATDataRunList> BuildFatRunList(u32 firstCluster, FatTreeBuilder* builder, u64 size, int deleted);
std::unique_ptr<CFATDataRunList> BuildDeletedFatRuns(u32 firstCluster, FatTreeBuilder* builder, u64 size);
// Removes every directory below node that ends up without children, deepest first; the node
// itself stays.
void PruneEmptyFolders(CFileNode* node);
// Frees a tree with every node's properties: the builders' name for FreeFileTree (a FAT tree
// never shares properties), kept for the FAT code. Code that owns a tree holds a FileTree.
void FreeNodeTree(CFileNode* root);
// The same, and every node the directory map still holds that is not in the tree.
void FreeBuilderTree(FatTreeBuilder* builder, CFileNode* root);

// The longest long name gathered, in long-name pieces of 13 UTF-16 units (255 characters need 20).
constexpr u32 kFatMaxLongNamePieces = 20;
