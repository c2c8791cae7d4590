// Where a file's data lies: an ordered list of runs (start, length). Starts are clusters of the
// volume for NTFS, FAT and EXT2 lists (EXT2: blocks) and sectors of the device for carved files.
//
// A tree never keeps run lists alive. Builders make a list, pack it at once into PackedDataRuns,
// the NTFS mapping-pairs encoding, and drop the list; readers rebuild a list when they read the
// file. One encoder and one decoder therefore serve every file system.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/Types.h"

class IRSData;

// One run; also its 16-byte saved form (start, then length, both signed 64-bit).
// A start of -1 is a hole (sparse run, nothing on disk) in NTFS, FAT and RAW lists; EXT2 lists
// mark a hole with start 0.
struct DataRun {
    i64 s64Start = 0;
    i64 s64Length = 0;

    friend bool operator==(const DataRun& a, const DataRun& b) {
        return a.s64Start == b.s64Start && a.s64Length == b.s64Length;
    }
};

constexpr i64 kHoleStart = -1;

enum DataRunListType : u32 {
    RUNLIST_FAT = 0,
    RUNLIST_NTFS_RESIDENT = 1,
    RUNLIST_NTFS_NONRESIDENT = 2,
    RUNLIST_RAW = 3,
    RUNLIST_EXT2 = 4,
};

class IDataRunList {
public:
    virtual ~IDataRunList() = default;
    virtual int IsResident() const { return 0; }
    // Byte offset of the resident data attribute inside its FILE record (resident list only).
    virtual u32 GetResidentAttributeOffset() const { return 0; }
    // u32 count, then 16 bytes per run; the resident list then adds its u32 attribute offset.
    virtual void Save(IRSData* stream) const;
    // Reads what Save wrote, appending runs as they come (no merging). Runs are read one at a time,
    // so a count larger than the stream ends in the stream's own short-read exception, never in a
    // huge allocation.
    virtual void Load(IRSData* stream);
    virtual u32 GetListType() const = 0;

    // The built-in cursor.
    const DataRun* GetFirstRun();
    const DataRun* GetNextRun();

    size_t GetRunCount() const { return m_runs.size(); }
    const DataRun& GetRun(size_t index) const { return m_runs[index]; }

    // Appends a copy with no merging (the rule of the non-resident NTFS and RAW lists; also what
    // Load and the decoder use).
    void AppendRun(const DataRun& run) { m_runs.push_back(run); }

protected:
    std::deque<DataRun> m_runs;
    size_t m_cursor = 0;
};

class CFATDataRunList : public IDataRunList {
public:
    u32 GetListType() const override { return RUNLIST_FAT; }
    // Merges into the last run when that run's start is not negative and it ends where the new one
    // starts; else appends a copy.
    void AppendFatRun(const DataRun& run);
};

class CResidentNTFSDataRunList : public IDataRunList {
public:
    int IsResident() const override { return 1; }
    u32 GetResidentAttributeOffset() const override { return m_wAttributeOffset; }
    void Save(IRSData* stream) const override;
    void Load(IRSData* stream) override;
    u32 GetListType() const override { return RUNLIST_NTFS_RESIDENT; }
    // Holds one run: setting it replaces any earlier one and stores the attribute offset.
    void SetResidentRun(const DataRun& run, u16 attributeOffset);

private:
    u16 m_wAttributeOffset = 0;
};

class CNoneResidentNTFSDataRunList : public IDataRunList {
public:
    u32 GetListType() const override { return RUNLIST_NTFS_NONRESIDENT; }
};

class CRAWDataRunList : public IDataRunList {
public:
    u32 GetListType() const override { return RUNLIST_RAW; }
    // Appends unchanged, runs of length 0 too.
    void AppendRawRun(const DataRun& run) { AppendRun(run); }
};

class CExt2DataRunList : public IDataRunList {
public:
    u32 GetListType() const override { return RUNLIST_EXT2; }
    // Merges like with like: data into data when the last run ends where the new one starts, a hole
    // (start 0) into a hole. Else appends.
    void AppendExt2Run(const DataRun& run);
};

