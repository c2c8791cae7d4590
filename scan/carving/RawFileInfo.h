// The record of one carved file (a file recognised by its first sector, with no file system
// behind it) and the container of every carved file of one complete scan.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/Types.h"

class IRawFileAnalyser;

constexpr u32 kNoAnalyserTypeId = 0xFFFF;

struct CRawFileInfo {
    u64 m_u64StartSector = 0;  // absolute sector of the scanned device where the file begins
    u64 m_u64Length = 0;       // bytes; 0 while unknown
    u32 m_dwTypeId = 0;        // carving type id of the file
    u32 m_dwAnalyserTypeId = kNoAnalyserTypeId;  // own id of the analyser that recognised it
    IRawFileAnalyser* m_pAnalyser = nullptr;     // borrowed; valid only during the scan that made it
};

// A cursor over a sequence; callers call First before a walk.
template <class T>
class IIterator {
public:
    virtual ~IIterator() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() const = 0;
    virtual T CurrentItem() const = 0;
};

// Walks a vector by index, so items appended during a walk are still reached.
template <class T>
class VectorIterator : public IIterator<T> {
public:
    explicit VectorIterator(const std::vector<T>* items) : m_pItems(items), m_position(items->size()) {}
    void First() override { m_position = 0; }
    void Next() override {
        if (m_position < m_pItems->size()) ++m_position;
    }
    bool IsDone() const override { return m_position >= m_pItems->size(); }
    T CurrentItem() const override { return m_position < m_pItems->size() ? (*m_pItems)[m_position] : T{}; }

private:
    const std::vector<T>* m_pItems;
    size_t m_position;
};

// Owns every record of its find-order list; the index keyed on the start sector (unique keys)
// keeps the first record added for a sector. Records nearly always arrive in rising sector order
// (a scan's find order, a restored state), so the index is a sorted vector that such records are
// appended to, with a map beside it for the few that come out of order.
class CRawFileInfoContainer {
public:
    CRawFileInfoContainer();
    ~CRawFileInfoContainer();
    CRawFileInfoContainer(const CRawFileInfoContainer&) = delete;
    CRawFileInfoContainer& operator=(const CRawFileInfoContainer&) = delete;

    // Takes ownership. A second record for a start sector stays in the list only.
    void Add(CRawFileInfo* record);
    CRawFileInfo* FindByStartSector(u64 sector) const;
    IIterator<CRawFileInfo*>* GetIterator() { return &m_iterator; }
    u64 GetCount() const { return m_list.size(); }

private:
    std::vector<std::pair<u64, CRawFileInfo*>> m_sorted;  // rising start sectors
    std::map<u64, CRawFileInfo*> m_outOfOrder;            // sectors never in m_sorted
    std::vector<CRawFileInfo*> m_list;
    VectorIterator<CRawFileInfo*> m_iterator;
};

void DeleteRawFileInfoContainer(CRawFileInfoContainer* container);
