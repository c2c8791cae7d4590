// The rows of the found-file-systems pages' chooser, made from the candidates of a complete scan
// without any window: which rows there are, their names, ranges, options, and which are checked
// in advance. The window's chooser and the headless one both show these rows.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

class CSearchedPartitionInfo;

struct FoundPartitionOption {
    u32 value = 0;  // 1 checked
    std::string text;
};

struct FoundPartitionRow {
    std::string name;
    u32 fileSystemType = 7;
    // On the scanned device, kept whole: a 32-bit copy would place partitions beyond 2 TiB wrongly.
    u64 firstSector = 0;
    u64 lastSector = 0;  // inclusive
    double rank = 0.0;
    std::vector<FoundPartitionOption> options;  // at most 4
    u32 filesMatch = 0;
    u32 foldersMatch = 0;
    u32 level = 0;  // 1 preferred (green, checked in advance), 2 brown, 0 plain
    CSearchedPartitionInfo* item = nullptr;  // not owned
    bool checked = false;
};

// "FAT12" ... "EXT3", "RAW", "Unknown" for 7; an empty text for any other value.
const char* FileSystemTypeName(u32 type);

// Ranks at or above the threshold (and not above 0.99) read "Medium": the mean of the lowest
// and the highest rank among those at most 0.99, or 0.5 when there is none.
double ComputeMediumThreshold(const std::vector<CSearchedPartitionInfo*>& candidates);
// Marks the candidate with the highest rank above 0 (the first of equal ones) as the only one
// chosen.
void ChooseBestCandidate(std::vector<CSearchedPartitionInfo*>& candidates);
// "High" above 0.99, "Medium" from the threshold on, else "Low".
const char* FormatSuggestion(double rank, double mediumThreshold);

// The rows for these candidates, in their order: limit 1 first chooses the best candidate
// alone; at most 100 rows per family (FAT, NTFS, EXT), the skipped ones still counted in the
// numbering; rows of level 1 are checked in advance while fewer than limit are.
std::vector<FoundPartitionRow> BuildFoundPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates);

// The chooser's column that holds the option check boxes.
constexpr int kFoundPartitionOptionColumn = 3;

// An option box of a row changed: writes the choice back into the row's candidate. Only the
// option column's first two boxes count. FAT: the first box is FAT1 when that copy was found,
// else FAT2, the second is FAT2; each sets or clears its "use" flag. NTFS: the one box says
// whether only the $MFT's files are read, when the $MFT was found. False when nothing changed
// meaning (another column or box, no candidate, a box the candidate does not have).
bool ApplyFoundPartitionOption(CSearchedPartitionInfo* candidate, int column, int subItem, bool checked);
