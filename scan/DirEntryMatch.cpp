/*
 * Notes directory entries whose extension names a carving type and later counts how many of them
 * point at a carved file of that type. A name is reduced to its extension and then to a type id,
 * and an entry without such an id is dropped before it reaches the list. The list is sorted only
 * when it is asked for in order. The count then takes the stretch of records seen inside one
 * partition candidate and turns each cluster into a sector with that candidate's geometry.
 */
#include "scan/DirEntryMatch.h"

#include <algorithm>
#include <mutex>

#include "filesystems/ExtensionSet.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {

// The carving type names, filled once on first use: ids 1 to 68 (0, "Raw", is no type).
void EnsureTypeNameMap() {
    // Makes concurrent first look-ups wait until the map is filled, so that none reads it half
    // built.
    static std::once_flag once;
    std::call_once(once, [] {
        for (u32 id = 1; id <= 68; ++id) {
            const char* name = kRawTypeRows[id].name;
            char16_t text[kMaxExtensionKeyLength] = {};
            u8 length = 0;
            while (length < kMaxExtensionKeyLength && name[length] != '\0') {
                // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended into
                // a wrong UTF-16 unit.
                text[length] = static_cast<unsigned char>(name[length]);
                ++length;
            }
            RawTypeNameMap.Insert(length, text, static_cast<u16>(id));
        }
    });
}

// Checks everything before the first write, which keeps the record unchanged on refusal.
int Fill(FoundEntryRecord& record, u16 type, u64 cluster, u64 sector) {
    if (type == 0 || static_cast<i64>(cluster) < 0 || static_cast<i64>(sector) < 0) return 0;
    record.m_wTypeId = type;
    record.m_u64Cluster = cluster;
    record.m_u64Sector = sector;
    return 1;
}

}  // namespace

u16 LookupTypeByExtension(u8 length, const char16_t* extension) {
    EnsureTypeNameMap();
    const int id = RawTypeNameMap.Find(length, extension);
    // Zero and negative answers of the map both become 0, the value that Fill refuses.
    return id > 0 ? static_cast<u16>(id) : 0;
}

int FoundEntryRecord::FillFromName(FoundEntryRecord& record, const char* name, u8 length, u64 cluster, u64 sector) {
    char16_t extension[8] = {};
    u8 extensionLength = 0;
    if (!GetNameExtensionA(length, extension, name, &extensionLength)) return 0;
    return Fill(record, LookupTypeByExtension(extensionLength, extension), cluster, sector);
}

int FoundEntryRecord::FillFromWideName(FoundEntryRecord& record, const char16_t* name, u8 length, u64 cluster,
                                       u64 sector) {
    char16_t extension[8] = {};
    u8 extensionLength = 0;
    if (!GetNameExtensionW(length, extension, name, &extensionLength)) return 0;
    return Fill(record, LookupTypeByExtension(extensionLength, extension), cluster, sector);
}

int FoundEntryList::AddEntry(const char* name, u8 length, u64 cluster, u64 sector) {
    FoundEntryRecord record;
    if (!FoundEntryRecord::FillFromName(record, name, length, cluster, sector)) return 0;
    Append(record);
    return 1;
}

void FoundEntryList::Append(const FoundEntryRecord& record) {
    // Only a step backwards clears the flag; equal sectors are still in order. The flag spares
    // SortedRecords a sort after an ordinary ascending scan.
    if (!m_records.empty() && record.m_u64Sector < m_records.back().m_u64Sector) m_bSorted = false;
    m_records.push_back(record);
}

void FoundEntryList::Clear() {
    m_records.clear();
    // clear() alone would keep the capacity, and a long scan can leave a large one.
    m_records.shrink_to_fit();
    m_bSorted = true;
}

const std::vector<FoundEntryRecord>& FoundEntryList::SortedRecords() {
    if (!m_bSorted) {
        std::stable_sort(m_records.begin(), m_records.end(),
                         [](const FoundEntryRecord& a, const FoundEntryRecord& b) { return a.m_u64Sector < b.m_u64Sector; });
        m_bSorted = true;
    }
    return m_records;
}

// The count is added to what the candidate already has, so a second call for the same candidate
// counts its entries again.
u64 CountMatchedFiles(FoundEntryList& list, const CRawFileInfoContainer* container, CSearchedPartitionInfo* candidate) {
    if (container == nullptr || candidate == nullptr) return 0;
    const u64 dataStart = candidate->m_u64DtAreaSect;
    const u64 total = candidate->GetTotalSectors();
    const u64 k = candidate->m_bClstSize;
    // The candidate's sectors [dataStart, end); an end past 2^64 is cut there.
    const u64 end = total > ~0ULL - dataStart ? ~0ULL : dataStart + total;
    const std::vector<FoundEntryRecord>& records = list.SortedRecords();
    // The records seen inside the candidate form one stretch of the sorted list: one ordered
    // look-up finds its start instead of a walk from the beginning for every candidate.
    auto it = std::lower_bound(records.begin(), records.end(), dataStart,
                               [](const FoundEntryRecord& r, u64 sector) { return r.m_u64Sector < sector; });
    u64 matched = 0;
    for (; it != records.end() && it->m_u64Sector < end; ++it) {
        // F = D + k x cluster, refused when the product or the sum leaves 64 bits.
        u64 offset = 0;
        if (k != 0 && it->m_u64Cluster > (~0ULL) / k) continue;
        offset = k * it->m_u64Cluster;
        // Comparing offsets instead of sums avoids a wrap, as end is never below dataStart. With
        // data start 1000 and 8 sectors per cluster, cluster 5 gives offset 40 and the look-up
        // asks for sector 1040.
        if (offset >= end - dataStart) continue;
        const CRawFileInfo* carved = container->FindByStartSector(dataStart + offset);
        if (carved != nullptr && carved->m_dwTypeId == it->m_wTypeId) ++matched;
    }
    candidate->m_u64MFiles += matched;
    return matched;
}
