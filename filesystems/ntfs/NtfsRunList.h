// NTFS mapping pairs and the run list of a non-resident attribute, with the helpers that turn
// $DATA attributes into runs, map $MFT positions to sectors and estimate the cluster size.
#pragma once

#include <vector>

#include "platform/Types.h"

class IRSData;

struct NtfsRun {
    i64 lcn = -1;  // -1: sparse (no clusters on disk)
    i64 vcn = 0;
    i64 length = 0;  // clusters
};

class NtfsRunList {
public:
    using const_iterator = std::vector<NtfsRun>::const_iterator;

    bool IsEmpty() const { return m_runs.empty(); }
    size_t GetRunCount() const { return m_runs.size(); }
    void Append(const NtfsRun& run) { m_runs.push_back(run); }
    void Clear() { m_runs.clear(); }
    // -1 when no run covers the VCN, or the run covering it is sparse.
    i64 VcnToLcn(i64 vcn) const;
    // -1 when no run holds the LCN.
    i64 LcnToVcn(i64 lcn) const;
    bool ContainsLcn(i64 lcn) const { return LcnToVcn(lcn) >= 0; }
    i64 GetClusterCount() const;
    const_iterator Begin() const { return m_runs.begin(); }
    const_iterator End() const { return m_runs.end(); }
    const_iterator begin() const { return m_runs.begin(); }
    const_iterator end() const { return m_runs.end(); }
    void CopyTo(NtfsRunList& other) const { other.m_runs.insert(other.m_runs.end(), Begin(), End()); }
    void SortByVcn();
    // Decodes validated pairs and appends the runs with firstVcn added to each VCN; 0 when the
    // pairs do not validate (nothing is appended then).
    int AppendMappingPairs(const u8* pairs, u64 length, u64 firstVcn);
    // Stream form: u64 run count, then per run u64 LCN, u64 length, u64 VCN.
    void Save(IRSData* stream) const;
    void Load(IRSData* stream);

private:
    std::vector<NtfsRun> m_runs;
};

// Mapping pairs: a header byte h per run (0 ends the list), then L = h & 15 bytes of length and
// O = h >> 4 bytes of signed LCN delta; O = 0 marks a sparse run.
int IsValidMappingPairs(const u8* pairs, u64 length);
// Decodes pairs (VCNs from 0) into list; 0 when a run does not fit in length.
int DecodeNtfsMappingPairs(const u8* pairs, u64 length, NtfsRunList& list);
// Total of the length fields of valid pairs (0 when they do not validate).
u64 SumRunLengths(const u8* pairs, u64 length);

// Attribute-level helpers. An attribute passed here lies inside its record.
int DecodeAttributeRuns(const u8* attribute, NtfsRunList& list);
void CollectExtentRuns(const u8* attribute, u64* realSize, u64* firstVcn, NtfsRunList& list);
// Every unnamed non-resident $DATA extent of the record, in order. 0 on a zero-length or resident
// $DATA, or (with checkLengths) an uncompressed extent whose runs do not cover its VCN range.
int CollectDataRuns(const u8* record, u32 length, NtfsRunList& list, int checkLengths, u64* realSize);
// The same on a record buffer as read from disk (fix-ups removed on a private copy).
int CollectDataRunsOfBuffer(const u8* buffer, u32 length, NtfsRunList& list, int checkLengths,
                            u64* realSize);

// Sector of the MFT record at position (in records) through the $MFT runs, or -1.
i64 MftRecordToSector(u64 position, u32 sectorsPerCluster, u64 volumeStart, const NtfsRunList& mftRuns,
                      u32 sectorsPerRecord);

// Cluster size from a byte size over a cluster count, as a power of two of sectors (0: unknown).
u8 EstimateSectorsPerClusterFromSize(u64 bytes, u64 clusters);
int EstimateSectorsPerCluster(const u8* record, u32 length, u8* out);
int EstimateSectorsPerClusterOfBuffer(const u8* buffer, u32 length, u8* out);
u8 EstimateSectorsPerClusterFromAttribute(const u8* attribute);

// position - base is a multiple of the cluster size and equals cluster * cluster size.
int IsClusterOffset(u64 position, u64 cluster, u64 base, u32 clusterSize);
