/*
 * Turns the packed mapping pairs of non-resident NTFS attributes into lists of runs (VCN, LCN,
 * length) and answers questions from them: cluster translation both ways, the sector of an MFT
 * record, and the likely cluster size. Raw pairs pass the validator before the decoder, which
 * numbers VCNs from 0; an extent's first VCN is added afterwards. A sparse run is kept with LCN
 * -1, so it counts as clusters but has no place on disk. The functions taking a whole buffer work
 * on a copy with the fix-ups removed, then call their counterparts for prepared records.
 */
#include "filesystems/ntfs/NtfsRunList.h"

#include <algorithm>

#include "filesystems/ntfs/NtfsFileRecord.h"
#include "state/RSData.h"

i64 NtfsRunList::VcnToLcn(i64 vcn) const {
    for (const NtfsRun& r : m_runs) {
        // Subtracting before comparing avoids overflow of vcn + length on damaged runs. A sparse
        // run gives -1, the same answer as a VCN outside the list.
        if (vcn >= r.vcn && vcn - r.vcn < r.length) return r.lcn < 0 ? -1 : r.lcn + (vcn - r.vcn);
    }
    return -1;
}

i64 NtfsRunList::LcnToVcn(i64 lcn) const {
    if (lcn < 0) return -1;
    for (const NtfsRun& r : m_runs) {
        if (r.lcn >= 0 && lcn >= r.lcn && lcn - r.lcn < r.length) return r.vcn + (lcn - r.lcn);
    }
    return -1;
}

i64 NtfsRunList::GetClusterCount() const {
    u64 total = 0;
    for (const NtfsRun& r : m_runs) total += static_cast<u64>(r.length);
    return static_cast<i64>(total);
}

// The sort is stable, so among runs with equal VCNs the first added still wins in VcnToLcn.
void NtfsRunList::SortByVcn() {
    std::stable_sort(m_runs.begin(), m_runs.end(),
                     [](const NtfsRun& a, const NtfsRun& b) { return a.vcn < b.vcn; });
}

// Decoding into a temporary list leaves this one untouched on failure. With firstVcn 100, decoded
// runs of 10 and 5 clusters are appended at VCN 100 and 110.
int NtfsRunList::AppendMappingPairs(const u8* pairs, u64 length, u64 firstVcn) {
    NtfsRunList decoded;
    if (!IsValidMappingPairs(pairs, length) || !DecodeNtfsMappingPairs(pairs, length, decoded)) return 0;
    for (NtfsRun r : decoded.m_runs) {
        r.vcn = static_cast<i64>(static_cast<u64>(r.vcn) + firstVcn);
        m_runs.push_back(r);
    }
    return 1;
}

void NtfsRunList::Save(IRSData* stream) const {
    RSWrite<u64>(stream, m_runs.size());
    for (const NtfsRun& r : m_runs) {
        RSWrite<i64>(stream, r.lcn);
        RSWrite<i64>(stream, r.length);
        RSWrite<i64>(stream, r.vcn);
    }
}

// Appends to the runs already held. Field order must match Save: LCN, length, VCN.
void NtfsRunList::Load(IRSData* stream) {
    const i64 count = RSRead<i64>(stream);
    // Runs are read one at a time: a damaged count ends in the stream's own short-section
    // failure, never in a huge allocation.
    for (i64 i = 0; i < count; ++i) {
        NtfsRun r;
        r.lcn = RSRead<i64>(stream);
        r.length = RSRead<i64>(stream);
        r.vcn = RSRead<i64>(stream);
        m_runs.push_back(r);
    }
}

// Demands a zero terminator inside the buffer and at most 4 bytes each for length and offset,
// which is stricter than the decoder. Pairs accepted here therefore cannot fail halfway through
// decoding.
int IsValidMappingPairs(const u8* pairs, u64 length) {
    u64 pos = 0;
    while (pos < length) {
        const u8 h = pairs[pos];
        if (h == 0) return 1;
        const u32 l = h & 0x0F, o = h >> 4;
        if (h >= 0x80 || o > 4 || l > 4) return 0;
        pos += 1 + l + o;
        if (pos >= length) return 0;
    }
    return 0;
}

