/*
 * Collects file runs in lists, packs them into the NTFS mapping-pairs string, unpacks them again,
 * and keeps a bit map of used clusters. A builder appends runs under its list's merge rule and
 * CreatePackedDataRuns encodes them; the string can pass through a stream, and
 * CreateDataRunListFromPacked decodes it. Encoder and decoder must change together: both measure a
 * start from the last run that was not a hole. A list has one cursor, so two cursor walks over it
 * at once disturb each other; GetRun does not use it. The bit map stands apart: it is filled by
 * cluster number and can be asked by sector.
 */
#include "filesystems/DataRuns.h"

#include <algorithm>
#include <new>

#include "state/RSData.h"

// ---- lists ----

const DataRun* IDataRunList::GetFirstRun() {
    m_cursor = 0;
    return m_runs.empty() ? nullptr : &m_runs[0];
}

const DataRun* IDataRunList::GetNextRun() {
    // At the end the cursor stays at the run count, so further calls keep answering null.
    if (m_cursor >= m_runs.size()) return nullptr;
    ++m_cursor;
    return m_cursor < m_runs.size() ? &m_runs[m_cursor] : nullptr;
}

void IDataRunList::Save(IRSData* stream) const {
    RSWrite<u32>(stream, static_cast<u32>(m_runs.size()));
    for (const DataRun& run : m_runs) {
        RSWrite<i64>(stream, run.s64Start);
        RSWrite<i64>(stream, run.s64Length);
    }
}

void IDataRunList::Load(IRSData* stream) {
    u32 count = RSRead<u32>(stream);
    // One run at a time: a hostile count runs into the end of the stream, not into an allocation.
    for (u32 i = 0; i < count; ++i) {
        DataRun run;
        run.s64Start = RSRead<i64>(stream);
        run.s64Length = RSRead<i64>(stream);
        m_runs.push_back(run);
    }
}

void CFATDataRunList::AppendFatRun(const DataRun& run) {
    if (!m_runs.empty()) {
        DataRun& last = m_runs.back();
        // The sum is unsigned to avoid signed overflow. Runs 10 + 4 and 14 + 6 become 10 + 10.
        // Without the sign test a hole (-1) of length 6 would end at 5 and swallow a data run
        // starting there.
        if (last.s64Start >= 0 && static_cast<u64>(last.s64Start) + static_cast<u64>(last.s64Length) ==
                                      static_cast<u64>(run.s64Start)) {
            last.s64Length += run.s64Length;
            return;
        }
    }
    m_runs.push_back(run);
}

void CResidentNTFSDataRunList::Save(IRSData* stream) const {
    IDataRunList::Save(stream);
    // The 16-bit offset is stored in 32 bits, so Load must read 32 to stay in step with the
    // stream.
    RSWrite<u32>(stream, m_wAttributeOffset);
}

void CResidentNTFSDataRunList::Load(IRSData* stream) {
    IDataRunList::Load(stream);
    m_wAttributeOffset = static_cast<u16>(RSRead<u32>(stream));
}

void CResidentNTFSDataRunList::SetResidentRun(const DataRun& run, u16 attributeOffset) {
    m_runs.clear();
    m_runs.push_back(run);
    m_cursor = 0;
    m_wAttributeOffset = attributeOffset;
}

void CExt2DataRunList::AppendExt2Run(const DataRun& run) {
    if (!m_runs.empty()) {
        DataRun& last = m_runs.back();
        bool lastHole = last.s64Start == 0;
        bool newHole = run.s64Start == 0;
        // Like with like only: a hole followed by data that happens to start at the hole's length
        // is not one run.
        if (lastHole && newHole) {
            last.s64Length += run.s64Length;
            return;
        }
        if (!lastHole && !newHole &&
            static_cast<u64>(last.s64Start) + static_cast<u64>(last.s64Length) == static_cast<u64>(run.s64Start)) {
            last.s64Length += run.s64Length;
            return;
        }
    }
    m_runs.push_back(run);
}

// ---- the packed form ----

PackedDataRuns* PackedDataRuns::Make(u16 attributeOffset, const u8* bytes, u32 count) {
    // Header and bytes share one raw block, and Bytes() points right behind the header. Release it
    // through Free, which pairs the destructor call with the raw operator delete.
    void* block = ::operator new(sizeof(PackedDataRuns) + count);
    PackedDataRuns* runs = new (block) PackedDataRuns;
    runs->m_wAttributeOffset = attributeOffset;
    runs->m_dwByteCount = count;
    if (count != 0) std::memcpy(runs->Bytes(), bytes, count);
    return runs;
}

void PackedDataRuns::Free(PackedDataRuns* runs) {
    if (runs == nullptr) return;
    runs->~PackedDataRuns();
    ::operator delete(static_cast<void*>(runs));
}

