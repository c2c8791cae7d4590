/*
 * Turns raw sectors into scored FAT partition candidates and keeps the directory sectors from
 * which a chosen candidate's tree is built. Search feeds sectors to AnalyzeSector, which sends
 * each to the boot sector, FAT or directory path. The first and last of these create candidates in
 * m_candidates; the FAT path just adds evidence to candidates that registered a position in
 * m_fatPositions beforehand, so a scan in ascending order matters. GetSearchedPartitions ends the
 * search: it filters, scores and hands over the candidates and empties the working lists, while
 * m_dirSectors stays for SaveState and BuildTree.
 */
#include "scan/FatSearchController.h"

#include <algorithm>
#include <cinttypes>

#include "filesystems/ScanOptions.h"
#include "filesystems/fat/FATDBR.h"
#include "filesystems/fat/FATDirEntry.h"
#include "filesystems/fat/FatDirSectorInfo.h"
#include "scan/FatFoundPartitionTree.h"
#include "platform/Log.h"
#include "storage/StorageDevice.h"

namespace {

// In sectors. AnalyzeFatFolder keeps one slot per size in a fixed array of eight, so a longer list
// here needs a larger array there.
constexpr u32 kClusterSizes[] = {1, 2, 4, 8, 16, 32, 64, 128};

// A candidate with none of these bits rests on directories alone, and GetSearchedPartitions then
// demands a counted directory.
constexpr u32 kBootBits = FAT_EVIDENCE_FAT12_DBR | FAT_EVIDENCE_FAT16_DBR | FAT_EVIDENCE_FAT32_DBR |
                          FAT_EVIDENCE_FAT32_BACKUP_DBR;

// Clusters of the data area each FAT type allows, and the bytes per entry as the multiplier m of
// "sectors per FAT >= (m x clusters + 1023) / 1024".
struct FatTypeLimits {
    u64 atLeast;
    u64 below;
    u64 m;
};

// Indexed directly by the file system type, so the rows must stay in the order of the FS_FAT12,
// FS_FAT16 and FS_FAT32 values, and FS_NONE must not reach the helpers below.
constexpr FatTypeLimits kLimits[3] = {
    {1, 4085, 3},               // FAT12
    {4085, 0xFFF4, 4},          // FAT16
    {0xFFF4, 0xFFFFFF4, 8},     // FAT32
};

// The upper bound is exclusive, so the ranges do not overlap: 4084 clusters are FAT12, 4085 are
// FAT16.
bool InRange(u32 type, u64 clusters) { return clusters >= kLimits[type].atLeast && clusters < kLimits[type].below; }

// Rounds up to whole sectors. For FAT32, 128 clusters need (8 x 128 + 1023) / 1024 = 1 sector and
// 129 need 2.
u64 FatSectorsFor(u32 type, u64 clusters) { return (kLimits[type].m * clusters + 1023) / 1024; }

// FAT16 or FAT12 at the data start, the partition running to the device end.
bool FitFatGeometry(u32 type, u64 dataStart, u64 k, u64 deviceSectors, u64* clusters, u64* spf) {
    // The caller has already made sure that k is not zero and that dataStart lies before the
    // device end; otherwise this would divide by zero or wrap.
    u64 n = (deviceSectors - dataStart) / k;
    if (!InRange(type, n)) return false;
    const u64 sectors = FatSectorsFor(type, n);
    if (dataStart / 2 < sectors) {
        // The space before the data area is too small for two such FATs: fewer clusters.
        n = (dataStart / 2) * 1024 / kLimits[type].m;
        if (!InRange(type, n)) return false;
    }
    *clusters = n;
    *spf = sectors;
    return true;
}

}  // namespace

