// What the search dialog asks for, as one plain record (SearchFileCriteria), the filter built from
// it (CSearchFileFilter), and the walk that collects the hits below a chosen folder
// (CollectSearchHits). Plain C++: the dialog, the headless driver and the tests share it.
#pragma once

#include <string>
#include <vector>

#include "filesystems/FileFilter.h"
#include "filesystems/FileTime.h"
#include "platform/Types.h"
#include "ui/tools/match/FileMatchers.h"

class CFileNode;
class CFileSystemNode;
class IFileProperties;

// The detail sections of the search dialog, one bit each when checked.
enum SearchSectionFlags : u32 {
    SEARCH_BY_TYPE = 0x1,
    SEARCH_BY_DATE = 0x2,
    SEARCH_BY_SIZE = 0x4,
    SEARCH_BY_OTHER = 0x8,  // "Other Parameters:": case sensitivity and encrypted files
};

// Which time a date search reads: 1 << the index of "Modified", "Created", "Accessed".
enum SearchWhichTime : u32 { SEARCH_TIME_MODIFIED = 1, SEARCH_TIME_CREATED = 2, SEARCH_TIME_ACCESSED = 4 };

// "less than" and "more than": the index of the chosen entry plus one.
enum SearchSizeMode : u32 { SEARCH_SIZE_AT_MOST = 1, SEARCH_SIZE_AT_LEAST = 2 };

// One "month" of the date panel is 30 days; units of 100 ns.
constexpr u64 kFileTimeDay = 864000000000ull;
constexpr u64 kFileTimeMonth = 30 * kFileTimeDay;  // 25,920,000,000,000

struct SearchTypeCriteria {
    int nKind = 1;                  // 1 "(All Files)", 4 the second entry, 2 any other; never read
    std::string extensions = "*";   // the chosen type's ';'-joined extension list
    std::string typeName = "*";     // the chosen type's name
};

struct SearchDateCriteria {
    u32 dwWhichTime = SEARCH_TIME_MODIFIED;
    FILETIME ftFrom = 0;
    FILETIME ftTo = 0;
};

struct SearchSizeCriteria {
    u32 dwMode = SEARCH_SIZE_AT_MOST;
    u64 u64Bytes = 0;  // the entered kilobytes times 1024
};

// Copied by value. Text fields are std::string: a mask of 256 UTF-8 characters can be 1,024 bytes.
struct SearchFileCriteria {
    std::string pattern = "*";      // the typed mask, "*" when the box is empty
    int bAutoSelect = 0;            // "Auto select files"
    CFileNode* pLocation = nullptr; // the walk starts below this node; not owned
    u32 dwFlags = 0;                // SearchSectionFlags of the checked sections
    SearchTypeCriteria type;        // read only with SEARCH_BY_TYPE
    SearchDateCriteria date;        // read only with SEARCH_BY_DATE
    SearchSizeCriteria size;        // read only with SEARCH_BY_SIZE
    int bCaseSensitive = 0;         // counts only with SEARCH_BY_OTHER
    int bIncludeEncrypted = 1;      // counts only with SEARCH_BY_OTHER
};

// The date panel's three choices. whichIndex is the index of "Modified", "Created", "Accessed";
// now is the moment of OK as a UTC file time. The first two ranges end at now and reach back
// count months (1..120) or days (1..31); the third takes the pickers' readings as they are.
SearchDateCriteria SearchDateInLastMonths(u32 whichIndex, u64 months, FILETIME now);
SearchDateCriteria SearchDateInLastDays(u32 whichIndex, u64 days, FILETIME now);
SearchDateCriteria SearchDateBetween(u32 whichIndex, FILETIME from, FILETIME to);

// The size panel: modeIndex 0 "less than", 1 "more than"; kilobytes 0..1,000,000,000.
SearchSizeCriteria SearchSizeInKilobytes(u32 modeIndex, u64 kilobytes);

// The current system time as a UTC file time, and a picker reading (milliseconds since
// 1970-01-01 00:00 UTC, as read without any time-zone shift) as a file time.
FILETIME CurrentFileTime();
FILETIME FileTimeFromUnixMilliseconds(i64 milliseconds);

// from <= t <= to on the time that which-time names (modified needs valid bit 0x10, created 0x08,
// accessed 0x20); any other which-time or a missing bit fails.
bool MatchFileDate(const IFileProperties* properties, const SearchDateCriteria& criteria);
// Needs the size valid bit 0x02; "less than" passes size <= bytes, "more than" size >= bytes.
bool MatchFileSize(const IFileProperties* properties, const SearchSizeCriteria& criteria);

class CSearchFileFilter {
public:
    // Copies the criteria, builds the name matcher (search mode, whole word off), orders the date
    // range, builds the type matcher and the encrypted-files filter.
    explicit CSearchFileFilter(SearchFileCriteria criteria);
    CSearchFileFilter(const CSearchFileFilter&) = delete;
    CSearchFileFilter& operator=(const CSearchFileFilter&) = delete;

    // Encrypted files (with SEARCH_BY_OTHER and include encrypted off), then name, type, date and
    // size in that order; the first failing test answers false. Directories are the walk's affair.
    bool Match(const CFileNode* node);

    const SearchFileCriteria& GetCriteria() const { return m_criteria; }
    const CFileNameMatcher& GetNameMatcher() const { return m_nameMatcher; }
    const CFileTypeMatcher& GetTypeMatcher() const { return m_typeMatcher; }

private:
    SearchFileCriteria m_criteria;
    CFileNameMatcher m_nameMatcher;
    CFileTypeMatcher m_typeMatcher;
    CFileAttributeFilter m_encryptedFilter;
};

// The found-files page's list of search results. The search appends; it never clears.
struct SearchHitList {
    u32 dwCount = 0;
    std::vector<CFileNode*> nodes;
};

// Walks the subtree below node (node itself is not tested) in pre-order, siblings in list order,
// with an explicit stack: found trees can be 100,000 folders deep. Every child that the filter
// accepts and that is no directory is appended to hits. With autoSelect, every hit not yet fully
// checked is checked; the folder states and counters of treeRoot's tree are then recomputed once,
// which leaves the tree as toggling each such hit through CheckNode would, without walking every
// hit's ancestors. Answers the number of hits appended.
u32 CollectSearchHits(CFileNode* node, CFileSystemNode* treeRoot, CSearchFileFilter& filter, SearchHitList* hits,
                      int autoSelect);

// The batch behind auto select, for callers that check a list of nodes at once: each node not
// yet fully checked takes the checked state (its subtree with it), then the states of their
// ancestors and the counters of the file-system nodes above, at and below them are recomputed
// once. The states and the root's counters are those of toggling each node through CheckNode;
// volumes inside a checked folder are recounted too, where CheckNode leaves them as they were.
// Answers the nodes changed.
u32 CheckNodesBatched(CFileSystemNode* treeRoot, const std::vector<CFileNode*>& nodes);