namespace {

// Smallest byte count 1..8 that holds v as a two's-complement value.
u32 SignedByteCount(i64 v) {
    for (u32 n = 1; n < 8; ++n) {
        // n bytes hold -2^(8n-1) up to 2^(8n-1) - 1: 127 fits in one byte, 128 needs two. The loop
        // ends at 7 because the limit for 8 bytes does not fit an i64.
        i64 limit = i64{1} << (8 * n - 1);
        if (v >= -limit && v < limit) return n;
    }
    return 8;
}

void EmitLE(std::vector<u8>& out, u64 v, u32 n) {
    for (u32 i = 0; i < n; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

}  // namespace

std::vector<u8> PackDataRuns(const IDataRunList& list) {
    std::vector<u8> out;
    size_t count = list.GetRunCount();
    if (count == 0) return out;
    // Starting from 0 makes the first delta the absolute start.
    i64 previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const DataRun& run = list.GetRun(i);
        u32 o = 0;
        u64 delta = 0;
        // Only -1 is packed as a hole. An EXT2 hole has start 0 and is packed like data, so it
        // comes back as start 0: starts 100, 0, 200 give the deltas 100, -100, 200.
        if (run.s64Start != kHoleStart) {
            // Wrapping subtraction: the decoder adds it back the same way.
            delta = static_cast<u64>(run.s64Start) - static_cast<u64>(previous);
            o = SignedByteCount(static_cast<i64>(delta));
            previous = run.s64Start;
        }
        // The length is sized as a signed value, so 200 takes two bytes and its top bit stays
        // clear. The size is at least 1, which keeps a run's header from being mistaken for the
        // ending 0. Runs (100, 8), (hole, 4), (90, 200) give 11 08 64, 01 04, 12 C8 00 F6, then 00
        // in hex.
        u32 l = SignedByteCount(run.s64Length);
        out.push_back(static_cast<u8>((o << 4) | l));
        EmitLE(out, static_cast<u64>(run.s64Length), l);
        EmitLE(out, delta, o);
    }
    out.push_back(0);
    return out;
}

PackedDataRuns* CreatePackedDataRuns(const IDataRunList* list) {
    if (list == nullptr || list->GetRunCount() == 0) return nullptr;
    std::vector<u8> bytes = PackDataRuns(*list);
    return PackedDataRuns::Make(static_cast<u16>(list->GetResidentAttributeOffset()), bytes.data(),
                                static_cast<u32>(bytes.size()));
}

u32 GetPackedRunsLength(const PackedDataRuns* runs) {
    if (runs == nullptr) return 0;
    const u8* p = runs->Bytes();
    // 64-bit positions keep the steps, up to 31 bytes each, from wrapping near the top of the u32
    // range.
    u64 n = runs->m_dwByteCount;
    u64 pos = 0;
    while (pos < n) {
        u8 header = p[pos];
        // Bytes behind the ending 0 are not counted, so saving drops them.
        if (header == 0) return static_cast<u32>(pos + 1);
        pos += 1 + (header & 0x0F) + (header >> 4);
    }
    return static_cast<u32>(n);
}

void SavePackedDataRuns(IRSData* stream, const PackedDataRuns* runs) {
    u32 n = GetPackedRunsLength(runs);
    RSWrite<u32>(stream, n);
    if (n != 0) stream->Write(runs->Bytes(), n);
    // The offset is written even for a null object, so the saved form has the same three parts in
    // each case.
    RSWrite<u16>(stream, runs ? runs->m_wAttributeOffset : u16{0});
}

PackedDataRuns* ReadPackedDataRuns(IRSData* stream) {
    try {
        u32 n = RSRead<u32>(stream);
        // The usual run string is a few bytes: read it on the stack, without a heap buffer per
        // file of a restored tree.
        if (n <= 64) {
            u8 small[64];
            if (n != 0) stream->Read(small, n);
            const u16 offset = RSRead<u16>(stream);
            // Return only after the offset has been read; leaving it in the stream would shift
            // whatever is read next.
            if (n == 0) return nullptr;  // saved from properties without runs
            return PackedDataRuns::Make(offset, small, n);
        }
        // Read in bounded pieces so a hostile length costs no more memory than the stream holds.
        std::vector<u8> bytes;
        constexpr u32 kPiece = 4096;
        u32 done = 0;
        while (done < n) {
            // A length of 10000 is read as 4096, 4096 and 1808 bytes, and the buffer grows only
            // after the previous piece has arrived.
            u32 piece = std::min(kPiece, n - done);
            bytes.resize(done + piece);
            stream->Read(bytes.data() + done, piece);
            done += piece;
        }
        u16 offset = RSRead<u16>(stream);
        if (n == 0) return nullptr;  // saved from properties without runs
        return PackedDataRuns::Make(offset, bytes.data(), n);
    } catch (const IRSException&) {
        return nullptr;
    }
}

bool UnpackDataRuns(IDataRunList* list, const u8* bytes, i64 count) {
    // No input counts as success and leaves the list as it was.
    if (list == nullptr || bytes == nullptr || count <= 0) return true;
    i64 previous = 0;
    i64 pos = 0;
    while (pos < count) {
        u8 header = bytes[pos];
        if (header == 0) return true;
        u32 l = header & 0x0F;
        u32 o = header >> 4;
        if (l == 0 || l > 8 || o > 8) return false;
        // Checked before the run's bytes are touched. Comparing with the bytes left means pos is
        // not advanced past the end.
        if (static_cast<i64>(1 + l + o) > count - pos) return false;
        const u8* p = bytes + pos + 1;
        u64 length = 0;
        for (u32 i = 0; i < l; ++i) length |= static_cast<u64>(p[i]) << (8 * i);
        if (length > static_cast<u64>(INT64_MAX)) return false;
        if (o == 0) {
            // A hole leaves previous alone, so the next delta still counts from the data run
            // before it, as in PackDataRuns.
            list->AppendRun(DataRun{kHoleStart, static_cast<i64>(length)});
        } else {
            u64 raw = 0;
            for (u32 i = 0; i < o; ++i) raw |= static_cast<u64>(p[l + i]) << (8 * i);
            // Fills the upper bytes when the top stored bit is set: the one byte F6 becomes -10,
            // so a previous start of 100 leads to 90. Eight bytes need no filling, and a shift by
            // 64 would be undefined.
            if (o < 8 && (raw >> (8 * o - 1)) & 1) raw |= ~u64{0} << (8 * o);  // sign-extend
            i64 start;
            // Refusing negative starts also keeps a damaged delta from producing -1, which would
            // read as a hole.
            if (__builtin_add_overflow(previous, static_cast<i64>(raw), &start) || start < 0) return false;
            list->AppendRun(DataRun{start, static_cast<i64>(length)});
            previous = start;
        }
        pos += 1 + l + o;
    }
    return true;
}

std::unique_ptr<IDataRunList> CreateDataRunListFromPacked(const PackedDataRuns* runs) {
    if (runs == nullptr) return nullptr;
    auto decoded = std::make_unique<CNoneResidentNTFSDataRunList>();
    // Decoding goes into a list of its own, so runs read before a malformed one are dropped with
    // it.
    if (!UnpackDataRuns(decoded.get(), runs->Bytes(), runs->m_dwByteCount)) return nullptr;
    if (runs->m_wAttributeOffset == 0) return decoded;
    if (decoded->GetRunCount() == 0) return nullptr;
    auto resident = std::make_unique<CResidentNTFSDataRunList>();
    // The decoder yields only plain runs; the stored offset is what marks the data as resident.
    resident->SetResidentRun(decoded->GetRun(0), runs->m_wAttributeOffset);
    return resident;
}

// ---- used-cluster map ----

CClusterUseBitMap::CClusterUseBitMap(u64 dataStartSector, u32 sectorsPerCluster, u64 clusterCount)
    : m_u64DataStartSector(dataStartSector),
      m_dwSectorsPerCluster(sectorsPerCluster),
      m_u64ClusterCount(clusterCount),
      m_bits(clusterCount / 64 + 1, 0) {}

int CClusterUseBitMap::IsClusterUsed(u64 sector) const {
    if (m_dwSectorsPerCluster == 0) return 1;
    if (sector < m_u64DataStartSector) return 1;
    // With data start 100 and 8 sectors per cluster, sector 117 gives 17 / 8 = cluster 2. Sectors
    // outside the clusters answer 1, so they are not taken for free space.
    u64 cluster = (sector - m_u64DataStartSector) / m_dwSectorsPerCluster;
    if (cluster >= m_u64ClusterCount) return 1;
    return IsClusterBitSet(cluster) ? 1 : 0;
}

void CClusterUseBitMap::SetClusterUsed(u64 cluster) {
    if (cluster >= m_u64ClusterCount) return;
    m_bits[cluster / 64] |= u64{1} << (cluster % 64);
}

void CClusterUseBitMap::SetClusterRangeUsed(u64 firstCluster, u64 count) {
    if (firstCluster >= m_u64ClusterCount) return;
    // Comparing count with the room left avoids a sum that could wrap.
    u64 end = count > m_u64ClusterCount - firstCluster ? m_u64ClusterCount : firstCluster + count;
    for (u64 c = firstCluster; c < end; ++c) {
        // At a word boundary with 64 clusters or more to go, a whole word is set, and 63 plus the
        // loop's own step moves to the next. Clusters 60 to 199 are set as 60-63 singly, two full
        // words for 64-191, then 192-199 singly.
        if (c % 64 == 0 && end - c >= 64) {
            m_bits[c / 64] = ~u64{0};
            c += 63;
        } else {
            m_bits[c / 64] |= u64{1} << (c % 64);
        }
    }
}

bool CClusterUseBitMap::IsClusterBitSet(u64 cluster) const {
    // Out of range is false here, whereas IsClusterUsed answers 1 for such a place.
    if (cluster >= m_u64ClusterCount) return false;
    return (m_bits[cluster / 64] >> (cluster % 64)) & 1;
}