// Each header's low nibble gives the byte count of the length, the high nibble that of the signed
// LCN delta. Bytes 21 08 00 10 11 04 F0 00 give 8 clusters at LCN 4096, then 4 clusters at VCN 8
// and LCN 4080. On failure the runs decoded so far stay in the list.
int DecodeNtfsMappingPairs(const u8* pairs, u64 length, NtfsRunList& list) {
    u64 pos = 0;
    i64 lcn = 0;
    u64 vcn = 0;
    while (pos < length) {
        const u8 h = pairs[pos];
        if (h == 0) return 1;
        const u32 l = h & 0x0F, o = h >> 4;
        if (l > 8 || o > 8 || pos + 1 + l + o > length) return 0;
        u64 len = 0;
        for (u32 i = 0; i < l; ++i) len |= static_cast<u64>(pairs[pos + 1 + i]) << (8 * i);
        NtfsRun run;
        run.vcn = static_cast<i64>(vcn);
        run.length = static_cast<i64>(len);
        if (o == 0) {
            // The running LCN is left alone, so the next delta still counts from the last run with
            // a location.
            run.lcn = -1;
        } else {
            u64 delta = 0;
            for (u32 i = 0; i < o; ++i) delta |= static_cast<u64>(pairs[pos + 1 + l + i]) << (8 * i);
            // Sign-extends a short delta: F0 becomes -16. The o < 8 test also prevents a shift by
            // 64 bits, which is undefined.
            if (o < 8 && (delta >> (8 * o - 1)) & 1) delta |= ~u64{0} << (8 * o);
            lcn = static_cast<i64>(static_cast<u64>(lcn) + delta);
            run.lcn = lcn;
        }
        list.Append(run);
        vcn += len;
        pos += 1 + l + o;
    }
    return 1;
}

// Sparse runs are included; 0 also stands for invalid pairs.
u64 SumRunLengths(const u8* pairs, u64 length) {
    NtfsRunList list;
    if (!IsValidMappingPairs(pairs, length) || !DecodeNtfsMappingPairs(pairs, length, list)) return 0;
    return static_cast<u64>(list.GetClusterCount());
}

int DecodeAttributeRuns(const u8* a, NtfsRunList& list) {
    u32 n = 0;
    const u8* pairs = MappingPairs(a, &n);
    if (!pairs || !IsValidMappingPairs(pairs, n)) return 0;
    return DecodeNtfsMappingPairs(pairs, n, list);
}

void CollectExtentRuns(const u8* a, u64* realSize, u64* firstVcn, NtfsRunList& list) {
    if (AttrNameLength(a) != 0 || !IsAttributeSane(a, AttrLength(a))) return;
    u32 n = 0;
    const u8* pairs = MappingPairs(a, &n);
    if (!pairs) return;
    *firstVcn = AttrFirstVcn(a);
    const size_t before = list.GetRunCount();
    list.AppendMappingPairs(pairs, n, *firstVcn);
    // The size is reported only if this extent added runs, while firstVcn is set even when
    // decoding fails.
    if (list.GetRunCount() > before) *realSize = AttrRealSize(a);
}

// Gathers the extents of the unnamed $DATA in one record, whose fix-ups must already be removed. A
// record without any returns 1 and adds nothing; a resident one returns 0. Runs added before a
// failure remain in the list.
int CollectDataRuns(const u8* record, u32 length, NtfsRunList& list, int checkLengths, u64* realSize) {
    for (int i = 0;; ++i) {
        const u8* a = FindAttribute(record, length, kNtfsAttrData, i);
        if (!a) break;
        if (AttrLength(a) == 0) return 0;
        if (AttrNameLength(a) != 0) continue;
        if (!AttrIsNonResident(a)) return 0;
        if (checkLengths && !(AttrFlags(a) & kNtfsAttrFlagCompressed)) {
            u32 n = 0;
            const u8* pairs = MappingPairs(a, &n);
            // The last VCN is inclusive: VCNs 0 to 15 must decode to 16 clusters.
            const u64 span = AttrLastVcn(a) - AttrFirstVcn(a) + 1;
            if (!pairs || SumRunLengths(pairs, n) != span) return 0;
        }
        // The all-ones start value keeps a skipped extent from passing for the one at VCN 0, whose
        // size is the one reported.
        u64 size = 0, firstVcn = ~u64{0};
        CollectExtentRuns(a, &size, &firstVcn, list);
        if (firstVcn == 0 && realSize) *realSize = size;
    }
    return 1;
}

