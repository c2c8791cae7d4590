#include "filesystems/FileFilter.h"

#include "filesystems/FileProperties.h"

// The attribute bits a filter can test: read-only, hidden, system, volume label, directory,
// archive, encrypted, reparse point, compressed.
constexpr u32 kFilterableAttributes = 0xC7F;
// The state bits a filter can test: deleted, lost, cross-linked.
constexpr u32 kFilterableStates = 0x07;

bool CFileAttributeFilter::Accept(const IFileProperties* properties) {
    if (properties == nullptr || (properties->GetValidFields() & VALID_ATTRIBUTES) == 0) return false;
    if (m_nAttributeMask == -1) return true;
    return (static_cast<u32>(m_nAttributeMask) & properties->GetAttributes() & kFilterableAttributes) != 0;
}

bool CFileStateFilter::Accept(const IFileProperties* properties) {
    if (properties == nullptr || (properties->GetValidFields() & VALID_STATE) == 0) return false;
    if (m_nStateMask == -1) return true;
    return (static_cast<u32>(m_nStateMask) & properties->GetState() & kFilterableStates) != 0;
}