// Tries FAT32 first, then the smaller types, and writes the outputs just before returning true, so
// they stay untouched on failure. Example: data start 16416, 8 sectors per cluster and 8000000
// device sectors give 997948 clusters, which is FAT32 with 7797 sectors per FAT.
bool GuessFatType(u64 dataStart, u32 sectorsPerCluster, u64 deviceSectors, u32* type, u64* clusters,
                  u64* sectorsPerFat) {
    if (sectorsPerCluster == 0 || dataStart >= deviceSectors) return false;
    const u64 k = sectorsPerCluster;
    const u64 n = (deviceSectors - dataStart) / k;
    if (InRange(FS_FAT32, n)) {
        const u64 spf = FatSectorsFor(FS_FAT32, n);
        // Two FAT copies must fit before the data area, hence the half: in the example above 16416
        // / 2 = 8208 covers the 7797 needed.
        if (dataStart / 2 >= spf) {
            *type = FS_FAT32;
            *clusters = n;
            *sectorsPerFat = spf;
            return true;
        }
        const u64 fewer = (dataStart / 2) * 128;
        if (InRange(FS_FAT32, fewer)) {
            *type = FS_FAT32;
            *clusters = fewer;
            *sectorsPerFat = spf;
            return true;
        }
    }
    // Both tries compute the same cluster count and the type ranges are disjoint, so at most one
    // of them can succeed.
    for (u32 t : {static_cast<u32>(FS_FAT16), static_cast<u32>(FS_FAT12)}) {
        if (FitFatGeometry(t, dataStart, k, deviceSectors, clusters, sectorsPerFat)) {
            *type = t;
            return true;
        }
    }
    return false;
}

CFATSearchController::~CFATSearchController() {
    // m_fatPositions points to the same objects without owning them; deleting through both maps
    // would free them twice.
    for (auto& [d, c] : m_candidates) delete c;
}

// Without a device the size is 0, which makes both candidate builders refuse every geometry.
u64 CFATSearchController::DeviceSectors() const { return m_pDevice ? m_pDevice->GetSectorCount() : 0; }

// Returns 1 in all cases, also for an empty range, no device or unreadable sectors, so the result
// says nothing about read errors.
int CFATSearchController::Search(u64 firstSector, u64 sectorCount, SearchStatistics* statistics) {
    if (m_pDevice == nullptr || sectorCount == 0) return 1;
    // One read for the step; when it fails, the sectors are read one by one so that only the
    // unreadable ones are lost.
    const u64 chunk = std::min<u64>(sectorCount, 1000);
    m_stepBuffer.resize(static_cast<size_t>(chunk) * kSectorSize);
    for (u64 done = 0; done < sectorCount;) {
        // The last read may be shorter: 2500 sectors are read as 1000, 1000 and 500, all into the
        // buffer sized for the first.
        const u64 n = std::min<u64>(chunk, sectorCount - done);
        const u64 first = firstSector + done;
        const bool whole = m_pDevice->ReadSectors(m_stepBuffer.data(), first, n);
        for (u64 i = 0; i < n; ++i) {
            u8* sector = m_stepBuffer.data() + i * kSectorSize;
            if (!whole && !m_pDevice->ReadSectors(sector, first + i, 1)) continue;
            // A boot sector starts with a jump instruction, a FAT with its media byte, and a zero
            // first byte in a directory entry marks the end of the directory, so none of the three
            // can begin with 0.
            if (sector[0] == 0) continue;
            AnalyzeSector(first + i, sector, statistics);
        }
        done += n;
    }
    return 1;
}

