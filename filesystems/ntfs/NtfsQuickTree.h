// The quick NTFS build: reads the master file table from start to end, turns every FILE record
// into a record entry with properties, links the entries breadth-first from the root directory
// (record 5) by their parent references and gathers the records whose parent never turns up under
// a "LostFiles%d" folder. Deleted records are linked like live ones and only marked deleted.
//
// The steps are shared with the builder of a found partition and the NTFS searcher.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ntfs/NtfsFileRecordSet.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "platform/Types.h"
#include "platform/WorkerEntry.h"
#include "filesystems/SearchedPartitionInfo.h"

class IStorageDevice;
class CNTFSDBR;

// One accepted FILE record.
struct NtfsRecordInfo {
    u32 dwDirectory = 0;          // the record's flags & 0x02
    u64 u64RecordSector = 0;      // device sector of the record's first sector
    i64 s64ParentRef = -1;        // 48-bit parent record number; -1 unknown
    CNTFSFileProperties* pProperties = nullptr;  // owned here until a node takes it
    i64 s64MftRecordNumber = -1;  // -1: derive it from the record sector through the $MFT runs
};

// The $MFT file itself.
struct MftFileInfo {
    i64 s64Record0Sector = -1;  // -1 when unknown
    NtfsRunList runs;           // its unnamed $DATA
    u8 bSectorsPerRecord = 2;
    u8 bEstimatedSectorsPerCluster = 0;  // 0 when unknown

    i64 GetFirstLcn() const { return runs.VcnToLcn(0); }
};

// One build's records: the $MFT, the entries (stable addresses: nodes point at them while the tree
// is linked) and a placeholder root under which the tree is assembled.
struct NtfsRecordTable {
    NtfsRecordTable();
    ~NtfsRecordTable();  // deletes the placeholder and every entry's properties not taken by a node
    NtfsRecordTable(const NtfsRecordTable&) = delete;
    NtfsRecordTable& operator=(const NtfsRecordTable&) = delete;

    MftFileInfo mft;
    std::deque<NtfsRecordInfo> entries;
    CFileNode* placeholder = nullptr;
    int lostFilesCounter = 0;  // "LostFiles%d" starts again at 1 in every build
};

using NtfsParentMap = std::multimap<i64, NtfsRecordInfo*>;

// The block handed to the worker.
struct NtfsBuildParams {
    CSearchedNTFSPartitionInfo partition;  // geometry: data-area start, total sectors, cluster size
    IStorageDevice* device = nullptr;
    IDIRBuildCallback* callback = nullptr;
    CFileSystemNode* result = nullptr;
    NtfsRecordTable* table = nullptr;  // only while the worker runs
};

// Type 7 at first, confidence 1, volume start 0, total sectors = the device's count - 1, one
// sector per cluster until the boot sector is read.
void InitNtfsBuildParams(NtfsBuildParams* params, IStorageDevice* device);

// Reads the boot sector at sector 0 of the device; null at once without a valid NTFS boot sector
// or when no thread can be started. Else runs the build on one worker thread and returns its tree
// once the worker has ended (null when it was cancelled or found nothing); wait runs meanwhile.
// An exception of the worker (a memory problem) is raised again here.
CFileSystemNode* BuildNtfsTree(NtfsBuildParams* params, IStorageDevice* device, IDIRBuildCallback* callback,
                               const WorkerWait& wait = {});
void BuildNtfsTreeThread(NtfsBuildParams* params);
CFileSystemNode* BuildNtfsTreeWorker(IStorageDevice* device, IDIRBuildCallback* callback, NtfsBuildParams* params,
                                     CSearchedPartitionInfo* partition);

// Steps.
bool ReadNtfsBootSector(IStorageDevice* device, u64 sector, CNTFSDBR* dbr);
int LocateMft(IStorageDevice* device, const CNTFSDBR& dbr, u64 volumeStart, MftFileInfo* info);
int ReadMftRecord0(IStorageDevice* device, u64 sector, u32 sectorsPerRecord, MftFileInfo* info, u64 volumeStart,
                   u32 sectorsPerCluster);
int FillMftFileInfo(const u8* buffer, u32 length, u64 sector, MftFileInfo* info);
std::unique_ptr<MftFileInfo> LoadMftFileInfo(const u8* buffer, u32 length, u64 sector);
void ResolveMftExtensionRuns(IStorageDevice* device, ExtensionRecordList& refs, u32 sectorsPerCluster,
                             u64 volumeStart, NtfsRunList& runs, u32 sectorsPerRecord);
int ReadMftLabel(IStorageDevice* device, i64 record0Sector, char* buffer);
// Reads the $MFT runs in 128-sector batches and parses every record. 0 when cancelled.
int ReadMftRecords(IStorageDevice* device, const NtfsRunList& mftRuns, NtfsRecordTable* table, u32 sectorsPerRecord,
                   u32 sectorsPerCluster, u64 volumeStart, IDIRBuildCallback* callback);
void ParseMftRecordBatch(NtfsRecordTable* table, u8* batch, u32 sectorCount, u32 sectorsPerRecord, u64 position,
                         u32 sectorsPerCluster, u64 volumeStart, const NtfsRunList& mftRuns, IStorageDevice* device,
                         const u64* sectorTable);
// Directory flag, record number (longer header), parent (second, else first $FILE_NAME parent
// when 5 or more, else -1) and sector of a record whose fix-ups are removed.
void FillRecordInfo(const u8* record, u32 length, NtfsRecordInfo* info, u64 sector);
// Properties of a photo/media file or a directory; null for anything else. *parentOut receives
// the parent reference the names give.
CNTFSFileProperties* CreateNtfsProperties(CNTFSFileRecordSet& set, u64 sector, i64* parentOut);
void FixNegativeSize(CNTFSFileProperties* properties, u32 sectorsPerCluster);
i64 SectorToMftRecordNumber(u32 sectorsPerCluster, u64 sector, const MftFileInfo& mft, u64 volumeStart);

CFileNode* BuildNtfsDirectoryTree(NtfsParentMap& map, IDIRBuildCallback* callback, NtfsRecordTable* table,
                                  CSearchedPartitionInfo* partition);
void FillParentMap(NtfsParentMap& map, NtfsRecordTable* table);
// 0 when cancelled.
int LinkNtfsChildren(NtfsParentMap& map, CFileNode* start, i64 key, const MftFileInfo& mft, u64 volumeStart,
                     u32 sectorsPerCluster, IDIRBuildCallback* callback);
// The folder "LostFiles%d" (counter + 1) holding what no directory adopts, or null.
CFileNode* AdoptNtfsOrphans(NtfsParentMap& map, IDIRBuildCallback* callback, const MftFileInfo& mft,
                            u64 volumeStart, u32 sectorsPerCluster, int* lostFilesCounter);
CFileSystemNode* CreateNtfsRootNode(const char* label, u64 volumeStart, u32 sectorsPerCluster, int index);
void MoveChildren(CFileNode* from, CFileNode* to);
// Frees a tree by its root's descriptor: the NTFS builders' name for FreeFileTree, kept for the
// NTFS code. Code that owns a tree holds a FileTree.
void DeleteTreeByDescriptor(CFileNode* root);
