#include "ui/tools/match/SearchFilter.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"

namespace {

constexpr u32 kValidSize = 0x02;

u64 SaturatingProduct(u64 count, u64 unit) {
    return count > UINT64_MAX / unit ? UINT64_MAX : count * unit;
}

FILETIME EarlierBy(FILETIME now, u64 span) { return span > now ? 0 : now - span; }

u32 WhichTimeOf(u32 index) { return index < 32 ? 1u << index : 0; }

}  // namespace

SearchDateCriteria SearchDateInLastMonths(u32 whichIndex, u64 months, FILETIME now) {
    return {WhichTimeOf(whichIndex), EarlierBy(now, SaturatingProduct(months, kFileTimeMonth)), now};
}

SearchDateCriteria SearchDateInLastDays(u32 whichIndex, u64 days, FILETIME now) {
    return {WhichTimeOf(whichIndex), EarlierBy(now, SaturatingProduct(days, kFileTimeDay)), now};
}

SearchDateCriteria SearchDateBetween(u32 whichIndex, FILETIME from, FILETIME to) {
    return {WhichTimeOf(whichIndex), from, to};
}

SearchSizeCriteria SearchSizeInKilobytes(u32 modeIndex, u64 kilobytes) {
    return {modeIndex + 1, SaturatingProduct(kilobytes, 1024)};
}

FILETIME CurrentFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const i64 units = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return kFileTimeUnixEpoch + static_cast<u64>(std::max<i64>(units, 0));
}

FILETIME FileTimeFromUnixMilliseconds(i64 milliseconds) {
    // Before 1601 there is no file time; clamp rather than wrap.
    const i64 earliest = -static_cast<i64>(kFileTimeUnixEpoch / 10000);
    if (milliseconds <= earliest) return 0;
    return kFileTimeUnixEpoch + static_cast<u64>(milliseconds) * 10000;
}

bool MatchFileDate(const IFileProperties* properties, const SearchDateCriteria& criteria) {
    if (properties == nullptr) return false;
    const u32 valid = properties->GetValidFields();
    FILETIME t = 0;
    switch (criteria.dwWhichTime) {
    case SEARCH_TIME_MODIFIED:
        if ((valid & VALID_MODIFICATION_TIME) == 0) return false;
        properties->GetModificationTime(&t);
        break;
    case SEARCH_TIME_CREATED:
        if ((valid & VALID_CREATION_TIME) == 0) return false;
        properties->GetCreationTime(&t);
        break;
    case SEARCH_TIME_ACCESSED:
        if ((valid & VALID_ACCESS_TIME) == 0) return false;
        properties->GetAccessTime(&t);
        break;
    default:
        return false;
    }
    if (t == criteria.ftFrom) return true;
    return criteria.ftFrom < t && t <= criteria.ftTo;
}

bool MatchFileSize(const IFileProperties* properties, const SearchSizeCriteria& criteria) {
    if (properties == nullptr || (properties->GetValidFields() & kValidSize) == 0) return false;
    const u64 size = properties->GetSize();
    switch (criteria.dwMode) {
    case SEARCH_SIZE_AT_MOST:
        return size <= criteria.u64Bytes;
    case SEARCH_SIZE_AT_LEAST:
        return size >= criteria.u64Bytes;
    default:
        return false;
    }
}

namespace {

// The settings of "Other Parameters:" count only while that section is checked.
bool CaseSensitiveOf(const SearchFileCriteria& c) { return (c.dwFlags & SEARCH_BY_OTHER) && c.bCaseSensitive; }

SearchFileCriteria Ordered(SearchFileCriteria c) {
    if (c.pattern.empty()) c.pattern.push_back('*');
    if (c.date.ftFrom > c.date.ftTo) std::swap(c.date.ftFrom, c.date.ftTo);
    return c;
}

}  // namespace

CSearchFileFilter::CSearchFileFilter(SearchFileCriteria criteria)
    : m_criteria(Ordered(std::move(criteria))),
      m_nameMatcher(m_criteria.pattern, CaseSensitiveOf(m_criteria), false, MATCH_MODE_SEARCH),
      m_typeMatcher(m_criteria.type.extensions) {
    m_encryptedFilter.m_nAttributeMask = m_criteria.bIncludeEncrypted ? -1 : FILE_ATTR_ENCRYPTED;
}

bool CSearchFileFilter::Match(const CFileNode* node) {
    if (node == nullptr || node->m_pProperties == nullptr) return false;
    const IFileProperties* p = node->m_pProperties;
    const u32 flags = m_criteria.dwFlags;
    if ((flags & SEARCH_BY_OTHER) && !m_criteria.bIncludeEncrypted && m_encryptedFilter.Accept(p)) return false;
    if (!MatchFileName(p, m_nameMatcher)) return false;
    if ((flags & SEARCH_BY_TYPE) && !MatchFileType(p, m_typeMatcher)) return false;
    if ((flags & SEARCH_BY_DATE) && !MatchFileDate(p, m_criteria.date)) return false;
    if ((flags & SEARCH_BY_SIZE) && !MatchFileSize(p, m_criteria.size)) return false;
    return true;
}

