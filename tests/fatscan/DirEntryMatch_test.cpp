// Found directory entries against carved files: which names are noted, and how a candidate's
// geometry places them.
#include <gtest/gtest.h>

#include <random>

#include "scan/DirEntryMatch.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/carving/RawFileInfo.h"

namespace {

// These ids are expected both in noted entries and in carved files; a match needs the two to be
// equal.
constexpr u16 kJpg = 33, kPng = 47;

// The extension is what follows the last dot, in either case, and something must stand before that
// dot. Length alone doesn't decide: the four letters of FH11 are known, those of jpeg are not.
TEST(DirEntryMatch, NamesNotedByTheirExtension) {
    struct Case {
        const char* name;
        u16 type;  // 0: not noted
    } cases[] = {
        {"IMG_0001.JPG", kJpg}, {"a.jpg", kJpg},   {"A.JPG", kJpg},  {"a.jpeg", 0},  {"JPGFILE", 0},
        {"ab", 0},             {"a.b", 0},         {"x.abcde", 0},   {".jpg", 0},    {"x.FH11", 27},
        {"x.zip", 68},         {"x.3ds", 1},       {"x.raw", 0},     {"a.b.png", kPng},
    };
    for (const Case& c : cases) {
        FoundEntryList list;
        const int added = list.AddEntry(c.name, static_cast<u8>(strlen(c.name)), 3, 10);
        EXPECT_EQ(added, c.type != 0) << c.name;
        // A name that isn't noted leaves the list empty, so there is no record 0 to look at.
        if (c.type) {
            EXPECT_EQ(list.Records()[0].m_wTypeId, c.type) << c.name;
        }
    }
    FoundEntryRecord wide;
    const char16_t name[] = u"Photo.Png";
    // The length counts UTF-16 units, 9 here, not bytes.
    EXPECT_EQ(FoundEntryRecord::FillFromWideName(wide, name, 9, 0, 0), 1);
    EXPECT_EQ(wide.m_wTypeId, kPng);
}

TEST(DirEntryMatch, NegativeClusterOrSectorIsNotNoted) {
    FoundEntryRecord r;
    // The cluster argument is the first cluster less 2, so a first cluster of 0 arrives as -2.
    EXPECT_EQ(FoundEntryRecord::FillFromName(r, "a.jpg", 5, static_cast<u64>(-2), 10), 0);  // first cluster 0
    EXPECT_EQ(FoundEntryRecord::FillFromName(r, "a.jpg", 5, 1, static_cast<u64>(-1)), 0);
    // A refused fill leaves the record recognisably unset: type 0, and all bits set in cluster and
    // sector.
    EXPECT_EQ(r.m_wTypeId, 0);
    EXPECT_EQ(r.m_u64Cluster, ~0ULL);
    EXPECT_EQ(r.m_u64Sector, ~0ULL);
}

struct Carved {
    u64 sector;
    u32 type;
};

void Fill(CRawFileInfoContainer& container, const std::vector<Carved>& files) {
    // Files go in as listed, without sorting; the random test below depends on look-ups working
    // for any order.
    for (const Carved& f : files) {
        auto* r = new CRawFileInfo;
        r->m_u64StartSector = f.sector;
        r->m_dwTypeId = f.type;
        container.Add(r);
    }
}

CSearchedPartitionInfo Candidate(u64 dataStart, u8 k, u32 total) {
    // dataStart and total are in sectors and k is sectors per cluster. The candidate's end is
    // counted from the data area: 8,000 + 100,000 = 108,000, itself already outside.
    CSearchedPartitionInfo c;
    c.m_u64DtAreaSect = dataStart;
    c.m_bClstSize = k;
    c.m_dwTotalSect = total;
    return c;
}

// An entry counts when it was seen inside the candidate and its computed start holds a carved file
// of its type. Entries are counted, not files, so two on one file give 2. Cluster 25,000 lands on
// 8,000 + 4 x 25,000 = 108,000, just past the end. With 2^62 the product is 2^64, which would wrap
// round to the carved file at 8,000 and must not match.
TEST(DirEntryMatch, CountsEntriesLandingOnCarvedFilesOfTheirType) {
    struct Entry {
        const char* name;
        u64 cluster;
        u64 sector;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<Carved> carved;
        u64 expected;
    } cases[] = {
        // IMG_0001.JPG, first cluster 5, seen at 10,000: F = 8,000 + 4 x 3 = 8,012.
        {"jpg on a jpg", {{"IMG_0001.JPG", 3, 10000}}, {{8012, kJpg}}, 1},
        {"jpg on a png", {{"IMG_0001.JPG", 3, 10000}}, {{8012, kPng}}, 0},
        {"off by a sector", {{"IMG_0001.JPG", 3, 10000}}, {{8013, kJpg}}, 0},
        {"seen before the data area", {{"IMG_0001.JPG", 3, 7999}}, {{8012, kJpg}}, 0},
        {"seen past the candidate", {{"A.JPG", 3, 9000}, {"B.JPG", 3, 108000}}, {{8012, kJpg}}, 1},
        {"one carved file, two entries", {{"A.JPG", 3, 9000}, {"B.JPG", 3, 9001}}, {{8012, kJpg}}, 2},
        {"placed past the candidate", {{"A.JPG", 25000, 9000}}, {{108000, kJpg}}, 0},
        {"a cluster whose placement leaves 64 bits", {{"A.JPG", 1ULL << 62, 9000}}, {{8000, kJpg}}, 0},
    };
    for (const Case& c : cases) {
        FoundEntryList list;
        for (const Entry& e : c.entries) list.AddEntry(e.name, static_cast<u8>(strlen(e.name)), e.cluster, e.sector);
        CRawFileInfoContainer container;
        Fill(container, c.carved);
        CSearchedPartitionInfo candidate = Candidate(8000, 4, 100000);
        // Starting at 7 shows that matches are added to the count already there and don't replace
        // it.
        candidate.m_u64MFiles = 7;
        CountMatchedFiles(list, &container, &candidate);
        EXPECT_EQ(candidate.m_u64MFiles, 7 + c.expected) << c.what;
    }
}

// The ordered look-up gives what a walk of the whole list from its start gives, for candidates
// all over the device and entries added out of order too.
TEST(DirEntryMatch, OrderedLookUpAgreesWithAWholeWalk) {
    // The fixed seed gives the same data on each run, so a failing index can be reproduced.
    std::mt19937_64 random(5);
    FoundEntryList list;
    std::vector<FoundEntryRecord> plain;
    CRawFileInfoContainer container;
    std::vector<Carved> carved;
    for (int i = 0; i < 400; ++i) carved.push_back({random() % 20000, random() % 2 ? kJpg : kPng});
    Fill(container, carved);
    for (int i = 0; i < 3000; ++i) {
        const char* name = random() % 2 ? "X.JPG" : "Y.PNG";
        const u64 sector = random() % 20000, cluster = random() % 3000;
        // The same entry goes into the list under test and into the plain copy that the slow count
        // walks.
        list.AddEntry(name, 5, cluster, sector);
        FoundEntryRecord r;
        FoundEntryRecord::FillFromName(r, name, 5, cluster, sector);
        plain.push_back(r);
    }
    // The walk below stops at the first sector past the candidate, which is right only for records
    // in sector order.
    std::stable_sort(plain.begin(), plain.end(), [](auto& a, auto& b) { return a.m_u64Sector < b.m_u64Sector; });
    for (int i = 0; i < 200; ++i) {
        // Cluster sizes are 1, 2, 4 or 8 sectors, and a total of 0 is possible, where nothing may
        // match.
        CSearchedPartitionInfo candidate = Candidate(random() % 20000, static_cast<u8>(1u << (random() % 4)),
                                                     static_cast<u32>(random() % 10000));
        u64 expected = 0;
        const u64 d = candidate.m_u64DtAreaSect, t = candidate.m_dwTotalSect, k = candidate.m_bClstSize;
        for (const FoundEntryRecord& r : plain) {
            if (r.m_u64Sector < d) continue;
            if (r.m_u64Sector >= d + t) break;
            // The largest placement is below 20,000 + 8 x 3,000 = 44,000, so this sum needs no
            // overflow check.
            const u64 f = d + k * r.m_u64Cluster;
            const CRawFileInfo* hit = f < d + t ? container.FindByStartSector(f) : nullptr;
            if (hit && hit->m_dwTypeId == r.m_wTypeId) ++expected;
        }
        CountMatchedFiles(list, &container, &candidate);
        ASSERT_EQ(candidate.m_u64MFiles, expected) << i;
    }
}

}  // namespace
