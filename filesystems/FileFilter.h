// Predicates over file properties, used by the deleted-file view and the search tools.
#pragma once

#include "platform/Types.h"

class IFileProperties;

class IFileFilter {
public:
    virtual ~IFileFilter() = default;
    virtual bool Accept(const IFileProperties* properties) = 0;
};

// Accepts files whose attributes are valid and share a bit with the mask (-1 accepts every file
// with valid attributes). Only 0x001-0x040, 0x400 and 0x800 can match: sparse 0x200 and the bits
// above are never tested.
class CFileAttributeFilter : public IFileFilter {
public:
    bool Accept(const IFileProperties* properties) override;
    i32 m_nAttributeMask = -1;
};

// Accepts files whose state is valid and shares a bit with the mask among deleted, lost and
// cross-linked (-1 accepts every file with a valid state).
class CFileStateFilter : public IFileFilter {
public:
    bool Accept(const IFileProperties* properties) override;
    i32 m_nStateMask = 7;
};
