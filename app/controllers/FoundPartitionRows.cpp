/*
 * Turns scan candidates into chooser rows and writes option boxes back into the candidates.
 * BuildFoundPartitionRows works out each row's name, sector range, options and advance check,
 * after ChooseBestCandidate when only one row may be checked. ApplyFoundPartitionOption later has
 * to find the same boxes in the same places, so the two must change together. Rows point at their
 * candidates, which must outlive them.
 */
#include "app/controllers/FoundPartitionRows.h"

#include <cstdio>

#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemType.h"

namespace {

constexpr u32 kRowsPerFamily = 100;
// Shared by the threshold and the label, so ranks that read "High" never shift the line between
// "Medium" and "Low".
constexpr double kHighRank = 0.99;

// The first three values also index the row counters in BuildFoundPartitionRows, so their order
// and the size of that array belong together.
enum Family { kFamilyFat, kFamilyNtfs, kFamilyExt, kFamilyOther };

Family FamilyOf(u32 type) {
    // Relies on the FAT types having the lowest numbers, with none of another family at or below
    // FS_FAT32.
    if (type <= FS_FAT32) return kFamilyFat;
    if (type == FS_NTFS) return kFamilyNtfs;
    if (type == FS_EXT2 || type == FS_EXT3) return kFamilyExt;
    return kFamilyOther;
}

}  // namespace

const char* FileSystemTypeName(u32 type) {
    static constexpr const char* kNames[] = {"FAT12", "FAT16", "FAT32", "NTFS", "EXT2", "EXT3", "RAW", "Unknown"};
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "";
}

// Ranks 0.2, 0.6 and 1.0 give 0.4: 1.0 is left out, and the mean of 0.2 and 0.6 remains. With
// nothing to average, lowest stays 0.99 and highest 0.0, and that crossed pair selects the 0.5.
double ComputeMediumThreshold(const std::vector<CSearchedPartitionInfo*>& candidates) {
    double lowest = kHighRank;
    double highest = 0.0;
    for (const CSearchedPartitionInfo* c : candidates) {
        if (c->m_dSuggestion > kHighRank) continue;
        if (c->m_dSuggestion < lowest) lowest = c->m_dSuggestion;
        if (c->m_dSuggestion > highest) highest = c->m_dSuggestion;
    }
    return lowest <= highest ? (lowest + highest) / 2 : 0.5;
}

void ChooseBestCandidate(std::vector<CSearchedPartitionInfo*>& candidates) {
    CSearchedPartitionInfo* best = nullptr;
    for (CSearchedPartitionInfo* c : candidates) {
        // Clears every earlier mark, level 2 included. When no rank is above 0 nothing is marked
        // again, and so no row starts out checked.
        c->m_dwChosen = 0;
        if (c->m_dSuggestion > 0 && (best == nullptr || c->m_dSuggestion > best->m_dSuggestion)) best = c;
    }
    if (best != nullptr) best->m_dwChosen = 1;
}

const char* FormatSuggestion(double rank, double mediumThreshold) {
    if (rank > kHighRank) return "High";
    return rank >= mediumThreshold ? "Medium" : "Low";
}