// The tests run from boot sector to FAT start to directory, and the first match ends the work. A
// boot sector that yields no candidate still goes through the other tests, while a FAT start is
// finished even when no candidate waits for it.
void CFATSearchController::AnalyzeSector(u64 s, const u8* sector, SearchStatistics* statistics) {
    SearchStatistics unused;
    if (statistics == nullptr) statistics = &unused;
    if (IsBootSectorCandidate(sector) && AnalyzeFatBootSector(s, sector)) {
        ReleaseTrace("Found a valid DBR at sector:%" PRId64, static_cast<i64>(s));
        ++statistics->FATBootRecords;
        return;
    }
    if (IsFatStartSector(sector)) {
        AnalyzeFatStart(s);
        return;
    }
    FatDirSectorInfo info;
    if (!info.Analyze(sector)) return;
    FatDirSectorRecord record;
    record.sector = s;
    if (info.kind == FatDirSectorInfo::kDirectoryStart) {
        DebugTrace("Found a valid first dir entry at sector:%" PRId64, static_cast<i64>(s));
        // Only a directory's first sector holds the "." entry with its own cluster, so a
        // continuation sector cannot produce a candidate and its record keeps the default cluster
        // values.
        AnalyzeFatFolder(s, info.ownCluster);
        ++statistics->FATFolders;
        record.firstCluster = info.ownCluster;
        record.parentCluster = info.parentCluster;
    } else {
        ++statistics->FATFolderParts;
        DebugTrace("Found a valid part dir entry at sector:%" PRId64, static_cast<i64>(s));
    }
    // Sectors come in ascending order during a scan; a record for a sector seen again (a
    // repeated step) replaces the old one.
    if (m_dirSectors.empty() || m_dirSectors.back().sector < s) {
        m_dirSectors.push_back(record);
    } else {
        // Keeps the list sorted: with sectors 10, 20 and 30 stored, sector 20 replaces its record
        // and sector 25 goes in before 30.
        auto at = std::lower_bound(m_dirSectors.begin(), m_dirSectors.end(), s,
                                   [](const FatDirSectorRecord& r, u64 v) { return r.sector < v; });
        if (at != m_dirSectors.end() && at->sector == s) *at = record;
        else m_dirSectors.insert(at, record);
    }
    statistics->TotalFilesFound += info.entryCount;

    for (u32 i = 0; i < kSectorSize / kFatDirEntrySize; ++i) {
        CFATDirEntry e(sector + i * kFatDirEntrySize);
        // The first implausible entry ends the walk, so entries behind it are not collected.
        if (!e.IsPlausible(0)) break;
        const u8 attr = e.Attributes();
        // Keeps plain files, which CountMatchedFiles later compares with the raw files; long name
        // parts, directories and volume labels are left out.
        if (attr == FAT_ATTR_LONG_NAME || (attr & FAT_ATTR_DIRECTORY) || attr == FAT_ATTR_VOLUME_LABEL) continue;
        const std::string name = e.GetShortName(false);
        // Stored as an index from the start of the data area, where cluster 2 is index 0. An empty
        // file has cluster 0, which wraps to a huge value instead of naming a real cluster.
        const u64 cluster = static_cast<u64>(static_cast<i64>(e.GetFirstCluster()) - 2);
        m_foundEntries.AddEntry(name.c_str(), static_cast<u8>(std::min<size_t>(name.size(), 255)), cluster, s);
    }
}

// Reads the same sector both as a primary and as a backup, because its content does not tell which
// it is. A backup at sector 69 thus gives one candidate starting at 69 and one at 63; the evidence
// gathered later decides which of them is kept.
int CFATSearchController::AnalyzeFatBootSector(u64 s, const u8* sector) {
    if (!GetScanOptions().m_bUseBootRecords) return 0;
    CFATDBR dbr(sector);
    if (!dbr.IsValid()) return 0;
    int found = 0;
    if (CFATSearchedPartitionInfo* c = BuildFatCandidateFromBootSector(s, sector, false)) {
        InsertCandidate(c, true);
        found = 1;
    }
    // A FAT32 boot sector may be the backup copy, six sectors after the partition start.
    if (dbr.GetFatType() == FS_FAT32 && s >= 6) {
        if (CFATSearchedPartitionInfo* c = BuildFatCandidateFromBootSector(s - 6, sector, true)) {
            // The new object served just to compute the geometry when a candidate with the same
            // data start and cluster size exists. That one takes over the evidence and the new
            // object is freed; otherwise the map becomes its owner.
            if (CFATSearchedPartitionInfo* same = FindCandidate(c->m_u64DtAreaSect, c->m_bClstSize)) {
                same->m_dwEvidenceFlags |= FAT_EVIDENCE_FAT32_BACKUP_DBR;
                delete c;
            } else {
                InsertCandidate(c, true);
            }
            found = 1;
        }
    }
    return found;
}

