#include "ui/tools/match/SearchFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"

namespace {

constexpr u32 kValidName = 0x01;
constexpr u32 kValidSize = 0x02;
constexpr u32 kAllValid = 0xFF;

// A node with a plain properties record, attached in front of parent's children.
template <typename Node = CFileNode>
Node* Add(CFileNode* parent, const char* name, u16 attributes = 0, u64 size = 0, u32 valid = kAllValid) {
    Node* n = new Node();
    auto* p = new CMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = attributes;
    p->m_u64Size = size;
    p->m_dwValidFields = valid;
    n->m_pProperties = p;
    if (parent) AttachChildNode(parent, n);
    return n;
}

CMyFileProperties* Props(CFileNode* n) { return static_cast<CMyFileProperties*>(n->m_pProperties); }

// A moment well inside the range of file times: 2026-06-01 12:00 UTC.
constexpr FILETIME kNow = kFileTimeUnixEpoch + 1780315200ull * 10000000ull;

bool Matches(const SearchFileCriteria& criteria, CFileNode* node) {
    CSearchFileFilter filter(criteria);
    return filter.Match(node);
}

TEST(SearchDates, LastMonthsAndDaysEndAtNow) {
    SearchDateCriteria m = SearchDateInLastMonths(0, 1, kNow);
    EXPECT_EQ(m.dwWhichTime, SEARCH_TIME_MODIFIED);
    EXPECT_EQ(m.ftTo, kNow);
    EXPECT_EQ(m.ftFrom, kNow - 25920000000000ull);
    SearchDateCriteria d = SearchDateInLastDays(2, 31, kNow);
    EXPECT_EQ(d.dwWhichTime, SEARCH_TIME_ACCESSED);
    EXPECT_EQ(d.ftFrom, kNow - 31 * 864000000000ull);
    EXPECT_EQ(SearchDateInLastMonths(1, 120, kNow).dwWhichTime, SEARCH_TIME_CREATED);
    // Reaching back past 1601 stops there instead of wrapping.
    EXPECT_EQ(SearchDateInLastMonths(0, 1, 5).ftFrom, 0u);
    EXPECT_EQ(FileTimeFromUnixMilliseconds(0), kFileTimeUnixEpoch);
    EXPECT_EQ(FileTimeFromUnixMilliseconds(1500), kFileTimeUnixEpoch + 15000000ull);
    EXPECT_GT(CurrentFileTime(), kFileTimeUnixEpoch);
}

TEST(SearchDates, BoundsAreInclusiveAndNeedTheirOwnValidBit) {
    CMyFileProperties p;
    p.m_dwValidFields = kAllValid;
    const SearchDateCriteria month = SearchDateInLastMonths(0, 1, kNow);
    struct Case {
        FILETIME t;
        bool expected;
    } cases[] = {
        {month.ftFrom, true}, {month.ftFrom - 1, false}, {kNow, true}, {kNow + 1, false}, {kNow - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        p.m_ftModification = c.t;
        EXPECT_EQ(MatchFileDate(&p, month), c.expected);
    }
    // Which time and valid bit are crossed: modified needs 0x10, created 0x08, accessed 0x20.
    p.m_ftModification = p.m_ftCreation = p.m_ftAccess = kNow;
    struct Bit {
        u32 which;
        u32 bit;
    } bits[] = {{SEARCH_TIME_MODIFIED, VALID_MODIFICATION_TIME},
                {SEARCH_TIME_CREATED, VALID_CREATION_TIME},
                {SEARCH_TIME_ACCESSED, VALID_ACCESS_TIME}};
    for (const Bit& b : bits) {
        SCOPED_TRACE(b.which);
        SearchDateCriteria c = month;
        c.dwWhichTime = b.which;
        p.m_dwValidFields = b.bit;
        EXPECT_TRUE(MatchFileDate(&p, c));
        p.m_dwValidFields = kAllValid & ~b.bit;
        EXPECT_FALSE(MatchFileDate(&p, c));
    }
    SearchDateCriteria odd = month;
    odd.dwWhichTime = 3;
    p.m_dwValidFields = kAllValid;
    EXPECT_FALSE(MatchFileDate(&p, odd));
    // A time equal to the start passes whatever the end says.
    SearchDateCriteria reversed{SEARCH_TIME_MODIFIED, kNow, kNow - 10};
    EXPECT_TRUE(MatchFileDate(&p, reversed));
}

TEST(SearchFilter, SwapsAReversedRange) {
    CFileNode* file = Add(nullptr, "a.jpg");
    Props(file)->m_ftModification = kNow - 5 * kFileTimeDay;
    SearchFileCriteria c;
    c.dwFlags = SEARCH_BY_DATE;
    c.date = SearchDateBetween(0, kNow, kNow - 10 * kFileTimeDay);  // "from" later than "up to"
    CSearchFileFilter filter(c);
    EXPECT_EQ(filter.GetCriteria().date.ftFrom, kNow - 10 * kFileTimeDay);
    EXPECT_EQ(filter.GetCriteria().date.ftTo, kNow);
    EXPECT_TRUE(filter.Match(file));
    Props(file)->m_ftModification = kNow + 1;
    EXPECT_FALSE(filter.Match(file));
    delete file->m_pProperties;
    delete file;
}

TEST(SearchSizes, LessAndMoreIncludeTheBound) {
    struct Case {
        u32 modeIndex;
        u64 kilobytes;
        u64 size;
        u32 valid;
        bool expected;
    } cases[] = {
        {0, 0, 0, kValidSize, true},         {0, 0, 1, kValidSize, false},
        {1, 0, 0, kValidSize, true},         {1, 0, UINT64_MAX, kValidSize, true},
        {0, 4, 4096, kValidSize, true},      {1, 4, 4096, kValidSize, true},
        {0, 4, 4097, kValidSize, false},     {1, 4, 4095, kValidSize, false},
        {1, 0, 10, kAllValid & ~kValidSize, false},
        // Unsigned: a size past 2^63 is large, not negative.
        {0, 1000000000, 1ull << 63, kValidSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modeIndex << " " << c.kilobytes << " " << c.size);
        CMyFileProperties p;
        p.m_u64Size = c.size;
        p.m_dwValidFields = c.valid;
        EXPECT_EQ(MatchFileSize(&p, SearchSizeInKilobytes(c.modeIndex, c.kilobytes)), c.expected);
    }
    CMyFileProperties p;
    p.m_dwValidFields = kValidSize;
    EXPECT_FALSE(MatchFileSize(&p, SearchSizeCriteria{3, 0}));
}

// The settings of "Other Parameters:" count only while that section is on.
TEST(SearchFilter, OtherParametersCountOnlyWithTheirFlag) {
    CFileNode* secret = Add(nullptr, "Secret.JPG", FILE_ATTR_ENCRYPTED);
    SearchFileCriteria c;
    c.pattern = "*.jpg";
    c.bIncludeEncrypted = 0;
    c.bCaseSensitive = 1;
    EXPECT_TRUE(Matches(c, secret));  // section off: encrypted included, case ignored
    c.dwFlags = SEARCH_BY_OTHER;
    EXPECT_FALSE(Matches(c, secret));  // encrypted left out
    c.bIncludeEncrypted = 1;
    EXPECT_FALSE(Matches(c, secret));  // case now counts: ".JPG" is not ".jpg"
    c.pattern = "*.JPG";
    EXPECT_TRUE(Matches(c, secret));
    // Attributes that are not valid cannot show the encrypted bit.
    c.bIncludeEncrypted = 0;
    Props(secret)->m_dwValidFields = kAllValid & ~VALID_ATTRIBUTES;
    EXPECT_TRUE(Matches(c, secret));
    delete secret->m_pProperties;
    delete secret;
}

TEST(SearchFilter, SectionsTestInOrderAndOnlyWhenChecked) {
    CFileNode* photo = Add(nullptr, "holiday.jpeg", 0, 3000);
    Props(photo)->m_ftModification = kNow - kFileTimeDay;
    SearchFileCriteria c;  // no section, pattern "*"
    EXPECT_TRUE(Matches(c, photo));
    c.pattern = "";  // an empty mask counts as "*"
    EXPECT_TRUE(Matches(c, photo));
    c.type.extensions = ".png";  // filled but not checked: not read
    c.size = SearchSizeInKilobytes(0, 1);
    c.date = SearchDateInLastDays(0, 1, kNow - 2 * kFileTimeDay);
    EXPECT_TRUE(Matches(c, photo));
    c.dwFlags = SEARCH_BY_TYPE;
    EXPECT_FALSE(Matches(c, photo));
    c.type.extensions = ".jpg;.jpeg";
    EXPECT_TRUE(Matches(c, photo));
    c.dwFlags |= SEARCH_BY_SIZE;
    EXPECT_FALSE(Matches(c, photo));  // 3000 bytes is more than 1 KB
    c.size = SearchSizeInKilobytes(1, 1);
    EXPECT_TRUE(Matches(c, photo));
    c.dwFlags |= SEARCH_BY_DATE;
    EXPECT_FALSE(Matches(c, photo));
    c.date = SearchDateInLastDays(0, 1, kNow);
    EXPECT_TRUE(Matches(c, photo));
    // A carved file without times never passes a date search.
    Props(photo)->m_dwValidFields = kValidName | kValidSize | VALID_ATTRIBUTES;
    EXPECT_FALSE(Matches(c, photo));
    // Without a valid name nothing passes, whatever else is asked.
    Props(photo)->m_dwValidFields = kAllValid & ~kValidName;
    EXPECT_FALSE(Matches(SearchFileCriteria{}, photo));
    delete photo->m_pProperties;
    delete photo;
}

// ---- the hit walk ----

std::vector<std::string> Names(const SearchHitList& hits) {
    std::vector<std::string> out;
    for (CFileNode* n : hits.nodes) out.push_back(n->m_pProperties->GetName());
    return out;
}

TEST(CollectSearchHits, PreOrderFilesOnlyAppending) {
    // root ─ A/ ─ a1.jpg, B/ ─ b1.jpg
    //      └ r1.jpg, C.jpg/ (a folder named like a file), r2.txt
    CFileSystemNode* root = Add<CFileSystemNode>(nullptr, "root", FILE_ATTR_DIRECTORY);
    FileTree guard{root};
    Add(root, "r2.txt");
    CFileNode* c = Add(root, "C.jpg", FILE_ATTR_DIRECTORY);
    Add(root, "r1.jpg");
    CFileNode* a = Add(root, "A", FILE_ATTR_DIRECTORY);
    CFileNode* b = Add(a, "B", FILE_ATTR_DIRECTORY);
    Add(b, "b1.jpg");
    Add(a, "a1.jpg");
    Add(c, "c1.jpg");
    SearchFileCriteria criteria;
    criteria.pattern = "*.jpg";
    CSearchFileFilter filter(criteria);
    SearchHitList hits;
    EXPECT_EQ(CollectSearchHits(root, root, filter, &hits, 0), 4u);
    EXPECT_EQ(Names(hits), (std::vector<std::string>{"a1.jpg", "b1.jpg", "r1.jpg", "c1.jpg"}));
    EXPECT_EQ(hits.dwCount, 4u);
    // The start node is not tested; a second search appends.
    EXPECT_EQ(CollectSearchHits(a, root, filter, &hits, 0), 2u);
    EXPECT_EQ(hits.dwCount, 6u);
    EXPECT_EQ(Names(hits)[4], "a1.jpg");
    EXPECT_EQ(CollectSearchHits(nullptr, root, filter, &hits, 0), 0u);
}

TEST(CollectSearchHits, AVeryDeepChainNeedsNoCallStack) {
    CFileSystemNode* root = Add<CFileSystemNode>(nullptr, "root", FILE_ATTR_DIRECTORY);
    FileTree guard{root};
    CFileNode* folder = root;
    for (int i = 0; i < 200000; ++i) {
        Add(folder, "x.jpg");
        folder = Add(folder, "d", FILE_ATTR_DIRECTORY);
    }
    SearchFileCriteria criteria;
    CSearchFileFilter filter(criteria);
    SearchHitList hits;
    EXPECT_EQ(CollectSearchHits(root, root, filter, &hits, 1), 200000u);
    EXPECT_EQ(root->m_pProperties->GetCheckState(), CHECK_PARTLY);  // the last folder is empty
    NodeStatistics s;
    root->GetStatistics(&s);
    EXPECT_EQ(s.dwCheckedFiles, 200000u);
}

TEST(CollectSearchHits, AutoSelectLeavesACheckedHitAlone) {
    CFileSystemNode* root = Add<CFileSystemNode>(nullptr, "root", FILE_ATTR_DIRECTORY);
    FileTree guard{root};
    CFileNode* folder = Add(root, "DCIM", FILE_ATTR_DIRECTORY);
    CFileNode* kept = Add(folder, "kept.jpg", 0, 10);
    Add(folder, "other.txt", 0, 20);
    CFileNode* fresh = Add(folder, "fresh.jpg", 0, 30);
    root->CheckNode(kept, 0);
    SearchFileCriteria criteria;
    criteria.pattern = "*.jpg";
    CSearchFileFilter filter(criteria);
    SearchHitList hits;
    EXPECT_EQ(CollectSearchHits(root, root, filter, &hits, 1), 2u);
    EXPECT_EQ(Props(kept)->m_bCheckState, CHECK_ALL);
    EXPECT_EQ(Props(fresh)->m_bCheckState, CHECK_ALL);
    EXPECT_EQ(Props(folder)->m_bCheckState, CHECK_PARTLY);
    NodeStatistics s;
    root->GetStatistics(&s);
    EXPECT_EQ(s.dwCheckedFiles, 2u);
    EXPECT_EQ(s.u64CheckedBytes, 40u);
    // Without auto select nothing changes.
    SearchHitList again;
    criteria.pattern = "*.txt";
    CSearchFileFilter txt(criteria);
    EXPECT_EQ(CollectSearchHits(root, root, txt, &again, 0), 1u);
    root->GetStatistics(&s);
    EXPECT_EQ(s.dwCheckedFiles, 2u);
}

// A random tree of folders, files, empty folders and volumes
// nested inside the root, with some nodes toggled as a user would. Built twice from one seed.
CFileSystemNode* RandomTree(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
    const char* names[] = {"a.jpg", "b.JPG", "c.png", "d.txt", "e.jpeg", "Ä.jpg"};
    CFileSystemNode* root = Add<CFileSystemNode>(nullptr, "root", FILE_ATTR_DIRECTORY);
    std::vector<CFileNode*> folders{root};
    std::vector<CFileNode*> all;
    for (int i = 0; i < 400; ++i) {
        CFileNode* parent = folders[pick(static_cast<u32>(folders.size()))];
        const u32 kind = pick(10);
        CFileNode* n;
        if (kind == 0) {
            n = Add<CFileSystemNode>(parent, "volume", FILE_ATTR_DIRECTORY);
            folders.push_back(n);
        } else if (kind <= 2) {
            n = Add(parent, "folder", FILE_ATTR_DIRECTORY);
            folders.push_back(n);
        } else {
            const u16 attributes = pick(4) == 0 ? FILE_ATTR_ENCRYPTED : pick(4) == 0 ? FILE_ATTR_COMPRESSED : 0;
            n = Add(parent, names[pick(6)], attributes, pick(100000));
        }
        all.push_back(n);
    }
    UpdateFolderCheckStates(root);
    for (int i = 0; i < 60; ++i) root->CheckNode(all[pick(static_cast<u32>(all.size()))], 0);
    // Toggling a folder leaves the counters of volumes below it as they were; start from counters
    // that are all true.
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(root, nodes);
    for (CFileNode* n : nodes)
        if (n->IsFileSystemNode()) static_cast<CFileSystemNode*>(n)->RecomputeStatistics();
    return root;
}

// The two trees, built alike, have the same check state at every node and the same counters at
// the root; the first difference is reported. With everyVolume the counters of every volume
// inside agree too; without, those of actual are the true counts (toggling a folder through
// CheckNode leaves the counters of volumes below it as they were).
void ExpectSameChecks(CFileNode* expected, CFileNode* actual, bool everyVolume) {
    std::vector<CFileNode*> a, b;
    CollectSubtreeNodes(expected, a);
    CollectSubtreeNodes(actual, b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i]->m_pProperties->GetCheckState(), b[i]->m_pProperties->GetCheckState())
            << "node " << i << " " << a[i]->m_pProperties->GetName();
        if (!a[i]->IsFileSystemNode()) continue;
        NodeStatistics sa, sb;
        static_cast<CFileSystemNode*>(a[i])->GetStatistics(&sa);
        static_cast<CFileSystemNode*>(b[i])->GetStatistics(&sb);
        if (!everyVolume && a[i] != expected) sa = WalkSubtreeStatistics(b[i]);
        ASSERT_TRUE(sa == sb) << "volume " << i << ": checked " << sa.dwCheckedFiles << " against "
                              << sb.dwCheckedFiles << ", bytes " << sa.u64CheckedBytes << " against "
                              << sb.u64CheckedBytes;
    }
}

