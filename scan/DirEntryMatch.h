// Matching the files that a searcher's directories name with the files that carving found.
//
// While scanning, the FAT and NTFS searchers note every directory entry whose extension is the
// short name of a carving type, with the file's first cluster and the sector where the entry was
// seen. A partition candidate is more credible when those files start exactly where its geometry
// puts them and carving found a file of the same kind there: the number of such entries becomes
// the candidate's matched-file count.
#pragma once

#include <vector>

#include "platform/Types.h"

class CRawFileInfoContainer;
class CSearchedPartitionInfo;

// One noted directory entry. A fresh record has type 0 and all-ones cluster and sector.
struct FoundEntryRecord {
    u16 m_wTypeId = 0;             // carving type id 1..68, from the extension
    u64 m_u64Cluster = ~0ULL;      // FAT: first cluster - 2; NTFS: logical cluster of the data
    u64 m_u64Sector = ~0ULL;       // device sector where the entry or FILE record was seen

    // Fill from an 8-bit (UTF-8) or a UTF-16 name of length characters. 0 and the record unchanged
    // when the name has no extension of a carving type, or when the cluster or the sector is
    // negative taken as a signed 64-bit number; else 1.
    static int FillFromName(FoundEntryRecord& record, const char* name, u8 length, u64 cluster, u64 sector);
    static int FillFromWideName(FoundEntryRecord& record, const char16_t* name, u8 length, u64 cluster,
                                u64 sector);
};

// The records in the order they were added, which during a scan is ascending sector order.
class FoundEntryList {
public:
    // Fills a fresh record from the name and appends it when that succeeds; 1 when appended.
    int AddEntry(const char* name, u8 length, u64 cluster, u64 sector);
    void Append(const FoundEntryRecord& record);
    void Clear();

    size_t Size() const { return m_records.size(); }
    const std::vector<FoundEntryRecord>& Records() const { return m_records; }
    // The records in ascending sector order (those of one sector in the order they were added).
    const std::vector<FoundEntryRecord>& SortedRecords();

private:
    std::vector<FoundEntryRecord> m_records;
    bool m_bSorted = true;
};

// The carving type id of an extension (any case), 0 when it names no built-in type.
u16 LookupTypeByExtension(u8 length, const char16_t* extension);

// Adds to the candidate's m_u64MFiles the entries seen inside the candidate whose file, placed
// with its geometry (data start + sectors per cluster x cluster), starts inside it exactly where
// a carved file of the same type starts. Answers the number added.
u64 CountMatchedFiles(FoundEntryList& list, const CRawFileInfoContainer* container, CSearchedPartitionInfo* candidate);