// The packed form kept on each properties object: one heap block holding this header followed by
// m_dwByteCount bytes of mapping pairs. Each run is a header byte (high nibble: size o of the start
// delta, low nibble: size l of the length), l bytes of length (little-endian, unsigned), o bytes of
// delta (little-endian, two's complement) from the start of the previous run that was not a hole;
// a hole has o = 0. A header byte 0 ends the string.
struct PackedDataRuns {
    u16 m_wAttributeOffset = 0;  // resident data attribute offset; 0 for every non-resident list
    u32 m_dwByteCount = 0;       // bytes held after the header

    const u8* Bytes() const { return reinterpret_cast<const u8*>(this + 1); }
    u8* Bytes() { return reinterpret_cast<u8*>(this + 1); }

    // A new block holding a copy of count bytes.
    static PackedDataRuns* Make(u16 attributeOffset, const u8* bytes, u32 count);
    static void Free(PackedDataRuns* runs);
};

struct PackedDataRunsDeleter {
    void operator()(PackedDataRuns* runs) const { PackedDataRuns::Free(runs); }
};
using PackedDataRunsPtr = std::unique_ptr<PackedDataRuns, PackedDataRunsDeleter>;

// Null for a null list or a list without runs; for a resident list the offset is copied.
PackedDataRuns* CreatePackedDataRuns(const IDataRunList* list);

// The mapping pairs of a list, with the terminating 0; empty for a list without runs.
std::vector<u8> PackDataRuns(const IDataRunList& list);

// Byte length including the terminating 0, found by walking the headers; never more than the bytes
// held (a string without its 0 answers its whole length). 0 when there is no string.
u32 GetPackedRunsLength(const PackedDataRuns* runs);

// Saved form: u32 GetPackedRunsLength, the bytes, u16 attribute offset. A null object is saved as
// length 0 and offset 0.
void SavePackedDataRuns(IRSData* stream, const PackedDataRuns* runs);

// Reads what SavePackedDataRuns wrote; a length of 0 gives null, as it was saved from no runs.
// When the stream fails inside, the partial object is freed, the failure is not passed on and the
// result is null (the file then has no runs). The byte count is never trusted for an allocation:
// bytes are read in bounded pieces.
PackedDataRuns* ReadPackedDataRuns(IRSData* stream);

// Decodes mapping pairs into list, appending (start, length) runs and (-1, length) for holes.
// Decoding stops at a header byte 0 or at the end of the bytes. It stops early and answers false at
// a malformed run: a length or delta size over 8, a length size of 0, a run that crosses the end
// of the bytes, a length that does not fit a signed 64-bit value, or a start that would be
// negative or overflow. The runs decoded before it stay in the list.
bool UnpackDataRuns(IDataRunList* list, const u8* bytes, i64 count);

// The rebuild used by the properties: null without a string or when the string is malformed;
// attribute offset 0 gives a non-resident list of every run; otherwise a resident list holding the
// first run and the offset (null when there is no run).
std::unique_ptr<IDataRunList> CreateDataRunListFromPacked(const PackedDataRuns* runs);

// The map of used clusters that a tree builder hands to the carved-file tree.
class IIsClusterUsed {
public:
    virtual ~IIsClusterUsed() = default;
    virtual int IsClusterUsed(u64 sector) const = 0;
};

class CClusterUseBitMap : public IIsClusterUsed {
public:
    CClusterUseBitMap(u64 dataStartSector, u32 sectorsPerCluster, u64 clusterCount);

    // 1 before the data start, at or past the last cluster, when the cluster's bit is set, and
    // whenever sectors per cluster is 0 (nothing can be placed); else 0.
    int IsClusterUsed(u64 sector) const override;

    // Cluster numbers count from the data start; out-of-range clusters are ignored.
    void SetClusterUsed(u64 cluster);
    void SetClusterRangeUsed(u64 firstCluster, u64 count);
    bool IsClusterBitSet(u64 cluster) const;

    u64 m_u64DataStartSector;
    u32 m_dwSectorsPerCluster;
    u64 m_u64ClusterCount;

private:
    std::vector<u64> m_bits;
};