CFATSearchedPartitionInfo* CFATSearchController::BuildFatCandidateFromBootSector(u64 start, const u8* sector,
                                                                                  bool backup) const {
    CFATDBR dbr(sector);
    if (!dbr.IsValid()) return nullptr;
    const u64 deviceSectors = DeviceSectors();
    // A partition must begin on the device: a start at or past its end is no candidate.
    if (start >= deviceSectors) return nullptr;
    u64 total = dbr.GetTotalSectors();
    // A partition that claims to run past the device is cut at its end: start 900 and total 1000
    // on 1500 sectors leave 600. The cluster count below follows from the cut size.
    if (total > deviceSectors - start) total = deviceSectors - start;
    const u32 type = dbr.GetFatType();
    const u64 spc = dbr.GetSectorsPerCluster();
    const u64 spf = dbr.GetSectorsPerFat();
    const u64 reserved = dbr.GetReservedSectors();
    // With start 63, 32 reserved sectors and two FATs of 1000 sectors, the data area starts at
    // 2095. FAT12 and FAT16 add their fixed root directory below.
    u64 dataStart = start + reserved + static_cast<u64>(dbr.GetFatCount()) * spf;
    u32 root = 0, bit = 0;
    if (type == FS_FAT32) {
        root = dbr.GetRootCluster();
        bit = backup ? FAT_EVIDENCE_FAT32_BACKUP_DBR : FAT_EVIDENCE_FAT32_DBR;
    } else {
        // Here root is a size in sectors, while for FAT32 it is a cluster number; m_dwRoot carries
        // the same double meaning. With 512-byte sectors, 512 root entries take 32 sectors.
        root = dbr.GetRootEntryCount() * 32 / kSectorSize;
        dataStart += root;
        bit = backup ? 0u : static_cast<u32>(type == FS_FAT12 ? FAT_EVIDENCE_FAT12_DBR : FAT_EVIDENCE_FAT16_DBR);
    }
    // Guards the next line: a zero cluster size would divide by zero, and a data area at or past
    // the partition end would give a wrapped or empty size.
    if (spc == 0 || start + total <= dataStart) return nullptr;
    const u64 clusters = (start + total - dataStart) / spc;
    // The cluster count must suit the type the boot sector claims, and its FAT must be large
    // enough for that many clusters; a larger FAT is accepted.
    if (!InRange(type, clusters) || spf < FatSectorsFor(type, clusters)) return nullptr;
    if (type == FS_FAT32 && clusters < root) return nullptr;

    auto* c = new CFATSearchedPartitionInfo;
    c->m_dwFileSystemType = type;
    c->m_bClstSize = static_cast<u8>(spc);
    c->m_u64DtAreaSect = dataStart;
    c->m_u64StartSect = start;
    c->SetTotalSectors(total);
    c->m_dwSectorsPerFat = static_cast<u32>(spf);
    c->m_dwClusterCount = static_cast<u32>(clusters);
    c->m_wReservedSectors = static_cast<u16>(reserved);
    c->m_dwRoot = root;
    c->m_dwEvidenceFlags = bit;
    c->m_u64MFolders = 0;
    c->m_u64MFiles = 0;
    return c;
}

// m_candidates takes ownership. With registerFats, the expected sectors of both FATs are noted for
// AnalyzeFatStart: start 63, 32 reserved sectors and 1000 per FAT give 95 and 1095. Candidates
// made from a directory skip this, since an ascending scan has already passed their FATs.
void CFATSearchController::InsertCandidate(CFATSearchedPartitionInfo* candidate, bool registerFats) {
    m_candidates.emplace(candidate->m_u64DtAreaSect, candidate);
    if (!registerFats) return;
    const u64 fat1 = candidate->m_u64StartSect + candidate->m_wReservedSectors;
    m_fatPositions.emplace(fat1, candidate);
    m_fatPositions.emplace(fat1 + candidate->m_dwSectorsPerFat, candidate);
}

CFATSearchedPartitionInfo* CFATSearchController::FindCandidate(u64 dataStart, u32 sectorsPerCluster) const {
    // Several candidates may share a data start and differ in cluster size, so both values must
    // match.
    auto [first, last] = m_candidates.equal_range(dataStart);
    for (auto it = first; it != last; ++it)
        if (it->second->m_bClstSize == sectorsPerCluster) return it->second;
    return nullptr;
}

// Credits every candidate that expects a FAT at s. The evidence is recorded regardless of the
// options, which decide just whether that copy is also marked for use.
void CFATSearchController::AnalyzeFatStart(u64 s) {
    auto [first, last] = m_fatPositions.equal_range(s);
    if (first == last) return;
    const ScanOptions& options = GetScanOptions();
    for (auto it = first; it != last; ++it) {
        CFATSearchedPartitionInfo* c = it->second;
        const u64 fat1 = c->m_u64StartSect + c->m_wReservedSectors;
        if (s == fat1) {
            c->m_dwEvidenceFlags |= FAT_EVIDENCE_FAT1;
            if (options.m_bUseFirstFatCopy) c->m_dwEvidenceFlags |= FAT_EVIDENCE_USE_FAT1;
        } else if (s == fat1 + c->m_dwSectorsPerFat) {
            c->m_dwEvidenceFlags |= FAT_EVIDENCE_FAT2;
            if (options.m_bUseSecondFatCopy) c->m_dwEvidenceFlags |= FAT_EVIDENCE_USE_FAT2;
        }
    }
    // A FAT position counts once.
    m_fatPositions.erase(first, last);
}