namespace {

u8 CheckStateOf(const CFileNode* n) { return n->m_pProperties ? n->m_pProperties->GetCheckState() : u8{CHECK_NONE}; }

// A folder's state from its children, as the tree's own toggling computes it: none checked and
// none partly (or no children) 0, all checked 2, else 1.
u8 StateFromChildren(const CFileNode* folder) {
    u32 all = 0, partly = 0, n = 0;
    for (const CFileNode* c = folder->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
        ++n;
        const u8 state = CheckStateOf(c);
        if (state == CHECK_ALL) ++all;
        else if (state == CHECK_PARTLY) ++partly;
    }
    if (n == 0 || (all == 0 && partly == 0)) return CHECK_NONE;
    return all == n ? CHECK_ALL : CHECK_PARTLY;
}

// Gives node the checked state as the tree's CheckNode(node, 0) would: a node with children takes
// it with its whole subtree. Volumes inside that subtree are added to volumes, so that their
// counters are recounted too. Ancestors wait for RecomputeAbove.
void CheckAlone(CFileSystemNode* root, CFileNode* node, std::vector<CFileSystemNode*>& volumes) {
    if (node->m_pFirstChild == nullptr) {
        root->CheckNode(node, 1);
        return;
    }
    std::vector<CFileNode*> pending{node};
    while (!pending.empty()) {
        CFileNode* n = pending.back();
        pending.pop_back();
        if (n->m_pProperties) n->m_pProperties->SetCheckState(CHECK_ALL);
        if (n != node && n->IsFileSystemNode()) volumes.push_back(static_cast<CFileSystemNode*>(n));
        for (CFileNode* c = n->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) pending.push_back(c);
    }
}

// After every node of changed took the checked state alone: recomputes, once each and deepest
// first, the state of every ancestor of a changed node from its children, then the counters of
// every file-system node that is a changed node or such an ancestor, or lies below a changed
// node (volumesBelow). The nodes above a changed
// node are found by walking up only until a node already seen, so the work is the number of
// distinct ancestors, not hits times depth.
void RecomputeAbove(const std::vector<CFileNode*>& changed, const std::vector<CFileSystemNode*>& volumesBelow) {
    for (CFileSystemNode* v : volumesBelow) v->RecomputeStatistics();
    if (changed.empty()) return;
    std::unordered_map<CFileNode*, size_t> depthOf;  // distance from the top of each ancestor
    std::vector<CFileNode*> chain;
    for (CFileNode* node : changed) {
        chain.clear();
        CFileNode* a = node->m_pParent;
        while (a != nullptr && depthOf.find(a) == depthOf.end()) {
            chain.push_back(a);
            a = a->m_pParent;
        }
        size_t depth = a == nullptr ? 0 : depthOf[a] + 1;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) depthOf.emplace(*it, depth++);
    }
    std::vector<std::pair<size_t, CFileNode*>> ancestors;
    ancestors.reserve(depthOf.size());
    for (const auto& [node, depth] : depthOf) ancestors.emplace_back(depth, node);
    std::sort(ancestors.begin(), ancestors.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [depth, folder] : ancestors)
        if (folder->m_pProperties) folder->m_pProperties->SetCheckState(StateFromChildren(folder));
    // Counters last, from the settled states; nested volumes before the volumes around them does
    // not matter, each count starts from scratch.
    for (CFileNode* node : changed)
        if (node->IsFileSystemNode()) static_cast<CFileSystemNode*>(node)->RecomputeStatistics();
    for (const auto& [depth, folder] : ancestors)
        if (folder->IsFileSystemNode()) static_cast<CFileSystemNode*>(folder)->RecomputeStatistics();
}

}  // namespace

u32 CollectSearchHits(CFileNode* node, CFileSystemNode* treeRoot, CSearchFileFilter& filter, SearchHitList* hits,
                      int autoSelect) {
    if (node == nullptr || hits == nullptr) return 0;
    const bool select = autoSelect && treeRoot != nullptr;
    std::vector<CFileNode*> checked;
    std::vector<CFileSystemNode*> volumesBelow;
    u32 found = 0;
    // Pre-order over the subtree below node: the next node to visit, and for every folder entered
    // the sibling to come back to. The stack is as deep as the tree, never the call stack.
    std::vector<CFileNode*> resume;
    CFileNode* current = node->m_pFirstChild;
    while (current != nullptr || !resume.empty()) {
        if (current == nullptr) {
            current = resume.back();
            resume.pop_back();
            continue;
        }
        if (filter.Match(current) && (current->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY) == 0) {
            if (select && current->m_pProperties->GetCheckState() != CHECK_ALL) {
                CheckAlone(treeRoot, current, volumesBelow);
                checked.push_back(current);
            }
            hits->nodes.push_back(current);
            ++hits->dwCount;
            ++found;
        }
        if (current->m_pFirstChild != nullptr) {
            if (current->m_pNextSibling != nullptr) resume.push_back(current->m_pNextSibling);
            current = current->m_pFirstChild;
        } else {
            current = current->m_pNextSibling;
        }
    }
    RecomputeAbove(checked, volumesBelow);
    return found;
}

u32 CheckNodesBatched(CFileSystemNode* treeRoot, const std::vector<CFileNode*>& nodes) {
    if (treeRoot == nullptr) return 0;
    std::vector<CFileNode*> checked;
    std::vector<CFileSystemNode*> volumesBelow;
    for (CFileNode* n : nodes) {
        if (n == nullptr || CheckStateOf(n) == CHECK_ALL) continue;
        CheckAlone(treeRoot, n, volumesBelow);
        checked.push_back(n);
    }
    RecomputeAbove(checked, volumesBelow);
    return static_cast<u32>(checked.size());
}
