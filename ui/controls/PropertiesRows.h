// The Name/Value rows of the two properties dialogs, made from a node of the found-file tree or
// from a partition candidate. Plain functions over the engine's records: the dialogs only show
// what these return, so the rows are checked without a window.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

class CFileNode;
class CSearchedPartitionInfo;
class IDataRunList;

struct PropertyRow {
    std::string name;
    std::string value;

    friend bool operator==(const PropertyRow&, const PropertyRow&) = default;
};
using PropertyRows = std::vector<PropertyRow>;

// A node's rows, chosen by its volume's file system and by whether it is a folder. A node
// without properties has none, and neither has a node whose properties are not its volume's
// kind. A volume root starts with "Sector Per Cluster" and "Start Sector".
PropertyRows BuildNodePropertyRows(const CFileNode* node);

// A candidate's rows: how it was found and its geometry. Null gives none.
PropertyRows BuildCandidatePropertyRows(const CSearchedPartitionInfo* candidate);

// The rows of a partition known only by where it lies: "Total Sector", then "Start Sector".
PropertyRows BuildSectorPairRows(i64 startSector, i64 totalSectors);

// "start: length" for each run, joined by " - " and ended by ".". With fatClusters each start is
// shown as a FAT cluster number (the stored start + 2). Walks the list's own cursor.
std::string FormatLayout(IDataRunList& runs, bool fatClusters);
