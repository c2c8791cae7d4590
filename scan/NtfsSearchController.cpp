/*
 * Collects evidence of NTFS volumes while a device is read in steps and turns it into scored
 * candidates. Search loads a step behind a few sectors of the one before, and AnalyzeSector sends
 * each sector to the analysers for boot sectors, FILE records, index buffers and restart pages.
 * These derive a volume start and cluster size, the key under which m_candidates holds and merges
 * proposals. Steps should come in ascending order, since run lists and the $MFT sequence build on
 * it. EndSearch completes the evidence, scores and thins out the candidates; the $MFT list and
 * record runs remain for SaveState and BuildTree.
 */
#include "scan/NtfsSearchController.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>

#include "filesystems/ScanOptions.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsIndex.h"
#include "filesystems/ntfs/NtfsTables.h"
#include "platform/Log.h"
#include "scan/NtfsPartitionTree.h"
#include "state/RSData.h"
#include "storage/StorageDevice.h"

namespace {

// Sectors of the step before kept in front of each step: a FILE record, an INDX buffer or a log
// page that starts in them is completed from the new step.
constexpr u64 kCarrySectors = 15;
// How far a sector's analysis looks ahead: at most 16 sectors.
constexpr u64 kLookAheadSectors = 16;
constexpr u32 kRecordBytes = 1024;
constexpr u32 kIndxBytes = 4096;
constexpr u32 kPageSectors = 8;
// The sectors per cluster tried one after another when an $MFT record gives no estimate of its
// own.
constexpr u32 kClusterSizes[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr u64 kNone = ~0ULL;

constexpr u32 kFlagMftEvidence = NTFS_EVIDENCE_SINGLE_MFT;

// start = S - L x k in checked signed 64-bit arithmetic; false when it overflows or is negative.
bool StartFrom(u64 sector, i64 lcn, u64 k, i64* start) {
    // Both values must fit a signed 64-bit number before the casts. Sector 6293504 with LCN 786432
    // and 8 sectors per cluster goes back 6291456 sectors and gives start 2048.
    if (sector > static_cast<u64>(INT64_MAX) || k > static_cast<u64>(INT64_MAX)) return false;
    i64 back = 0;
    if (__builtin_mul_overflow(lcn, static_cast<i64>(k), &back)) return false;
    if (__builtin_sub_overflow(static_cast<i64>(sector), back, start)) return false;
    return *start >= 0;
}

// Writes the timing line of an analysis that took more than 30 ms.
class TimedAnalysis {
public:
    TimedAnalysis(const char* name, u64 sector)
        : m_name(name), m_sector(sector), m_start(std::chrono::steady_clock::now()) {}
    ~TimedAnalysis() {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
        if (ms > 30)
            OutputDebugText("%s curSector %" PRId64 " dwElapsedTime %u \n", m_name, static_cast<i64>(m_sector),
                            static_cast<unsigned>(ms));
    }
    TimedAnalysis(const TimedAnalysis&) = delete;
    TimedAnalysis& operator=(const TimedAnalysis&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the callers pass
    // string literals.
    const char* m_name;
    u64 m_sector;
    std::chrono::steady_clock::time_point m_start;
};

// A restart page of the $LogFile: "RSTR", the UTF-16 text "NTFS" at 144, and the update sequence
// number (at 30) at the end of each of its eight sectors.
bool IsRestartPage(const u8* p, u32 bytes) {
    // The size test comes first, because the loop below reads to the end of the eighth sector.
    if (bytes < kPageSectors * kSectorSize || std::memcmp(p, "RSTR", 4) != 0) return false;
    static const u8 kNtfsText[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
    if (std::memcmp(p + 144, kNtfsText, sizeof kNtfsText) != 0) return false;
    // The page is still as read from disk, with the sequence number in the last two bytes of each
    // sector. A page of which a sector was overwritten therefore fails.
    const u16 usn = LoadLE16(p + 30);
    for (u32 i = 0; i < kPageSectors; ++i)
        if (LoadLE16(p + i * kSectorSize + 510) != usn) return false;
    return true;
}

// The unnamed non-resident $DATA whose first VCN is 0, decoded; false without one.
bool FirstDataRuns(const u8* record, u32 length, NtfsRunList& runs, u64* realSize) {
    // Goes through the $DATA attributes until FindAttribute finds no more. Named streams, resident
    // data and later pieces of a split attribute are passed over; the first match decides, even
    // when its runs do not decode.
    for (int i = 0;; ++i) {
        const u8* a = FindAttribute(record, length, kNtfsAttrData, i);
        if (!a) return false;
        if (AttrNameLength(a) != 0 || !AttrIsNonResident(a) || AttrFirstVcn(a) != 0) continue;
        if (!DecodeAttributeRuns(a, runs)) return false;
        if (realSize) *realSize = AttrRealSize(a);
        return !runs.IsEmpty();
    }
}

// The sectors of the $UpCase image grouped by their second byte.
struct UpcaseSectorIndex {
    // The sector numbers for byte b are sectors[first[b]] up to, but not including,
    // sectors[first[b + 1]]. The extra 257th entry gives byte 255 its end.
    u32 first[257] = {};
    u8 sectors[256] = {};

    // A counting sort: count the sectors per byte, sum the counts into start positions, then place
    // each number. If byte 0 occurs once and byte 1 twice, first begins 0, 1, 3. Numbers run from
    // 0 to 255 and so fit a u8.
    UpcaseSectorIndex() {
        const u8* image = StandardUpcaseImage();
        u32 counts[256] = {};
        for (u32 n = 0; n < 256; ++n) ++counts[image[n * kSectorSize + 1]];
        for (u32 b = 0; b < 256; ++b) first[b + 1] = first[b] + counts[b];
        u32 next[256];
        std::copy(first, first + 256, next);
        for (u32 n = 0; n < 256; ++n) sectors[next[image[n * kSectorSize + 1]]++] = static_cast<u8>(n);
    }
};

const UpcaseSectorIndex& GetUpcaseSectorIndex() {
    // Built on the first call and then shared, so the image is sorted once per process.
    static const UpcaseSectorIndex index;
    return index;
}

// A record whose runs or cluster size cannot be read is still returned. Its cluster size of 0
// means unknown, and the restart-page code leaves such a record out.
SystemFileRecord MakeSystemFileRecord(u64 s, const u8* record, u32 length) {
    SystemFileRecord r;
    r.u64Sector = s;
    u64 size = 0;
    FirstDataRuns(record, length, r.runs, &size);
    u8 k = 0;
    EstimateSectorsPerCluster(record, length, &k);
    r.bSectorsPerCluster = k;
    return r;
}

}  // namespace

// Sectors 10, 11, 12 and 20 become the runs (10, 3) and (20, 1). Once the list is full, new runs
// are dropped, but the last one can still grow.
void SectorRunList::Add(u64 sector) {
    if (!m_runs.empty()) {
        auto& last = m_runs.back();
        if (sector >= last.first && sector < last.first + last.second) return;  // already counted
        if (last.first + last.second == sector) {
            ++last.second;
            return;
        }
        // Ignoring a sector that goes back keeps the runs sorted and apart, which the binary
        // search in CountInside depends on.
        if (sector < last.first) return;  // sectors come in ascending order
    }
    if (m_runs.size() >= kNtfsEvidenceListLimit) return;
    m_runs.emplace_back(sector, 1);
}

// Starts at the first run that ends after first and adds up the overlaps. With runs (10, 3) and
// (20, 1), asking for 10 sectors from 11 counts 11, 12 and 20, so the result is 3. The end
// saturates instead of wrapping.
u64 SectorRunList::CountInside(u64 first, u64 count) const {
    const u64 end = count > ~0ULL - first ? ~0ULL : first + count;
    auto it = std::lower_bound(m_runs.begin(), m_runs.end(), first,
                               [](const std::pair<u64, u64>& r, u64 s) { return r.first + r.second <= s; });
    u64 total = 0;
    for (; it != m_runs.end() && it->first < end; ++it) {
        const u64 lo = std::max(it->first, first);
        const u64 hi = std::min(it->first + it->second, end);
        if (hi > lo) total += hi - lo;
    }
    return total;
}

// Six kinds of evidence give 10 points each, a matched $MFT pair 30, and three content matches up
// to 10 each, so the score cannot pass 120. Folder and index evidence alone scores 0.
u64 ComputeNtfsConfidence(const CSearchedNTFSPartitionInfo& c) {
    const u32 f = c.GetEvidenceFlags();
    i64 points = 0;
    for (u32 bit : {NTFS_EVIDENCE_FIRST_BOOT, NTFS_EVIDENCE_LAST_BOOT, NTFS_EVIDENCE_SINGLE_MFT,
                    NTFS_EVIDENCE_MFT_MIRR, NTFS_EVIDENCE_FIRST_RSTR, NTFS_EVIDENCE_SECOND_RSTR})
        if (f & bit) points += 10;
    if (f & NTFS_EVIDENCE_MFT_PAIR) points += 30;
    // All ones ("not found") counts as -1 and gives nothing.
    auto term = [](u64 match, i64 limit) { return std::min<i64>(10, static_cast<i64>(match) / limit * 10); };
    points += std::max<i64>(0, term(c.m_u64UpcaseMatch, 256));
    points += std::max<i64>(0, term(c.m_u64LogFileMatch, 10000));
    points += std::max<i64>(0, term(c.m_u64AttrDefMatch, 5));
    return static_cast<u64>(points);
}

CNTFSSearchController::CNTFSSearchController() = default;

// Candidates still in the map belong to the controller; those handed out by GetSearchedPartitions
// have left it.
CNTFSSearchController::~CNTFSSearchController() {
    for (auto& [key, c] : m_candidates) delete c;
}

void CNTFSSearchController::SetDevice(IStorageDevice* device) {
    m_pDevice = device;
    m_u64DeviceSectors = device ? device->GetSectorCount() : 0;
}

// Resets what belongs to one pass over the device. The candidates, the $MFT list and the record
// runs are left alone, so entries loaded from a state survive the start of a search.
void CNTFSSearchController::BeginSearch() {
    m_buffer.assign(static_cast<size_t>(kCarrySectors + std::max<u32>(m_dwSectorsPerStep, 1)) * kSectorSize, 0);
    m_u64StepEnd = 0;
    m_u64KeptFileSector = m_u64KeptIndxSector = kNone;
    m_u64LogWalk = 0;
    m_pending = PendingMft();
    m_attrDefRecords.clear();
    m_upcaseRecords.clear();
    m_logFileRecords.clear();
    m_attrDefMatched = SectorRunList();
    m_upcaseMatched = SectorRunList();
    m_logMatched = SectorRunList();
    m_restartPages.clear();
    m_u64LastRestartPage = kNone;
    m_analysers = true;
}

// ---------------------------------------------------------------------------------------------
// Candidates.

CSearchedNTFSPartitionInfo* CNTFSSearchController::BuildNtfsCandidateFromBootSector(const u8* sector, i64 start,
                                                                                   u32 flag) const {
    CNTFSDBR dbr;
    if (start < 0 || !dbr.Load(sector)) return nullptr;
    const u64 n = DeviceSectors();
    if (static_cast<u64>(start) >= n) return nullptr;
    // The whole 64-bit count: a volume of 2 TiB or more keeps its size.
    const u64 size = std::min<u64>(dbr.GetTotalSectors(), n - static_cast<u64>(start));
    const u64 k = dbr.GetSectorsPerCluster();
    // A size of 7 sectors or less is refused, and so is a cluster size of 0, which would divide by
    // zero below.
    if (size <= 7 || k == 0) return nullptr;
    auto* c = new CSearchedNTFSPartitionInfo;
    c->m_dwFileSystemType = FS_NTFS;
    c->m_bClstSize = static_cast<u8>(k);
    c->m_u64DtAreaSect = static_cast<u64>(start);
    c->SetVolumeSerial(dbr.GetVolumeSerialNumber());
    // The size is cut to whole clusters: 1000007 sectors at 8 per cluster become 125000 clusters
    // and 1000000 sectors. The caller owns the returned object.
    c->m_u64TotalClusters = size / k;
    c->SetTotalSectors(k * c->m_u64TotalClusters);
    c->SetEvidenceFlags(flag);
    return c;
}

// Places a volume from any structure whose sector and cluster number are both known: FILE records,
// index buffers and restart pages all come through here. The result is null when the start would
// be negative, too close to the structure or past the device; otherwise the caller owns it.
CSearchedNTFSPartitionInfo* CNTFSSearchController::BuildPartitionInfoAccordingtoFileRecord(u64 sector, i64 lcn,
                                                                                          u32 k, u32 flag) const {
    i64 start = 0;
    if (k == 0 || !StartFrom(sector, lcn, k, &start)) return nullptr;
    // A volume starts at least 8 sectors before any structure it places by cluster number.
    if (sector < 8 || static_cast<u64>(start) > sector - 8) return nullptr;
    const u64 n = DeviceSectors();
    if (static_cast<u64>(start) >= n) return nullptr;
    auto* c = new CSearchedNTFSPartitionInfo;
    c->m_dwFileSystemType = FS_NTFS;
    c->m_bClstSize = static_cast<u8>(k);
    c->m_u64DtAreaSect = static_cast<u64>(start);
    c->m_u64MFolders = 0;
    c->m_u64TotalClusters = (n - static_cast<u64>(start)) / k;  // assumed to reach the device end
    c->SetTotalSectors(u64{k} * c->m_u64TotalClusters);
    c->SetEvidenceFlags(flag);
    return c;
}

// Changes the flags of each candidate with this start and cluster size, clearing before setting. A
// candidate left without flags has no evidence and is deleted. The result tells whether there was
// a candidate at the start, even if it was deleted here.
bool CNTFSSearchController::Mark(u64 start, u8 k, u32 add, u32 remove) {
    auto [first, last] = m_candidates.equal_range({start, k});
    const bool any = first != last;
    for (auto it = first; it != last;) {
        CSearchedNTFSPartitionInfo* c = it->second;
        c->SetEvidenceFlags((c->GetEvidenceFlags() & ~remove) | add);
        if (c->GetEvidenceFlags() == 0) {
            delete c;
            it = m_candidates.erase(it);
        } else {
            ++it;
        }
    }
    return any;
}

// Takes ownership and does not look for an equal key, so several candidates can share one. The key
// is a copy of the two fields, which must not change while the object is in the map.
void CNTFSSearchController::Insert(CSearchedNTFSPartitionInfo* record) {
    m_candidates.emplace(std::make_pair(record->m_u64DtAreaSect, record->m_bClstSize), record);
}

// Takes ownership in either case. On a merge only the new record's flags are carried over, and the
// existing candidate keeps its size.
void CNTFSSearchController::MergeOrInsert(CSearchedNTFSPartitionInfo* record) {
    if (record == nullptr) return;
    if (Mark(record->m_u64DtAreaSect, record->m_bClstSize, record->GetEvidenceFlags(), 0)) {
        delete record;
    } else {
        Insert(record);
    }
}

// ---------------------------------------------------------------------------------------------
// The step.

u8* CNTFSSearchController::SectorAt(u64 s) {
    // Carried sectors lie before m_u64BufferFirst; their difference wraps in u64 and becomes
    // negative through the cast. The third sector before the step thus has offset 15 - 3 = 12.
    // Anything further back than the carried sectors is outside the buffer.
    const i64 offset = static_cast<i64>(kCarrySectors) + static_cast<i64>(s - m_u64BufferFirst);
    return m_buffer.data() + offset * static_cast<i64>(kSectorSize);
}

void CNTFSSearchController::ReadStep(u64 first, u64 count) {
    const bool contiguous = m_u64StepEnd != 0 && m_u64StepEnd == first;
    // Must be taken before m_u64BufferFirst moves to the new step.
    const u64 previous = m_u64StepEnd - m_u64BufferFirst;  // sectors of the last step
    const size_t need = static_cast<size_t>(kCarrySectors + count) * kSectorSize;
    if (m_buffer.size() < need) m_buffer.resize(need);
    u8* step = m_buffer.data() + kCarrySectors * kSectorSize;
    // The tail of the last step has to be moved before the read overwrites it. After a step of 100
    // sectors, its sectors 85 to 99 land directly in front of the new step, so a structure across
    // the border lies in one piece. After a jump nothing is carried.
    if (contiguous && m_u64StepEnd != 0) {
        const u64 keep = std::min<u64>(kCarrySectors, previous);
        std::memmove(step - keep * kSectorSize, step + (previous - keep) * kSectorSize, keep * kSectorSize);
    }
    m_u64BufferFirst = first;
    if (!m_pDevice->ReadSectors(step, first, count)) {
        // Sector by sector, so that only the unreadable ones are lost; they read as zeros, never
        // as what the buffer held before.
        for (u64 i = 0; i < count; ++i) {
            u8* s = step + i * kSectorSize;
            if (!m_pDevice->ReadSectors(s, first + i, 1)) std::memset(s, 0, kSectorSize);
        }
    }
}

// Analyses one step. Structures cut off by the previous step's end are finished first, which keeps
// the sectors coming in ascending order. Both return paths give 1, also when there is no device or
// nothing to read.
int CNTFSSearchController::Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) {
    if (m_pDevice == nullptr || sectorCount == 0) return 1;
    if (!m_analysers) BeginSearch();
    SearchStatistics unused;
    if (statistics == nullptr) statistics = &unused;
    const u64 bootBefore = statistics->NTFSBootRecords, filesBefore = statistics->NTFSFileRecords;

    const bool contiguous = m_u64StepEnd != 0 && m_u64StepEnd == firstSector;
    // Has to be worked out before ReadStep, which replaces m_u64BufferFirst.
    const u64 kept = contiguous ? std::min<u64>(kCarrySectors, m_u64StepEnd - m_u64BufferFirst) : 0;
    ReadStep(firstSector, sectorCount);
    const u64 end = firstSector + sectorCount;
    // Bytes from s to the end of the step, at most 16 sectors' worth; three sectors before the end
    // this gives 1536. It also works for a carried sector in front of the step.
    auto left = [end](u64 s) { return static_cast<u32>(std::min<u64>(kLookAheadSectors, end - s) * kSectorSize); };

    // What the last step could not see whole.
    if (contiguous) {
        // The buffer can be taken up again only if its first sector is still among the carried
        // ones.
        if (m_u64KeptIndxSector != kNone && m_u64KeptIndxSector + kept >= firstSector)
            AnalyzeIndexRecord(m_u64KeptIndxSector, SectorAt(m_u64KeptIndxSector), std::min(kIndxBytes, left(m_u64KeptIndxSector)));
        // A FILE record needs two sectors, so one that was cut off can start only in the last
        // sector of the previous step.
        if (m_u64KeptFileSector != kNone && m_u64KeptFileSector + 1 == firstSector && kept >= 1) {
            if (AnalyzeNTFSFileRecordSector(m_u64KeptFileSector, SectorAt(m_u64KeptFileSector), kRecordBytes))
                ++statistics->NTFSFileRecords;
        }
    } else {
        // After a jump a half-seen log page cannot be completed, so the walk starts afresh with
        // this step.
        m_u64LogWalk = firstSector;
    }
    // Cleared before the loop, which may set them again for this step's own end.
    m_u64KeptIndxSector = m_u64KeptFileSector = kNone;

    for (u64 s = firstSector; s < end; ++s) AnalyzeSector(s, left(s), statistics);
    // Resumes at an unfinished page, but no earlier than the carried sectors reach. A cut page has
    // at most 7 sectors in the previous step, which is within the 15 that are carried.
    WalkLogPages(std::max(m_u64LogWalk, firstSector - kept), end);
    m_u64StepEnd = end;

    // The caller's counters may already hold earlier steps, so the step's share is the difference
    // from the values taken at the start.
    const u64 boot = statistics->NTFSBootRecords - bootBefore, files = statistics->NTFSFileRecords - filesBefore;
    statistics->StepNTFSBootRecords += boot;
    statistics->StepNTFSFileRecords += files;
    statistics->TotalFilesFound += files;
    statistics->StepTotalFilesFound += files;
    return 1;
}

void CNTFSSearchController::AnalyzeSector(u64 s, u32 bytesLeft, SearchStatistics* statistics) {
    u8* p = SectorAt(s);
    if (IsValidNtfsBootSector(p)) {
        // With boot records switched off, the sector is neither analysed nor counted, and it is
        // not tried as a restart page or index buffer either.
        if (GetScanOptions().m_bUseBootRecords) {
            AnalyzeNTFSDBRSector(s, p);
            ++statistics->NTFSBootRecords;
        }
    } else if (bytesLeft >= kIndxBytes && IsRestartPage(p, bytesLeft)) {
        AnalyzeRSTRRecord(s);
    } else if (HasIndxSignature(p)) {
        // Fewer than 8 sectors are left in the step, so the buffer waits until Search has the next
        // step behind it.
        if (bytesLeft < kIndxBytes) m_u64KeptIndxSector = s;
        else AnalyzeIndexRecord(s, p, kIndxBytes);
    }

    if (std::memcmp(p, "FILE", 4) == 0) {
        if (bytesLeft < kRecordBytes) {
            m_u64KeptFileSector = s;  // joined with the first sector of the next step
        } else if (AnalyzeNTFSFileRecordSector(s, p, kRecordBytes)) {
            ++statistics->NTFSFileRecords;
        }
    } else {
        // Sectors without a FILE signature are reported as well, because one in the wrong place
        // ends the $MFT sequence being followed.
        MftSequenceStep(s, nullptr, 0, false);
    }

    // The content matchers.
    const u8* attrDef = StandardAttrDefImage();
    for (u32 i = 0; i < kNtfsAttrDefImageSize / kSectorSize; ++i) {
        if (std::memcmp(p, attrDef + i * kSectorSize, kSectorSize) == 0) {
            m_attrDefMatched.Add(s);
            break;
        }
    }
    // A sector of the table is looked for among the table's sectors that begin with the same
    // second byte. That byte is the sector's number for all but the sectors whose first code point
    // changes its high byte (U+2D00 becomes U+10A0), which a search by number alone never finds.
    const UpcaseSectorIndex& index = GetUpcaseSectorIndex();
    for (u32 i = index.first[p[1]]; i < index.first[p[1] + 1]; ++i) {
        if (std::memcmp(p, StandardUpcaseImage() + u32{index.sectors[i]} * kSectorSize, kSectorSize) == 0) {
            m_upcaseMatched.Add(s);
            break;
        }
    }
}

// Moves on by 8 sectors after a valid page and by 1 otherwise, so the sectors inside a counted
// page are not tested as page starts. m_u64LogWalk keeps the place where the next step goes on.
void CNTFSSearchController::WalkLogPages(u64 from, u64 end) {
    u64 p = from;
    while (p < end) {
        const u8* q = SectorAt(p);
        if (HasRcrdSignature(q)) {
            if (p + kPageSectors > end) {
                m_u64LogWalk = p;  // completed from the next step when it continues this one
                return;
            }
            if (IsValidRcrdPage(q, kPageSectors * kSectorSize)) {
                for (u32 i = 0; i < kPageSectors; ++i) m_logMatched.Add(p + i);
                p += kPageSectors;
                continue;
            }
        }
        ++p;
    }
    m_u64LogWalk = end;
}

// ---------------------------------------------------------------------------------------------
// Boot sectors.

void CNTFSSearchController::AnalyzeNTFSDBRSector(u64 s, const u8* sector) {
    // Reads one boot sector in two ways: as the backup behind a volume that starts T sectors
    // earlier, and as the first sector of a volume starting here. With T = 1000, a boot sector at
    // 5000 may belong to a volume at 4000. If IsBackupDBR confirms that, no volume at 5000 is
    // proposed.
    TimedAnalysis timing("AnalyzeNTFSDBRSector", s);
    CNTFSDBR dbr;
    if (!dbr.Load(sector)) return;
    const u64 t = dbr.GetTotalSectors();
    const bool fits = s <= static_cast<u64>(INT64_MAX) && t <= static_cast<u64>(INT64_MAX);
    i64 behind = -1;
    if (fits && !__builtin_sub_overflow(static_cast<i64>(s), static_cast<i64>(t), &behind) && behind >= 0) {
        // As the backup at the end of a volume that starts T sectors before.
        if (CSearchedNTFSPartitionInfo* r = BuildNtfsCandidateFromBootSector(sector, behind, NTFS_EVIDENCE_LAST_BOOT)) {
            bool backup = false;
            {
                TimedAnalysis t2("IsBackupDBR", s);
                backup = IsBackupDBR(r);
            }
            if (backup) {
                // The first boot sector at s - T had proposed a volume ending at it, at s - 2T.
                i64 twice = -1;
                // In the example above, the boot sector at 4000 had itself been read as the backup
                // of a volume at 3000. Mark takes that flag away and deletes the candidate if
                // nothing else supports it.
                if (!__builtin_sub_overflow(behind, static_cast<i64>(t), &twice) && twice >= 0)
                    Mark(static_cast<u64>(twice), r->m_bClstSize, 0, NTFS_EVIDENCE_LAST_BOOT);
                delete r;
                return;
            }
            {
                TimedAnalysis t3("AdjustPartitionSizeAccordingtoDBR", s);
                AdjustPartitionSizeAccordingtoDBR(r);
            }
            // Not confirmed as a backup, r goes in as a candidate of its own, even beside others
            // with the same key. The reading as a first boot sector below follows too.
            Insert(r);
        }
    }
    if (CSearchedNTFSPartitionInfo* first =
            BuildNtfsCandidateFromBootSector(sector, static_cast<i64>(std::min<u64>(s, INT64_MAX)), NTFS_EVIDENCE_FIRST_BOOT))
        Insert(first);
}

// More than a test: each candidate with the same start and cluster size gets the last-boot flag.
// The answer is true when one of them has the same size and serial number or was proposed by a
// first boot sector.
bool CNTFSSearchController::IsBackupDBR(const CSearchedNTFSPartitionInfo* r) {
    bool backup = false;
    auto [first, last] = m_candidates.equal_range({r->m_u64DtAreaSect, r->m_bClstSize});
    for (auto it = first; it != last; ++it) {
        CSearchedNTFSPartitionInfo* c = it->second;
        c->AddEvidenceFlags(NTFS_EVIDENCE_LAST_BOOT);
        if ((c->GetTotalSectors() == r->GetTotalSectors() && c->GetVolumeSerial() == r->GetVolumeSerial()) ||
            (c->GetEvidenceFlags() & NTFS_EVIDENCE_FIRST_BOOT))
            backup = true;
    }
    return backup;
}

void CNTFSSearchController::AdjustPartitionSizeAccordingtoDBR(const CSearchedNTFSPartitionInfo* r) {
    auto [first, last] = m_candidates.equal_range({r->m_u64DtAreaSect, r->m_bClstSize});
    for (auto it = first; it != last; ++it) {
        CSearchedNTFSPartitionInfo* c = it->second;
        // A size that is already set stays; sectors and clusters are filled in together so that
        // they agree.
        if (c->GetTotalSectors() != 0) continue;
        c->SetTotalSectors(r->GetTotalSectors());
        c->m_u64TotalClusters = r->m_u64TotalClusters;
    }
}

// ---------------------------------------------------------------------------------------------
// FILE records.

bool CNTFSSearchController::AnalyzeNTFSFileRecordSector(u64 s, u8* buffer, u32 length) {
    TimedAnalysis timing("AnalyzeNTFSFileRecordSector begin", s);
    const bool valid = IsValidFileRecord(buffer, length) != 0;
    if (valid) {
        // Works on a copy with the update sequence removed, and the step buffer keeps the bytes as
        // read. MftSequenceStep reads m_record too, so it must be filled before that call.
        std::memcpy(m_record, buffer, kRecordBytes);
        RemoveUpdateSequence(m_record, kRecordBytes);
    }
    // Called for invalid records as well, since they can end the sequence.
    MftSequenceStep(s, buffer, length, valid);
    if (!valid) return false;

    const u8* r = m_record;
    if (IsIndexedFolderRecord(r, kRecordBytes)) {
        AnalyzeFolderFileRecordHavingIndexAllocation(s, r, kRecordBytes);
    } else if (IsSystemFileRecord(r, kRecordBytes, "$LogFile")) {
        // Records of $LogFile, $AttrDef and $UpCase are kept for EndSearch and are not added to
        // the record runs. A $LogFile record is also matched at once with the restart pages seen
        // before it.
        if (m_logFileRecords.size() < kNtfsEvidenceListLimit) {
            m_logFileRecords.push_back(MakeSystemFileRecord(s, r, kRecordBytes));
            AnalyzeLogFileRecord(m_logFileRecords.back());
        }
    } else if (IsSystemFileRecord(r, kRecordBytes, "$AttrDef")) {
        if (m_attrDefRecords.size() < kNtfsEvidenceListLimit)
            m_attrDefRecords.push_back(MakeSystemFileRecord(s, r, kRecordBytes));
    } else if (IsSystemFileRecord(r, kRecordBytes, "$UpCase")) {
        if (m_upcaseRecords.size() < kNtfsEvidenceListLimit)
            m_upcaseRecords.push_back(MakeSystemFileRecord(s, r, kRecordBytes));
    } else {
        AnalyzeFilesRecord(s, r, kRecordBytes, IsMftFileRecord(r, kRecordBytes) != 0,
                           IsMftMirrFileRecord(r, kRecordBytes) != 0);
    }
    return true;
}

// A record takes two sectors, so records at 100, 102 and 104 form the run {100, 3}, and one at 107
// opens a new run. The runs ascend as long as the scan does.
void CNTFSSearchController::AppendRecordToRuns(u64 s) {
    // A record that directly follows the last run extends it (folder records too: the same
    // sectors in fewer runs).
    if (!m_fileRecordRuns.empty() && m_fileRecordRuns.back().u64FirstSector + 2 * m_fileRecordRuns.back().u64Count == s)
        ++m_fileRecordRuns.back().u64Count;
    else
        m_fileRecordRuns.push_back({s, 1});
}

void CNTFSSearchController::AnalyzeFilesRecord(u64 s, const u8* record, u32 length, bool isMft, bool isMirr) {
    // An extension record holds only part of a file and is reached through its base record, so it
    // gets no run and no entry.
    if (IsExtensionFileRecord(record)) return;
    if (isMft && m_mftList.size() >= kNtfsEvidenceListLimit) return;
    if (isMirr && m_mirrCount >= kNtfsEvidenceListLimit) return;
    if (m_logFileRecords.size() >= kNtfsEvidenceListLimit) return;
    // Done before the name and data checks, so that records with resident data or without a name
    // still reach the tree builder.
    AppendRecordToRuns(s);

    // The file's name and where its data starts, for the matching with carved files.
    NtfsFileName names[2];
    const NtfsFileName* chosen = nullptr;
    for (int i = 0; i < 2; ++i) {
        const u8* a = FindAttribute(record, length, kNtfsAttrFileName, i);
        if (!a || !ReadFileName(a, &names[i])) continue;
        // Name spaces 1 and 3 are the long Windows names. If the short DOS name comes first, the
        // long one after it replaces it.
        if (!chosen || names[i].nameSpace == 1 || names[i].nameSpace == 3) chosen = &names[i];
    }
    if (!chosen || chosen->nameLength == 0) return;
    NtfsRunList runs;
    if (!FirstDataRuns(record, length, runs, nullptr)) return;
    const i64 lcn = runs.VcnToLcn(0);
    // Data that begins with a sparse run has no place on the disk to compare with a carved file.
    if (lcn < 0) return;
    // NTFS stores the name length in one byte, so at most 255 units are copied.
    char16_t name[256];
    for (u32 i = 0; i < chosen->nameLength; ++i) name[i] = static_cast<char16_t>(LoadLE16(chosen->name + 2 * i));
    FoundEntryRecord entry;
    if (FoundEntryRecord::FillFromWideName(entry, name, chosen->nameLength, static_cast<u64>(lcn), s))
        m_foundEntries.Append(entry);
}

// ---------------------------------------------------------------------------------------------
// The $MFT sequence: record 0 at P, then records 1, 2, ... every two sectors.

void CNTFSSearchController::MftSequenceStep(u64 s, const u8* buffer, u32 length, bool valid) {
    // Follows records 0 to 7 after a start at P, where record n must lie at P + 2n and carry the
    // number n. With P = 1000, record 3 is expected at 1006. Odd sectors without a valid record
    // are second halves and are passed over; anything else ends the sequence.
    if (m_pending.active) {
        const u64 d = s > m_pending.position ? s - m_pending.position : ~0ULL;
        // The second half of a record.
        if (d < 16 && (d % 2) == 1 && !valid) return;
        bool continues = valid && d < 16 && d % 2 == 0;
        if (continues) continues = GetFileRecordNumber(m_record) == static_cast<i64>(d / 2);
        if (!continues) {
            FinaliseMftSequence();
            m_pending = PendingMft();
        }
    }
    if (!valid) return;
    const u8* r = m_record;
    if (IsMftFileRecord(r, kRecordBytes)) {
        // A further $MFT record starts a new sequence, so the evidence of the one before is used
        // first.
        if (m_pending.active) {
            FinaliseMftSequence();
            m_pending = PendingMft();
        }
        MftFileInfo info;
        u64 size = 0;
        if (!FirstDataRuns(r, kRecordBytes, info.runs, &size) || info.GetFirstLcn() < 0) return;
        u8 k = 0;
        // Takes the buffer as read, not m_record. The estimate stays 0 when the record gives none.
        EstimateSectorsPerClusterOfBuffer(buffer, length, &k);
        info.bEstimatedSectorsPerCluster = k;
        info.bSectorsPerRecord = 2;
        info.s64Record0Sector = static_cast<i64>(std::min<u64>(s, INT64_MAX));
        m_pending.active = true;
        m_pending.position = s;
        // The sequence keeps its own copy, so it is followed to its end even when the $MFT list is
        // full.
        m_pending.mft = info;
        if (m_mftList.size() < kNtfsEvidenceListLimit) m_mftList.push_back(std::move(info));
        return;
    }
    if (!m_pending.active) return;
    if (IsMftMirrFileRecord(r, kRecordBytes)) {
        NtfsRunList runs;
        if (FirstDataRuns(r, kRecordBytes, runs, nullptr)) {
            m_pending.haveMirr = true;
            m_pending.mirrLcn = runs.VcnToLcn(0);
        }
        if (m_mirrCount < kNtfsEvidenceListLimit) ++m_mirrCount;
    } else if (IsBitmapFileRecord(r, kRecordBytes) && GetScanOptions().m_bUseNtfsFilesForVolumeSize) {
        NtfsRunList runs;
        u64 size = 0;
        // $Bitmap has one bit per cluster, so 12500 bytes stand for 100000 clusters. The limit on
        // size keeps the product from overflowing.
        if (FirstDataRuns(r, kRecordBytes, runs, &size) && size <= (~0ULL) / 8) m_pending.bitmapClusters = 8 * size;
    }
}

void CNTFSSearchController::ApplySystemFileSizes(CSearchedNTFSPartitionInfo* c, const PendingMft& p, u32 k) {
    // The first $MFT position found for a candidate stays; later sequences do not replace it.
    if (c->m_u64MFTSector == CSearchedNTFSPartitionInfo::kNotFound) c->m_u64MFTSector = p.position;
    const u64 b = p.bitmapClusters;
    if (b == 0) return;
    // Without a first boot sector the size is merely assumed to reach the device's end, so a
    // smaller $Bitmap count corrects it: 250000 assumed clusters and a count of 100000 give 800000
    // sectors at 8 per cluster. The count never enlarges a candidate.
    if (!(c->GetEvidenceFlags() & NTFS_EVIDENCE_FIRST_BOOT)) {
        if (b < c->m_u64TotalClusters) c->m_u64TotalClusters = b;
        if (c->m_u64TotalClusters <= (~0ULL) / k) c->SetTotalSectors(u64{k} * c->m_u64TotalClusters);
    }
    if (b <= (~0ULL) / k) c->m_u64SectorsFromSystemFiles = u64{k} * b;
}

// Places the volume from the $MFT's own first cluster. Without an estimate each cluster size gives
// its own start: sector 6293504 with LCN 786432 gives 3147776 for 4 sectors and 2048 for 8, and
// for 16 the start would be negative. Several candidates can result, and other evidence has to
// tell them apart.
void CNTFSSearchController::SingleMftEvidence(const PendingMft& p) {
    const i64 lcn = p.mft.GetFirstLcn();
    const u32 estimated = p.mft.bEstimatedSectorsPerCluster;
    for (u32 k : kClusterSizes) {
        if (estimated != 0 && k != estimated) continue;
        CSearchedNTFSPartitionInfo* r = BuildPartitionInfoAccordingtoFileRecord(p.position, lcn, k, kFlagMftEvidence);
        if (!r) continue;
        auto [first, last] = m_candidates.equal_range({r->m_u64DtAreaSect, r->m_bClstSize});
        if (first != last) {
            for (auto it = first; it != last; ++it) {
                it->second->AddEvidenceFlags(kFlagMftEvidence);
                ApplySystemFileSizes(it->second, p, k);
            }
            // An existing candidate has taken over the evidence, so the new object is not needed.
            // Candidates added for smaller sizes stay.
            delete r;
            return;  // the remaining cluster sizes are not tried
        }
        ApplySystemFileSizes(r, p, k);
        Insert(r);
    }
}

// Draws the evidence from the sequence in m_pending, which the callers reset afterwards. Without a
// usable mirror location or cluster size, the $MFT alone is used, and the position is not entered
// in m_pairs.
void CNTFSSearchController::FinaliseMftSequence() {
    const PendingMft& p = m_pending;
    if (!p.active) return;
    const u32 k = p.mft.bEstimatedSectorsPerCluster;
    if (!p.haveMirr || p.mirrLcn < 0 || k == 0) {
        SingleMftEvidence(p);
        return;
    }
    // The record seen at P is taken as the mirror's copy of record 0.
    CSearchedNTFSPartitionInfo* r =
        BuildPartitionInfoAccordingtoFileRecord(p.position, p.mirrLcn, k, NTFS_EVIDENCE_MFT_MIRR);
    if (!r) {
        SingleMftEvidence(p);
    } else {
        const u64 start = r->m_u64DtAreaSect;
        i64 record0 = -1, back = 0;
        // Works out where the real $MFT would begin if P is the mirror. With 8 sectors per
        // cluster, P = 10048, the mirror at LCN 1000 and the $MFT at LCN 4, the volume starts at
        // 2048 and record 0 lies at 2080.
        const bool known = !__builtin_mul_overflow(p.mft.GetFirstLcn(), static_cast<i64>(k), &back) &&
                           !__builtin_add_overflow(static_cast<i64>(start), back, &record0) && record0 >= 0;
        if (known && m_pairs.count(static_cast<u64>(record0))) {
            // The real $MFT of this volume was seen with its own mirror record: a pair.
            Mark(start, static_cast<u8>(k), NTFS_EVIDENCE_MFT_PAIR, NTFS_EVIDENCE_SINGLE_MFT);
            delete r;
        } else {
            auto [first, last] = m_candidates.equal_range({start, static_cast<u8>(k)});
            const bool any = first != last;
            for (auto it = first; it != last; ++it) {
                it->second->AddEvidenceFlags(NTFS_EVIDENCE_MFT_MIRR);
                ApplySystemFileSizes(it->second, p, k);
            }
            delete r;
            // No candidate supports the reading as a mirror, so the sequence is taken as the $MFT
            // itself.
            if (!any) SingleMftEvidence(p);
        }
    }
    // Entered after the test above, so a sequence cannot pair with itself. A mirror that comes
    // later in the scan finds the position here.
    if (m_pairs.size() < kNtfsEvidenceListLimit) m_pairs.insert(p.position);
}

// ---------------------------------------------------------------------------------------------
// Folders and index buffers.

void CNTFSSearchController::AnalyzeFolderFileRecordHavingIndexAllocation(u64 s, const u8* record, u32 length) {
    TimedAnalysis timing("AnalyzeFolderFileRecordHavingIndexAllocation", s);
    if (IsExtensionFileRecord(record)) return;
    const u8* ia = FindAttribute(record, length, kNtfsAttrIndexAllocation, 0);
    if (!ia) return;
    FolderRecordInfo f;
    if (!DecodeAttributeRuns(ia, f.runs) || f.runs.IsEmpty()) return;
    f.dwClusterSize = EstimateSectorsPerClusterFromAttribute(ia);
    if (f.dwClusterSize == 0) return;
    f.u64Sector = s;
    f.u64Lsn = GetFileRecordLsn(record);
    const i64 header = GetFileRecordNumber(record);
    f.bHeaderHasNumber = header >= 0;
    f.dwHeaderNumber = header >= 0 ? static_cast<u32>(header) : 0;
    const u8* root = FindAttribute(record, length, kNtfsAttrIndexRoot, 0);
    // The reference in the index root is preferred to the number in the record header, which
    // serves when the root gives none.
    f.s64Number = root ? GetIndexRootParentReference(root) : -1;
    if (f.s64Number < 0 && header >= 0) f.s64Number = header;
    // Record 5 is the root directory of an NTFS volume; the number is the same on each of them and
    // cannot tell one folder from another.
    if (f.s64Number < 0 || f.s64Number == 5) return;
    if (m_folderCount >= kNtfsEvidenceListLimit) return;
    ++m_folderCount;
    AppendRecordToRuns(s);
    const u32 key = static_cast<u32>(f.s64Number);
    // Stored before the matching, as AnalyzeIndexRecord does with its buffers. Whichever of the
    // two is seen second finds the other, so each pair is matched once. The key is taken before f
    // is moved from.
    const FolderRecordInfo& stored = m_folderRecords.emplace(key, std::move(f))->second;
    TimedAnalysis build("BuildPartitionInfoAccordingtoFolderFileRecordHavingIndexAllocation", s);
    auto [first, last] = m_indexRecords.equal_range(key);
    for (auto it = first; it != last; ++it) MatchFolderWithIndex(stored, it->second);
}

// The folder's runs translate the buffer's own VCN into an LCN, and that gives the volume start.
// If VCN 4 maps to LCN 5000 at 8 sectors per cluster and the buffer lies at 42048, the volume
// starts at 2048.
void CNTFSSearchController::MatchFolderWithIndex(const FolderRecordInfo& folder, const IndexRecordInfo& index) {
    if (index.u64Vcn > static_cast<u64>(INT64_MAX)) return;
    const i64 lcn = folder.runs.VcnToLcn(static_cast<i64>(index.u64Vcn));
    if (lcn < 0) return;
    CSearchedNTFSPartitionInfo* r = BuildPartitionInfoAccordingtoFileRecord(index.u64Sector, lcn, folder.dwClusterSize,
                                                                           NTFS_EVIDENCE_INDEX_FOLDER);
    if (!r) return;
    auto [first, last] = m_candidates.equal_range({r->m_u64DtAreaSect, r->m_bClstSize});
    if (first == last) {
        // The first match leaves m_u64MFolders at its initial value; only matches that confirm an
        // existing candidate count. EndSearch uses this to recognise chance pairings.
        Insert(r);
        return;
    }
    for (auto it = first; it != last; ++it) {
        it->second->AddEvidenceFlags(NTFS_EVIDENCE_INDEX_FOLDER);
        ++it->second->m_u64MFolders;
    }
    delete r;
}

void CNTFSSearchController::AnalyzeIndexRecord(u64 s, u8* buffer, u32 length) {
    if (!IsCleanIndxBuffer(buffer, length)) return;
    const u32 parent = GetIndxFirstEntryParent(buffer, length);
    // Buffers of the root directory are left out for the same reason as its folder record.
    if (parent == 5 || m_indexCount >= kNtfsEvidenceListLimit) return;
    ++m_indexCount;
    IndexRecordInfo info;
    info.u64Sector = s;
    info.u64Vcn = LoadLE64(buffer + 16);
    info.u64Lsn = GetIndxBufferLsn(buffer);
    info.dwParent = parent;
    m_indexRecords.emplace(parent, info);
    const auto started = std::chrono::steady_clock::now();
    auto [first, last] = m_folderRecords.equal_range(parent);
    for (auto it = first; it != last; ++it) MatchFolderWithIndex(it->second, info);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (ms > 30)
        OutputDebugText("BuildPartitionInfoAccordingtoFileRecord(pIndexRecordInfo->u64Sector, s64ClusterNO) "
                        "dwElapsedTime %u \n",
                        static_cast<unsigned>(ms));
}

// ---------------------------------------------------------------------------------------------
// The $LogFile: restart pages placed through the $LogFile records seen.

void CNTFSSearchController::ApplyRestartPage(u64 s, bool secondOfPair, const SystemFileRecord& log) {
    // A $LogFile begins with two restart pages, 8 sectors apart. A page standing alone may be
    // either, so both starts are proposed: with LCN 1000 and 8 sectors per cluster, a page at
    // 10048 gives 2048 as the first page and 2040 as the second.
    const i64 lcn = log.runs.VcnToLcn(0);
    const u32 k = log.bSectorsPerCluster;
    if (lcn < 0 || k == 0) return;
    if (secondOfPair) {
        i64 a = 0, b = 0;
        // Now the page 8 sectors earlier is known as the first. For a page at 10056 the volume at
        // 2048 gains the second-page flag, and one at 2056, which would need this page to be the
        // first, loses its flag. Mark creates no candidates.
        if (s >= 8 && StartFrom(s - 8, lcn, k, &a)) Mark(static_cast<u64>(a), static_cast<u8>(k), NTFS_EVIDENCE_SECOND_RSTR, 0);
        if (StartFrom(s, lcn, k, &b)) Mark(static_cast<u64>(b), static_cast<u8>(k), 0, NTFS_EVIDENCE_FIRST_RSTR);
        return;
    }
    MergeOrInsert(BuildPartitionInfoAccordingtoFileRecord(s, lcn, k, NTFS_EVIDENCE_FIRST_RSTR));
    if (s > 8) MergeOrInsert(BuildPartitionInfoAccordingtoFileRecord(s - 8, lcn, k, NTFS_EVIDENCE_SECOND_RSTR));
}

void CNTFSSearchController::AnalyzeRSTRRecord(u64 s) {
    TimedAnalysis timing("AnalyzeRSTRRecord", s);
    const bool second = m_u64LastRestartPage != kNone && m_u64LastRestartPage + 8 == s;
    // Reaches the $LogFile records seen so far. Those found later go through the stored pages in
    // AnalyzeLogFileRecord, so the order on disk does not matter.
    for (const SystemFileRecord& log : m_logFileRecords) ApplyRestartPage(s, second, log);
    if (m_restartPages.size() < kNtfsEvidenceListLimit) m_restartPages.push_back(s);
    m_u64LastRestartPage = s;
}

// Replays the stored restart pages for a newly found $LogFile record. Two pages 8 sectors apart
// are used up together and give both flags at one start; a single page is tried as either.
void CNTFSSearchController::AnalyzeLogFileRecord(const SystemFileRecord& log) {
    const i64 lcn = log.runs.VcnToLcn(0);
    const u32 k = log.bSectorsPerCluster;
    if (lcn < 0 || k == 0) return;
    for (size_t i = 0; i < m_restartPages.size(); ++i) {
        const u64 s = m_restartPages[i];
        if (i + 1 < m_restartPages.size() && m_restartPages[i + 1] == s + 8) {
            MergeOrInsert(BuildPartitionInfoAccordingtoFileRecord(s, lcn, k,
                                                                  NTFS_EVIDENCE_FIRST_RSTR | NTFS_EVIDENCE_SECOND_RSTR));
            ++i;
        } else {
            ApplyRestartPage(s, false, log);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The end of the search.

const SystemFileRecord* CNTFSSearchController::LocateSystemFile(const std::vector<SystemFileRecord>& records,
                                                                const CSearchedNTFSPartitionInfo* c, u64 offset) const {
    auto bySector = [](const SystemFileRecord& r, u64 s) { return r.u64Sector < s; };
    // A system file has a fixed record number, so its record lies at a known distance from the
    // $MFT's first sector. A record exactly there is preferred to the first one inside the
    // volume's range. Both searches need the list sorted by sector.
    if (c->m_u64MFTSector != CSearchedNTFSPartitionInfo::kNotFound && c->m_u64MFTSector <= ~0ULL - offset) {
        const u64 want = c->m_u64MFTSector + offset;
        auto it = std::lower_bound(records.begin(), records.end(), want, bySector);
        if (it != records.end() && it->u64Sector == want) return &*it;
    }
    const u64 start = c->m_u64DtAreaSect;
    const u64 total = c->GetTotalSectors();
    const u64 end = total > ~0ULL - start ? ~0ULL : start + total;
    auto it = std::lower_bound(records.begin(), records.end(), start, bySector);
    if (it != records.end() && it->u64Sector < end) return &*it;
    return nullptr;
}

// Counts how many sectors of the file's runs hold the expected content. With start 2048 and 8
// sectors per cluster, a run of 32 clusters at LCN 10 covers the 256 sectors from 2128. Sparse or
// overflowing runs are left out, and without a record the count is 0.
u64 CNTFSSearchController::CountMatched(const SectorRunList& matched, const SystemFileRecord* record,
                                        const CSearchedNTFSPartitionInfo* c) const {
    if (record == nullptr) return 0;
    const u64 k = c->m_bClstSize;
    u64 total = 0;
    for (const NtfsRun& run : record->runs) {
        if (run.lcn < 0 || run.length <= 0) continue;
        u64 offset = 0, count = 0;
        if (__builtin_mul_overflow(static_cast<u64>(run.lcn), k, &offset) ||
            __builtin_mul_overflow(static_cast<u64>(run.length), k, &count) ||
            offset > ~0ULL - c->m_u64DtAreaSect)
            continue;
        total += matched.CountInside(c->m_u64DtAreaSect + offset, count);
    }
    return total;
}

void CNTFSSearchController::EndSearch() {
    TimedAnalysis timing("EndSearch", m_u64StepEnd);
    // The last sequence has had no sector to end it. It must be used before the candidates are
    // scored, as it can still add some.
    if (m_pending.active) FinaliseMftSequence();
    m_pending = PendingMft();
    auto bySector = [](const SystemFileRecord& a, const SystemFileRecord& b) { return a.u64Sector < b.u64Sector; };
    // LocateSystemFile searches these lists by halving, so they are sorted before the loop.
    for (auto* list : {&m_attrDefRecords, &m_upcaseRecords, &m_logFileRecords})
        std::stable_sort(list->begin(), list->end(), bySector);

    const ScanOptions& options = GetScanOptions();
    const size_t n = m_candidates.size();
    size_t i = 0;
    for (auto it = m_candidates.begin(); it != m_candidates.end(); ++i) {
        CSearchedNTFSPartitionInfo* c = it->second;
        struct System {
            const std::vector<SystemFileRecord>& records;
            const SectorRunList& matched;
            u64 offset;
            u64* sector;
            u64* match;
        } files[] = {
            {m_attrDefRecords, m_attrDefMatched, 8, &c->m_u64AttrDefSector, &c->m_u64AttrDefMatch},
            {m_upcaseRecords, m_upcaseMatched, 20, &c->m_u64UpcaseSector, &c->m_u64UpcaseMatch},
            {m_logFileRecords, m_logMatched, 4, &c->m_u64LogFileSector, &c->m_u64LogFileMatch},
        };
        for (System& f : files) {
            const SystemFileRecord* record = LocateSystemFile(f.records, c, f.offset);
            if (record) *f.sector = record->u64Sector;
            *f.match = CountMatched(f.matched, record, c);
        }
        if (c->m_u64MFTSector != CSearchedNTFSPartitionInfo::kNotFound) {
            c->m_bUseMft = options.m_bUseMftFile;
            c->m_bMftFilesOnly = options.m_bShowMftFilesOnly;
        }
        c->m_u64Confidence = ComputeNtfsConfidence(*c);
        // Among more than 1000 candidates, those after the first 1000 in key order stay only with
        // more than 10 points. i counts the deleted ones too, so it remains the position in the
        // original order.
        if (n > 1000 && i >= 1000 && c->m_u64Confidence <= 10) {
            delete c;
            it = m_candidates.erase(it);
            continue;
        }
        c->m_u64StartSect = c->m_u64DtAreaSect;
        CountMatchedFiles(m_foundEntries, m_pRawFiles, c);
        ++it;
    }
    if (m_candidates.size() > 49) {
        for (auto it = m_candidates.begin(); it != m_candidates.end();) {
            CSearchedNTFSPartitionInfo* c = it->second;
            // With 50 or more candidates left, those that rest on a single folder and index match,
            // without any matching file, are taken for chance and removed. This comes after the
            // loop because CountMatchedFiles has to run first.
            if (c->GetEvidenceFlags() == NTFS_EVIDENCE_INDEX_FOLDER && c->m_u64MFolders == 0 && c->m_u64MFiles == 0) {
                delete c;
                it = m_candidates.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<u8>().swap(m_buffer);
    // Makes the next Search call BeginSearch again. m_mftList and m_fileRecordRuns are not cleared
    // here, because BuildTree and SaveState still need them.
    m_analysers = false;
    m_attrDefRecords.clear();
    m_upcaseRecords.clear();
    m_logFileRecords.clear();
    m_attrDefMatched = SectorRunList();
    m_upcaseMatched = SectorRunList();
    m_logMatched = SectorRunList();
    m_restartPages.clear();
    m_indexRecords.clear();
    m_folderRecords.clear();
    m_indexCount = m_folderCount = 0;
    m_mirrCount = 0;
    m_pairs.clear();
    m_foundEntries.Clear();
    m_u64StepEnd = 0;
}

// Appends to out without emptying it. The caller must delete the objects, and a second call adds
// nothing.
void CNTFSSearchController::GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) {
    for (auto& [key, c] : m_candidates) out.push_back(c);
    m_candidates.clear();  // they belong to the caller now
}

// ---------------------------------------------------------------------------------------------
// State.

void CNTFSSearchController::SaveState(IRSData* data) {
    RSWrite<u64>(data, m_mftList.size());
    for (const MftFileInfo& m : m_mftList) {
        RSWrite<u64>(data, static_cast<u64>(m.s64Record0Sector));
        RSWrite<u8>(data, m.bSectorsPerRecord);
        RSWrite<u8>(data, m.bEstimatedSectorsPerCluster);
        m.runs.Save(data);
    }
    RSWrite<u64>(data, m_fileRecordRuns.size());
    for (const FileRecordRun& r : m_fileRecordRuns) {
        RSWrite<u64>(data, r.u64FirstSector);
        RSWrite<u64>(data, r.u64Count);
    }
}

void CNTFSSearchController::LoadState(IRSData* data) {
    // Counts come from the file: entries are read one by one, so a count larger than what the
    // file holds ends in the file's exception instead of a huge allocation.
    const u64 mfts = RSRead<u64>(data);
    for (u64 i = 0; i < mfts; ++i) {
        MftFileInfo m;
        m.s64Record0Sector = static_cast<i64>(RSRead<u64>(data));
        m.bSectorsPerRecord = RSRead<u8>(data);
        m.bEstimatedSectorsPerCluster = RSRead<u8>(data);
        m.runs.Load(data);
        // Entries are added to what the list already holds. If reading fails midway, those read so
        // far remain.
        m_mftList.push_back(std::move(m));
    }
    const u64 runs = RSRead<u64>(data);
    for (u64 i = 0; i < runs; ++i) {
        FileRecordRun r;
        r.u64FirstSector = RSRead<u64>(data);
        r.u64Count = RSRead<u64>(data);
        m_fileRecordRuns.push_back(r);
    }
}

CFileSystemNode* CNTFSSearchController::BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device,
                                                  int partitionIndex, IDIRBuildCallback* callback) {
    // The kind is checked before the cast below, which does no check of its own.
    if (partition == nullptr || device == nullptr || partition->GetKind() != SPI_KIND_NTFS) return nullptr;
    // The builder lives on this stack frame and refers to m_mftList, so the build has to be over
    // when Run returns, and the list must not change meanwhile.
    NtfsPartitionTreeBuilder builder(m_mftList, m_fileRecordRuns, m_pRawFiles,
                                     static_cast<CSearchedNTFSPartitionInfo*>(partition), device, partitionIndex,
                                     callback);
    return builder.Run(m_buildWait);
}
