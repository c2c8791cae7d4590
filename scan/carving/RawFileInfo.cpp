#include "scan/carving/RawFileInfo.h"

CRawFileInfoContainer::CRawFileInfoContainer() : m_iterator(&m_list) {}

CRawFileInfoContainer::~CRawFileInfoContainer() {
    for (CRawFileInfo* record : m_list) delete record;
    m_set.clear();
    m_list.clear();
}

void CRawFileInfoContainer::Add(CRawFileInfo* record) {
    if (record == nullptr) return;
    m_list.push_back(record);
    // Keeps the earlier record on a clash. Records mostly come in sector order (a scan's find
    // order, a restored state), so the end is the usual place and a good hint.
    m_set.emplace_hint(m_set.end(), record->m_u64StartSector, record);
}

CRawFileInfo* CRawFileInfoContainer::FindByStartSector(u64 sector) const {
    const auto it = m_set.find(sector);
    return it != m_set.end() ? it->second : nullptr;
}

void DeleteRawFileInfoContainer(CRawFileInfoContainer* container) { delete container; }
