/*
 * Turns engine records into Name/Value text rows. BuildNodePropertyRows and
 * BuildCandidatePropertyRows each switch on the file system type, confirm the record's class with
 * a dynamic_cast and pass it to a helper that appends rows in display order. The small formatting
 * helpers at the top fix how numbers, flags and names look. Run lists are created for the call,
 * walked by FormatLayout and released when the helper returns.
 */
#include "ui/controls/PropertiesRows.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemType.h"

namespace {

constexpr u16 kDirectoryAttribute = 0x10;
constexpr u16 kEncryptedAttribute = 0x40;
constexpr u16 kCompressedAttribute = 0x800;
// Bounds the search for the end of a name, whatever length the record claims.
constexpr size_t kMaxShownName = 260;

std::string Signed64(i64 value) {
    // The longest value, -9223372036854775808, takes 20 characters and the closing zero.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string Signed32(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string Unsigned32(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

// Sizes and counts are unsigned 64-bit; shown as the signed 64-bit rows show them.
std::string Number64(u64 value) { return Signed64(static_cast<i64>(value)); }

const char* YesNo(bool value) { return value ? "Yes" : "No"; }
// Used for evidence flags, where a dash marks a source that did not contribute; YesNo serves the
// plain properties.
const char* YesDash(bool value) { return value ? "Yes" : "-"; }

std::string NodeNameText(const IFileProperties& properties) {
    const char* name = properties.GetName();
    if (name == nullptr) return {};
    // The shorter of the stored length and the distance to the first zero wins, and strnlen looks
    // at no more than 260 bytes. A stored length of 12 over the text "a.txt" gives 5 characters.
    const size_t length = std::min<size_t>(properties.GetNameLength(), strnlen(name, kMaxShownName));
    return std::string(name, length);
}

// The sector of a FAT cluster: data-area start + (cluster - 2) x sectors per cluster, signed, so
// cluster 0 (the root of a FAT12/16 volume, or a damaged entry) gives the sector before the data
// area it really names rather than a wrapped 64-bit number.
i64 FatClusterSector(u64 dataStart, u32 cluster, u32 sectorsPerCluster) {
    // With a data area at 1000 and 8 sectors per cluster, cluster 5 gives 1000 + 3 * 8 = 1024 and
    // cluster 0 gives 984. Widening the cluster before the subtraction is what keeps it signed.
    return static_cast<i64>(dataStart) + (static_cast<i64>(cluster) - 2) * static_cast<i64>(sectorsPerCluster);
}

// Adds all four rows whatever the state is, so a clear bit shows as "No" and not as a missing row.
void AddStateRows(PropertyRows& rows, u8 state) {
    rows.push_back({"Deleted", YesNo((state & FILE_STATE_DELETED) != 0)});
    rows.push_back({"Lost", YesNo((state & FILE_STATE_LOST) != 0)});
    rows.push_back({"Cross Link", YesNo((state & FILE_STATE_CROSS_LINKED) != 0)});
    rows.push_back({"Temp", YesNo((state & FILE_STATE_TEMPORARY) != 0)});
}

void AddLayoutRow(PropertyRows& rows, IDataRunList* runs, bool fatClusters) {
    // FormatLayout would return a lone "." for an empty list, so the row is left out instead.
    // Callers may pass null.
    if (runs == nullptr || runs->GetRunCount() == 0) return;
    rows.push_back({"Lay out", FormatLayout(*runs, fatClusters)});
}

void AddFatRows(PropertyRows& rows, const CFileNode& node, const CFATFileProperties& p, bool folder) {
    // Starting from 0 gives the rows a defined value even if the call below leaves these alone.
    u64 start = 0;
    u32 sectorsPerCluster = 0;
    node.GetVolumeGeometry(&start, &sectorsPerCluster);
    rows.push_back({"Name", NodeNameText(p)});
    if (folder) {
        // A folder shows where its own first cluster lies; a file shows its parent's sector and
        // its cluster runs instead.
        rows.push_back({"Sector", Signed64(FatClusterSector(start, p.m_dwFirstCluster, sectorsPerCluster))});
        rows.push_back({"Cluster", Signed32(static_cast<int>(p.m_dwFirstCluster))});
        rows.push_back({"Parent", Signed32(static_cast<int>(p.m_dwParentCluster))});
        AddStateRows(rows, p.GetState());
        // Folders stop here, before a run list is created.
        return;
    }
    rows.push_back({"Parent", Signed32(static_cast<int>(p.m_dwParentCluster))});
    rows.push_back({"Parent Sector", Signed64(FatClusterSector(start, p.m_dwParentCluster, sectorsPerCluster))});
    AddStateRows(rows, p.GetState());
    std::unique_ptr<IDataRunList> runs = p.CreateDataRunList();
    // The helper only borrows the list; the unique_ptr frees it on return. Passing true shows the
    // starts as FAT cluster numbers.
    AddLayoutRow(rows, runs.get(), true);
}

void AddNtfsRows(PropertyRows& rows, const CNTFSFileProperties& p, bool folder) {
    const u16 attributes = p.GetAttributes();
    rows.push_back({"Name", NodeNameText(p)});
    rows.push_back({"Record sector", Number64(p.m_u64RecordSector)});
    rows.push_back({"Compressed", YesNo((attributes & kCompressedAttribute) != 0)});
    rows.push_back({"Encrypted", YesNo((attributes & kEncryptedAttribute) != 0)});
    AddStateRows(rows, p.GetState());
    // Folders end with the state rows; residency and layout are for files.
    if (folder) return;
    std::unique_ptr<IDataRunList> runs = p.CreateDataRunList();
    // Without a run list it is not known whether the data is resident, so neither answer is shown.
    if (!runs) return;
    // Resident data lies inside the file record and has no clusters, so its size and attribute
    // offset take the place of the layout.
    if (runs->IsResident()) {
        rows.push_back({"Resident", "Yes"});
        rows.push_back({"Size", Number64(p.GetSize())});
        rows.push_back({"Offset", Signed32(static_cast<int>(runs->GetResidentAttributeOffset()))});
    } else {
        rows.push_back({"Resident", "No"});
        AddLayoutRow(rows, runs.get(), false);
    }
}

void AddRawRows(PropertyRows& rows, const CFileNode& node, const IFileProperties& p) {
    u64 start = 0;
    u32 sectorsPerCluster = 0;
    node.GetVolumeGeometry(&start, &sectorsPerCluster);
    rows.push_back({"Name", NodeNameText(p)});
    // The start sector of the volume geometry is shown as it is; the cluster size fetched with it
    // is not used in the rows.
    rows.push_back({"DataAreaSector", Number64(start)});
    std::unique_ptr<IDataRunList> runs = p.CreateDataRunList();
    AddLayoutRow(rows, runs.get(), false);
}

}  // namespace

std::string FormatLayout(IDataRunList& runs, bool fatClusters) {
    std::string text;
    // GetFirstRun sets the list's cursor back and GetNextRun moves it, so the caller must not be
    // in the middle of its own walk. Runs (0, 3) and (10, 2) give "2: 3 - 12: 2." with fatClusters
    // and "0: 3 - 10: 2." without.
    for (const DataRun* run = runs.GetFirstRun(); run != nullptr; run = runs.GetNextRun()) {
        // The text is empty only before the first run, so the separator never leads.
        if (!text.empty()) text += " - ";
        // A hole (start -1) keeps its stored start; only cluster starts move by 2.
        const i64 start = fatClusters && run->s64Start >= 0 ? run->s64Start + 2 : run->s64Start;
        text += Signed64(start) + ": " + Signed64(run->s64Length);
    }
    return text + ".";
}

PropertyRows BuildNodePropertyRows(const CFileNode* node) {
    PropertyRows rows;
    if (node == nullptr) return rows;
    if (const IFileProperties* p = node->m_pProperties) {
        // Read through the base interface, before the concrete class is known; each file system's
        // record reports folders by the same bit.
        const bool folder = (p->GetAttributes() & kDirectoryAttribute) != 0;
        switch (node->GetFileSystemType()) {
            case FS_FAT12:
            case FS_FAT16:
            case FS_FAT32:
                // The type comes from the node and the class from its properties. When the two
                // disagree the cast gives null and no rows are added, so a helper never reads
                // fields of the wrong class.
                if (const auto* fat = dynamic_cast<const CFATFileProperties*>(p)) AddFatRows(rows, *node, *fat, folder);
                break;
            case FS_NTFS:
                if (const auto* ntfs = dynamic_cast<const CNTFSFileProperties*>(p)) AddNtfsRows(rows, *ntfs, folder);
                break;
            case FS_RAW:
                // Raw folders add nothing.
                if (!folder) AddRawRows(rows, *node, *p);
                break;
            default: break;
        }
    }
    // Outside the properties test on purpose of order: a file system node gets these two rows even
    // when it has no properties.
    if (node->IsFileSystemNode()) {
        u64 start = 0;
        u32 sectorsPerCluster = 0;
        node->GetVolumeGeometry(&start, &sectorsPerCluster);
        // Inserted at the front after the other rows exist, in the order written here: cluster
        // size, then start sector.
        rows.insert(rows.begin(), {{"Sector Per Cluster", Signed32(static_cast<int>(sectorsPerCluster))},
                                   {"Start Sector", Number64(start)}});
    }
    return rows;
}

namespace {

void AddFatCandidateRows(PropertyRows& rows, const CFATSearchedPartitionInfo& c) {
    const u32 flags = c.m_dwEvidenceFlags;
    // Picks the name from the stored type. BuildCandidatePropertyRows calls this for the three FAT
    // types, so "UNKNOWN" is a fallback for other callers.
    const char* system = c.m_dwFileSystemType == FS_FAT12   ? "FAT12"
                         : c.m_dwFileSystemType == FS_FAT16 ? "FAT16"
                         : c.m_dwFileSystemType == FS_FAT32 ? "FAT32"
                                                            : "UNKNOWN";
    // A fixed text, not worked out from the evidence below it.
    rows.push_back({"Rank", "100%"});
    rows.push_back({"File System", system});
    // Each evidence row tests one bit of the same flags word, so several sources can say "Yes" for
    // one candidate.
    rows.push_back({"From FAT32 DBR", YesDash((flags & FAT_EVIDENCE_FAT32_DBR) != 0)});
    rows.push_back({"From FAT32 Backup DBR", YesDash((flags & FAT_EVIDENCE_FAT32_BACKUP_DBR) != 0)});
    rows.push_back({"From FAT16 DBR", YesDash((flags & FAT_EVIDENCE_FAT16_DBR) != 0)});
    rows.push_back({"From FAT12 DBR", YesDash((flags & FAT_EVIDENCE_FAT12_DBR) != 0)});
    rows.push_back({"From folders analysis", YesDash((flags & FAT_EVIDENCE_FOLDERS) != 0)});
    rows.push_back({"From files analysis", YesDash((flags & FAT_EVIDENCE_FILES) != 0)});
    rows.push_back({"Partition Start Sector", Number64(c.m_u64StartSect)});
    rows.push_back({"Reversed Sector", Unsigned32(c.m_wReservedSectors)});
    rows.push_back({"Found FAT1", YesNo((flags & FAT_EVIDENCE_FAT1) != 0)});
    rows.push_back({"Found FAT2", YesNo((flags & FAT_EVIDENCE_FAT2) != 0)});
    rows.push_back({"Sectors Per FAT", Unsigned32(c.m_dwSectorsPerFat)});
    rows.push_back({"Data Area Start Sector", Number64(c.m_u64DtAreaSect)});
    rows.push_back({"Sectors Per Cluster", Signed32(c.m_bClstSize)});
    // The whole size, not the stored 32-bit field, which cannot hold 2^32 sectors or more.
    rows.push_back({"Partition Sectors Count", Number64(c.GetTotalSectors())});
}

void AddNtfsCandidateRows(PropertyRows& rows, const CSearchedNTFSPartitionInfo& c) {
    // Only the low 16 bits count as evidence here; a table entry with a higher bit would always
    // show a dash.
    const u32 flags = c.GetEvidenceFlags() & 0xFFFF;
    // The table order is the display order. A new kind of evidence needs one line here and nothing
    // in the loop.
    const struct {
        u32 bit;
        const char* label;
    } evidence[] = {
        {NTFS_EVIDENCE_FIRST_BOOT, "  From first boot record"},
        {NTFS_EVIDENCE_LAST_BOOT, "  From last boot record"},
        {NTFS_EVIDENCE_MFT_PAIR, "  From mft files pair"},
        {NTFS_EVIDENCE_SINGLE_MFT, "  From single $mft"},
        {NTFS_EVIDENCE_MFT_MIRR, "  From $mftMirr"},
        {NTFS_EVIDENCE_INDEX_FOLDER, "  From index/folder comparision"},
        {NTFS_EVIDENCE_FIRST_RSTR, "  From First RSTR"},
        {NTFS_EVIDENCE_SECOND_RSTR, "  From Second RSTR"},
        {NTFS_EVIDENCE_FILES, "  From files analysis"},
    };
    for (const auto& e : evidence) rows.push_back({e.label, YesDash((flags & e.bit) != 0)});
    rows.push_back({"partition sectors count", Number64(c.GetTotalSectors())});
    rows.push_back({"data area start sector", Number64(c.m_u64DtAreaSect)});
    rows.push_back({"sectors per cluster", Unsigned32(c.m_bClstSize)});
    rows.push_back({"Total Clusters", Number64(c.m_u64TotalClusters)});
    // These fields are compared with 0, so any non-zero value reads as "Yes".
    rows.push_back({"Use$MFT", YesNo(c.m_bUseMft != 0)});
    rows.push_back({"ProcessFilesfrom$MFTonly", YesNo(c.m_bMftFilesOnly != 0)});
    rows.push_back({"Folders match", Number64(c.m_u64MFolders)});
    rows.push_back({"Files match", Number64(c.m_u64MFiles)});
    rows.push_back({"Sectors per $mft file record", Unsigned32(c.m_dwSectorsPerFileRecord)});
    rows.push_back({"$LogFileMatch", Number64(c.m_u64LogFileMatch)});
    rows.push_back({"$AttrDefMatch", Number64(c.m_u64AttrDefMatch)});
    rows.push_back({"$UpcaseMatch", Number64(c.m_u64UpcaseMatch)});
    rows.push_back({"$MFTSector", Number64(c.m_u64MFTSector)});
    rows.push_back({"$LogFileSector", Number64(c.m_u64LogFileSector)});
    rows.push_back({"$AttrDefSector", Number64(c.m_u64AttrDefSector)});
    rows.push_back({"$UpcaseSector", Number64(c.m_u64UpcaseSector)});
    rows.push_back({"SectorsCountfromSystemFiles", Number64(c.m_u64SectorsFromSystemFiles)});
}

// The rows that need only the base class, used for other file systems and for candidates whose
// class does not match their type.
void AddOtherCandidateRows(PropertyRows& rows, const CSearchedPartitionInfo& c) {
    rows.push_back({"partition sectors count", Number64(c.GetTotalSectors())});
    rows.push_back({"data area start sector", Number64(c.m_u64DtAreaSect)});
    rows.push_back({"sectors per cluster", Signed32(c.m_bClstSize)});
}

}  // namespace

PropertyRows BuildCandidatePropertyRows(const CSearchedPartitionInfo* candidate) {
    PropertyRows rows;
    if (candidate == nullptr) return rows;
    switch (candidate->m_dwFileSystemType) {
        case FS_FAT12:
        case FS_FAT16:
        case FS_FAT32:
            if (const auto* fat = dynamic_cast<const CFATSearchedPartitionInfo*>(candidate)) {
                AddFatCandidateRows(rows, *fat);
                return rows;
            }
            // A failed cast leaves the switch and reaches the common rows below. A node in the
            // same position gets no rows of its kind, but a candidate still shows its geometry.
            break;
        case FS_NTFS:
            if (const auto* ntfs = dynamic_cast<const CSearchedNTFSPartitionInfo*>(candidate)) {
                AddNtfsCandidateRows(rows, *ntfs);
                return rows;
            }
            break;
        default: break;
    }
    AddOtherCandidateRows(rows, *candidate);
    return rows;
}

PropertyRows BuildSectorPairRows(i64 startSector, i64 totalSectors) {
    // Both values stay signed, so a negative input is shown with its minus sign.
    return {{"Total Sector", Signed64(totalSectors)}, {"Start Sector", Signed64(startSector)}};
}