int CollectDataRunsOfBuffer(const u8* buffer, u32 length, NtfsRunList& list, int checkLengths,
                            u64* realSize) {
    if (!CheckFileRecordHeader(buffer, length)) return 0;
    u8 copy[kNtfsMaxRecordSize];
    const u32 n = std::min(length, kNtfsMaxRecordSize);
    std::memcpy(copy, buffer, n);
    RemoveUpdateSequence(copy, n);
    return CollectDataRuns(copy, n, list, checkLengths, realSize);
}

// With 2 sectors per record and 8 per cluster, record 5 starts at $MFT sector 10, which is VCN 1
// plus 2 sectors. If that VCN lies at LCN 1001, the result is 8010 + volumeStart.
i64 MftRecordToSector(u64 position, u32 spc, u64 volumeStart, const NtfsRunList& mftRuns, u32 spr) {
    if (spc == 0) return -1;
    const u64 sectorInMft = position * spr;
    const i64 lcn = mftRuns.VcnToLcn(static_cast<i64>(sectorInMft / spc));
    if (lcn < 0) return -1;
    return static_cast<i64>(static_cast<u64>(lcn) * spc + sectorInMft % spc + volumeStart);
}

// Rounds up to a power of two because the last cluster is seldom full. With 512-byte sectors,
// 40000 bytes in 10 clusters give 4000 bytes each, hence 8 sectors. Results above 128 are rejected
// as 0, which also keeps p within a byte.
u8 EstimateSectorsPerClusterFromSize(u64 bytes, u64 clusters) {
    if (clusters == 0) return 0;
    const u64 perCluster = bytes / clusters;
    const u64 x = (perCluster + kSectorSize - 1) / kSectorSize;
    if (x == 0 || x > 128) return 0;
    u8 p = 1;
    while (p < x) p = static_cast<u8>(p << 1);
    return p;
}

int EstimateSectorsPerCluster(const u8* record, u32 length, u8* out) {
    NtfsRunList runs;
    u64 size = 0;
    *out = 0;
    // Length checking is on, since a run list that disagrees with its VCN range would distort the
    // quotient.
    if (!CollectDataRuns(record, length, runs, 1, &size)) return 0;
    *out = EstimateSectorsPerClusterFromSize(size, static_cast<u64>(runs.GetClusterCount()));
    return *out != 0;
}

int EstimateSectorsPerClusterOfBuffer(const u8* buffer, u32 length, u8* out) {
    *out = 0;
    if (!CheckFileRecordHeader(buffer, length)) return 0;
    u8 copy[kNtfsMaxRecordSize];
    const u32 n = std::min(length, kNtfsMaxRecordSize);
    std::memcpy(copy, buffer, n);
    RemoveUpdateSequence(copy, n);
    return EstimateSectorsPerCluster(copy, n, out);
}

u8 EstimateSectorsPerClusterFromAttribute(const u8* a) {
    if (!AttrIsNonResident(a)) return 0;
    const u64 size = AttrInitializedSize(a);
    if (size == 0) return 0;
    u32 n = 0;
    const u8* pairs = MappingPairs(a, &n);
    if (!pairs) return 0;
    return EstimateSectorsPerClusterFromSize(size, SumRunLengths(pairs, n));
}

int IsClusterOffset(u64 position, u64 cluster, u64 base, u32 clusterSize) {
    // Testing position against base first keeps the unsigned subtraction from wrapping. With base
    // 63 and cluster size 8, cluster 10 matches position 143 alone.
    if (clusterSize == 0 || position < base) return 0;
    const u64 d = position - base;
    return d % clusterSize == 0 && d / clusterSize == cluster;
}