// The search as toggling each hit through the tree's CheckNode, recursively, would leave it.
void CollectTogglingEachHit(CFileNode* node, CFileSystemNode* root, CSearchFileFilter& filter, SearchHitList& hits) {
    for (CFileNode* c = node->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
        if (filter.Match(c) && (c->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY) == 0) {
            if (c->m_pProperties->GetCheckState() != CHECK_ALL) root->CheckNode(c, 0);
            hits.nodes.push_back(c);
            ++hits.dwCount;
        }
        CollectTogglingEachHit(c, root, filter, hits);
    }
}

TEST(CollectSearchHits, AutoSelectEqualsTogglingEachHit) {
    for (const char* mask : {"*", "*.jpg", "?.jpg", "a*"}) {
        for (unsigned seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(testing::Message() << mask << " seed " << seed);
            FileTree expected{RandomTree(seed)};
            FileTree actual{RandomTree(seed)};
            SearchFileCriteria criteria;
            criteria.pattern = mask;
            CSearchFileFilter filter(criteria);
            // Start below the root's first folder now and then, so ancestors above the walk count.
            CFileNode* startExpected = expected.get();
            CFileNode* startActual = actual.get();
            if (seed % 3 == 0 && expected->m_pFirstChild != nullptr) {
                startExpected = expected->m_pFirstChild;
                startActual = actual->m_pFirstChild;
            }
            SearchHitList hitsExpected, hitsActual;
            CollectTogglingEachHit(startExpected, expected.get(), filter, hitsExpected);
            CollectSearchHits(startActual, actual.get(), filter, &hitsActual, 1);
            EXPECT_EQ(hitsExpected.dwCount, hitsActual.dwCount);
            ExpectSameChecks(expected.get(), actual.get(), true);
        }
    }
}

TEST(CheckNodesBatched, EqualsTogglingEachNode) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        FileTree expected{RandomTree(seed)};
        FileTree actual{RandomTree(seed)};
        std::vector<CFileNode*> nodesExpected, nodesActual;
        CollectSubtreeNodes(expected.get(), nodesExpected);
        CollectSubtreeNodes(actual.get(), nodesActual);
        std::vector<CFileNode*> chosen;
        std::mt19937 rng(seed * 7);
        for (size_t i = 0; i < nodesExpected.size(); ++i) {
            if (rng() % 5 != 0 || nodesExpected[i] == expected.get()) continue;
            if (nodesExpected[i]->m_pProperties->GetCheckState() != CHECK_ALL)
                expected->CheckNode(nodesExpected[i], 0);
            chosen.push_back(nodesActual[i]);
        }
        CheckNodesBatched(actual.get(), chosen);
        ExpectSameChecks(expected.get(), actual.get(), false);
    }
}

}  // namespace
