// The record of one carved file (a file recognised by its first sector, with no file system
// behind it) and the container of every carved file of one complete scan.
#pragma once

#include <list>
#include <map>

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

template <class T>
class ListIterator : public IIterator<T> {
public:
    explicit ListIterator(const std::list<T>* list) : m_pList(list), m_position(list->end()) {}
    void First() override { m_position = m_pList->begin(); }
    void Next() override {
        if (m_position != m_pList->end()) ++m_position;
    }
    bool IsDone() const override { return m_position == m_pList->end(); }
    T CurrentItem() const override { return m_position != m_pList->end() ? *m_position : T{}; }

private:
    const std::list<T>* m_pList;
    typename std::list<T>::const_iterator m_position;
};

// Owns every record of its find-order list; the set keyed on the start sector (unique keys) keeps
// the first record added for a sector.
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
    std::map<u64, CRawFileInfo*> m_set;
    std::list<CRawFileInfo*> m_list;
    ListIterator<CRawFileInfo*> m_iterator;
};

void DeleteRawFileInfoContainer(CRawFileInfoContainer* container);
