/*
 * Holds carved-file records in the order they were added and finds one by its start sector. An
 * added record enters the owning list first and then, if its sector is new, one of two indexes. A
 * lookup therefore tries the sorted vector before the map.
 */
#include "scan/carving/RawFileInfo.h"

#include <algorithm>

namespace {

using Entry = std::pair<u64, CRawFileInfo*>;

const Entry* FindSorted(const std::vector<Entry>& sorted, u64 sector) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), sector,
                                     [](const Entry& e, u64 s) { return e.first < s; });
    return it != sorted.end() && it->first == sector ? &*it : nullptr;
}

}  // namespace

// The header declares m_list before m_iterator, so the list already exists when the iterator reads
// its size.
CRawFileInfoContainer::CRawFileInfoContainer() : m_iterator(&m_list) {}

CRawFileInfoContainer::~CRawFileInfoContainer() {
    for (CRawFileInfo* record : m_list) delete record;
    m_sorted.clear();
    m_outOfOrder.clear();
    m_list.clear();
}

void CRawFileInfoContainer::Add(CRawFileInfo* record) {
    if (record == nullptr) return;
    m_list.push_back(record);
    // Keeps the earlier record on a clash.
    const u64 sector = record->m_u64StartSector;
    if (m_sorted.empty() || sector > m_sorted.back().first) {
        if (m_outOfOrder.empty() || m_outOfOrder.find(sector) == m_outOfOrder.end()) m_sorted.emplace_back(sector, record);
    } else if (FindSorted(m_sorted, sector) == nullptr) {
        // After sectors 10 and 30, a late 20 lands here; emplace leaves an existing key alone, so
        // another 20 changes nothing.
        m_outOfOrder.emplace(sector, record);
    }
}

CRawFileInfo* CRawFileInfoContainer::FindByStartSector(u64 sector) const {
    if (const Entry* e = FindSorted(m_sorted, sector); e != nullptr) return e->second;
    const auto it = m_outOfOrder.find(sector);
    return it != m_outOfOrder.end() ? it->second : nullptr;
}

void DeleteRawFileInfoContainer(CRawFileInfoContainer* container) { delete container; }