void CFATSearchController::AnalyzeFatFolder(u64 s, u32 dotCluster) {
    // The "." entry names the directory's own first cluster c, so the data area (cluster 2) lies
    // (c - 2) clusters before s. A start before sector 0, or after s (c below 2), is impossible.
    if (s > static_cast<u64>(INT64_MAX)) return;
    const i64 back = static_cast<i64>(dotCluster) - 2;
    u32 remembered[8];
    u32 count = 0;
    for (u32 k : kClusterSizes) {
        // For s = 10000 and cluster 102 this gives 9900 at one sector per cluster, 9200 at 8 and
        // -2800 at 128, which is rejected.
        const i64 d = static_cast<i64>(s) - back * static_cast<i64>(k);
        if (d < 0 || static_cast<u64>(d) > s) continue;
        // An existing candidate that agrees takes the directory, and no new ones are made.
        // Continuing the example, a directory at 10400 with cluster 152 again gives 9200 at size
        // 8, but 10250 at size 1, so the right size gathers support.
        if (CFATSearchedPartitionInfo* c = FindCandidate(static_cast<u64>(d), k)) {
            c->m_dwEvidenceFlags |= FAT_EVIDENCE_FOLDERS;
            ++c->m_u64MFolders;
            return;
        }
        remembered[count++] = k;
    }
    for (u32 i = 0; i < count; ++i)
        if (CFATSearchedPartitionInfo* c = BuildFatCandidateFromFolder(s, dotCluster, remembered[i]))
            InsertCandidate(c, false);
}

CFATSearchedPartitionInfo* CFATSearchController::BuildFatCandidateFromFolder(u64 s, u32 dotCluster,
                                                                              u32 sectorsPerCluster) const {
    if (sectorsPerCluster == 0 || s > static_cast<u64>(INT64_MAX)) return nullptr;
    const i64 d = static_cast<i64>(s) - (static_cast<i64>(dotCluster) - 2) * static_cast<i64>(sectorsPerCluster);
    if (d < 0 || static_cast<u64>(d) > s) return nullptr;
    const u64 dataStart = static_cast<u64>(d);
    const u64 deviceSectors = DeviceSectors();
    u32 type = FS_NONE;
    u64 clusters = 0, spf = 0;
    if (!GuessFatType(dataStart, sectorsPerCluster, deviceSectors, &type, &clusters, &spf)) return nullptr;
    // One reserved sector, two FATs and, for FAT12/16, a root directory lie before the data area;
    // a partition that would start before sector 0 is no candidate.
    const i64 r = d - 2 * static_cast<i64>(spf) - 1;
    if (r < 0) return nullptr;
    u64 rootSize = 0, start = static_cast<u64>(r);
    if (type != FS_FAT32) {
        // Assumes a root directory of up to 32 sectors and takes less when there is no room: r =
        // 100 gives size 32 and start 68, r = 20 gives size 20 and start 0.
        rootSize = std::min<u64>(static_cast<u64>(r), 32);
        start = static_cast<u64>(r) - rootSize;
    }
    const u64 total = static_cast<u64>(sectorsPerCluster) * clusters + 2 * spf + rootSize + 1;
    // Nor one that would end past the device.
    if (total > deviceSectors || start > deviceSectors - total) return nullptr;

    auto* c = new CFATSearchedPartitionInfo;
    c->m_dwFileSystemType = type;
    c->m_bClstSize = static_cast<u8>(sectorsPerCluster);
    c->m_dwEvidenceFlags = FAT_EVIDENCE_FOLDERS;
    c->m_u64StartSect = start;
    c->m_u64DtAreaSect = dataStart;
    c->SetTotalSectors(total);
    c->m_dwClusterCount = static_cast<u32>(clusters);
    c->m_dwSectorsPerFat = static_cast<u32>(spf);
    c->m_wReservedSectors = 1;
    // FAT32 is assumed to have its root at cluster 2, the first of the data area; the other types
    // store the root size in sectors.
    c->m_dwRoot = type == FS_FAT32 ? 2 : static_cast<u32>(rootSize);
    // The directory that made the candidate is not counted. As its FAT positions are not
    // registered either, it survives GetSearchedPartitions only when a further directory agrees
    // with it.
    c->m_u64MFolders = 0;
    return c;
}