std::vector<FoundPartitionRow> BuildFoundPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates) {
    if (limit == 1) ChooseBestCandidate(candidates);
    std::vector<FoundPartitionRow> rows;
    u32 counters[3] = {0, 0, 0};
    int checked = 0;
    for (CSearchedPartitionInfo* c : candidates) {
        char name[260];
        // Named before its own family counter goes up, hence the + 1: the first candidate is
        // "Partition 1".
        std::snprintf(name, sizeof name, "Partition %u %s", counters[0] + counters[1] + counters[2] + 1,
                      FileSystemTypeName(c->m_dwFileSystemType));
        const Family family = FamilyOf(c->m_dwFileSystemType);
        // The family test must come first, because kFamilyOther would index past the three
        // counters. It also leaves those rows without a cap.
        if (family != kFamilyOther && ++counters[family] > kRowsPerFamily) continue;

        FoundPartitionRow row;
        row.name = name;
        row.fileSystemType = c->m_dwFileSystemType;
        row.rank = c->m_dSuggestion;
        row.filesMatch = static_cast<u32>(c->m_u64MFiles);
        row.foldersMatch = static_cast<u32>(c->m_u64MFolders);
        row.level = c->m_dwChosen == 1 || c->m_dwChosen == 2 ? c->m_dwChosen : 0;
        row.item = c;
        u64 first = c->m_u64StartSect;
        // The file system type alone does not prove the class, so the kind is tested before the
        // cast.
        if (family == kFamilyFat && c->GetKind() == SPI_KIND_FAT) {
            const u32 flags = static_cast<CFATSearchedPartitionInfo*>(c)->m_dwEvidenceFlags;
            if (flags & FAT_EVIDENCE_FAT1) row.options.push_back({(flags & FAT_EVIDENCE_USE_FAT1) ? 1u : 0u, "FAT1"});
            if (flags & FAT_EVIDENCE_FAT2) row.options.push_back({(flags & FAT_EVIDENCE_USE_FAT2) ? 1u : 0u, "FAT2"});
        } else if (family == kFamilyNtfs) {
            // An NTFS row starts at m_u64DtAreaSect instead of m_u64StartSect, whatever kind the
            // candidate is.
            first = c->m_u64DtAreaSect;
            auto* ntfs = c->GetKind() == SPI_KIND_NTFS ? static_cast<CSearchedNTFSPartitionInfo*>(c) : nullptr;
            if (ntfs != nullptr && ntfs->m_u64MFTSector != CSearchedNTFSPartitionInfo::kNotFound)
                row.options.push_back({ntfs->m_bMftFilesOnly ? 1u : 0u, "$MFT Only"});
        }
        row.firstSector = first;
        const u64 sectors = c->GetTotalSectors();
        // The end is inclusive: first 2048 with 1000 sectors gives 3047. A total of zero gives a
        // range of one sector, where the subtraction would otherwise end before the start.
        row.lastSector = sectors > 0 ? first + sectors - 1 : first;
        // With limit 2 and three rows of level 1, the first two are checked and the third is not.
        row.checked = row.level == 1 && checked < limit;
        if (row.checked) ++checked;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ApplyFoundPartitionOption(CSearchedPartitionInfo* candidate, int column, int subItem, bool checked) {
    if (candidate == nullptr || column != kFoundPartitionOptionColumn || subItem < 0 || subItem > 1) return false;
    const Family family = FamilyOf(candidate->m_dwFileSystemType);
    if (family == kFamilyFat && candidate->GetKind() == SPI_KIND_FAT) {
        u32& flags = static_cast<CFATSearchedPartitionInfo*>(candidate)->m_dwEvidenceFlags;
        u32 use = 0;
        // Boxes are numbered in the order the row's options were added. When only FAT2 was found
        // it is the first box, so subItem 0 means FAT2; a second box exists only when both copies
        // were found.
        if (subItem == 0 && (flags & FAT_EVIDENCE_FAT1))
            use = FAT_EVIDENCE_USE_FAT1;
        else if (subItem == 0 && (flags & FAT_EVIDENCE_FAT2))
            use = FAT_EVIDENCE_USE_FAT2;
        else if (subItem == 1 && (flags & FAT_EVIDENCE_FAT1) && (flags & FAT_EVIDENCE_FAT2))
            use = FAT_EVIDENCE_USE_FAT2;
        if (use == 0) return false;
        // Since flags is a reference, this changes the candidate itself. The row's own option
        // value is not touched here.
        flags = checked ? (flags | use) : (flags & ~use);
        return true;
    }
    if (family == kFamilyNtfs && candidate->GetKind() == SPI_KIND_NTFS && subItem == 0) {
        auto* ntfs = static_cast<CSearchedNTFSPartitionInfo*>(candidate);
        if (ntfs->m_u64MFTSector == CSearchedNTFSPartitionInfo::kNotFound) return false;
        ntfs->m_bMftFilesOnly = checked ? 1 : 0;
        return true;
    }
    return false;
}