// Ownership of the kept candidates passes to the caller, in order of data start. A second call
// adds nothing, because the lists are emptied at the end.
void CFATSearchController::GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) {
    for (auto& [d, c] : m_candidates) {
        const u32 flags = c->m_dwEvidenceFlags;
        const bool fatFound = (flags & (FAT_EVIDENCE_FAT1 | FAT_EVIDENCE_FAT2)) != 0;
        // Survival takes either a counted directory or a boot sector together with at least one
        // FAT found at its expected place.
        if (c->m_u64MFolders == 0 && (!(flags & kBootBits) || !fatFound)) {
            delete c;
            continue;
        }
        const bool both = (flags & FAT_EVIDENCE_FAT1) && (flags & FAT_EVIDENCE_FAT2);
        const u64 a = both ? 50 : fatFound ? 45 : 10;
        u64 b = 10;
        if (c->m_dwFileSystemType == FS_FAT32) {
            const bool primary = flags & FAT_EVIDENCE_FAT32_DBR, backup = flags & FAT_EVIDENCE_FAT32_BACKUP_DBR;
            b = primary && backup ? 50 : (primary || backup) ? 45 : 10;
        } else if (flags & (FAT_EVIDENCE_FAT12_DBR | FAT_EVIDENCE_FAT16_DBR)) {
            b = 50;
        }
        // Ranges from 20, for directories alone, to 100. A FAT32 candidate with its primary boot
        // sector and one FAT gets 45 + 45 = 90.
        c->m_u64Confidence = a + b;
        CountMatchedFiles(m_foundEntries, m_pRawFiles, c);
        out.push_back(c);
    }
    // Must follow the loop, which still matches against these entries. Both maps must be emptied
    // too, as their pointers are now deleted or belong to the caller.
    m_foundEntries.Clear();
    m_fatPositions.clear();
    m_candidates.clear();
}

void CFATSearchController::SaveState(IRSData* data) {
    RSWrite<u32>(data, static_cast<u32>(std::min<size_t>(m_dirSectors.size(), 0xFFFFFFFF)));
    size_t written = 0;
    for (const FatDirSectorRecord& r : m_dirSectors) {
        // Stops at the capped count written above, so the number of records always equals the
        // count that LoadState reads back.
        if (written++ == 0xFFFFFFFF) break;
        RSWrite<u64>(data, r.sector);
        RSWrite<u32>(data, r.firstCluster);
        RSWrite<u32>(data, r.parentCluster);
    }
}

void CFATSearchController::LoadState(IRSData* data) {
    m_dirSectors.clear();
    const u32 count = RSRead<u32>(data);
    // The count comes from the file: records are read one by one, so a count larger than what
    // the file holds ends in the file's exception instead of a huge allocation.
    for (u32 i = 0; i < count; ++i) {
        FatDirSectorRecord r;
        r.sector = RSRead<u64>(data);
        r.firstCluster = RSRead<u32>(data);
        r.parentCluster = RSRead<u32>(data);
        m_dirSectors.push_back(r);
    }
    // AnalyzeSector's append test and binary search rely on ascending sectors, so the order is
    // restored here instead of being taken from the file.
    std::stable_sort(m_dirSectors.begin(), m_dirSectors.end(),
                     [](const FatDirSectorRecord& a, const FatDirSectorRecord& b) { return a.sector < b.sector; });
}

// Needs just the partition and the directory records, so it also works after LoadState without a
// new search. The kind check makes the cast valid; null or another kind gives null.
CFileSystemNode* CFATSearchController::BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device,
                                                 int partitionIndex, IDIRBuildCallback* callback) {
    if (partition == nullptr || partition->GetKind() != SPI_KIND_FAT) return nullptr;
    auto* fat = static_cast<CFATSearchedPartitionInfo*>(partition);
    // The build receives the address of the live record list, so the list must not change until
    // the build has finished, even if m_buildWait keeps handling events meanwhile.
    return FatBuildTask::RunCompleteBuild(callback, &m_dirSectors, fat, m_pRawFiles, device, partitionIndex,
                                          m_buildWait);
}
