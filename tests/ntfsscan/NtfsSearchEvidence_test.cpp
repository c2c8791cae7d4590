// The NTFS searcher's evidence on structures built by hand: boot sectors and their backups,
// volume sizes of 2^32 sectors and more, the checked arithmetic of volume starts, restart pages,
// records, index buffers and log pages that cross a step, and the pruning of many candidates.
#include <gtest/gtest.h>

#include <climits>

#include "scan/NtfsPartitionTree.h"
#include "scan/NtfsSearchController.h"
#include "tests/ntfsscan/NtfsHandVolume.h"

namespace {

using namespace ntfsscan_test;

// start, cluster size -> flags of the candidates the searcher holds.
using Found = std::map<std::pair<u64, u32>, u32>;

Found FlagsOf(const CNTFSSearchController& s) {
    Found out;
    for (const auto& [key, c] : s.Candidates()) out[{key.first, key.second}] |= c->GetEvidenceFlags();
    return out;
}

// Runs the searcher over [first, first + count) of the device in steps of 1000, as the scan does.
void SearchRange(CNTFSSearchController& s, IStorageDevice* device, u64 first, u64 count, SearchStatistics* st) {
    for (u64 at = first; at < first + count; at += 1000) s.Search(at, std::min<u64>(1000, first + count - at), st);
}

struct Searched {
    CNTFSSearchController s;
    SearchStatistics stats;
    explicit Searched(IStorageDevice* device, bool end = true) {
        s.SetDevice(device);
        s.SetSectorsPerStep(1000);
        s.BeginSearch();
        SearchRange(s, device, 0, device->GetSectorCount(), &stats);
        if (end) s.EndSearch();
    }
};

TEST(NtfsSearchEvidence, BootSectorsAndTheirBackups) {
    constexpr u32 A = NTFS_EVIDENCE_FIRST_BOOT, B = NTFS_EVIDENCE_LAST_BOOT;
    struct Case {
        const char* name;
        std::vector<std::pair<u64, u64>> boots;  // sector, total sectors
        Found expected;
    } cases[] = {
        // The first boot sector at 9000 proposes a volume ending at it (at 1000); the backup at
        // 17000 finds the candidate at 9000, which gains 0x002, and the proposal goes.
        {"both", {{9000, 8000}, {17000, 8000}}, {{{9000, 8}, A | B}}},
        {"lone backup", {{17000, 8000}}, {{{9000, 8}, B}, {{17000, 8}, A}}},
        {"lone first", {{9000, 8000}}, {{{1000, 8}, B}, {{9000, 8}, A}}},
        // A total beyond every start: s - T and s - 2T are negative, or do not fit 64 bits.
        {"huge", {{500, 1ULL << 62}}, {{{500, 8}, A}}},
        {"wraps", {{700, ~0ULL}}, {{{700, 8}, A}}},
        {"top bit", {{900, (1ULL << 63) + 5}}, {{{900, 8}, A}}},
    };
    for (const Case& c : cases) {
        SparseDevice device(20000);
        for (auto [s, t] : c.boots) device.Put(s, BootSector(t));
        Searched run(&device, false);
        EXPECT_EQ(FlagsOf(run.s), c.expected) << c.name;
        EXPECT_EQ(run.stats.NTFSBootRecords, c.boots.size()) << c.name;
    }
}

TEST(NtfsSearchEvidence, CandidateStartsUseCheckedArithmetic) {
    SparseDevice device(1u << 20);
    CNTFSSearchController s;
    s.SetDevice(&device);
    struct Case {
        u64 sector;
        i64 lcn;
        u32 k;
        i64 start;  // -1: no candidate
    } cases[] = {
        {1000, 10, 8, 920},
        {1000, 124, 8, 8},
        {1000, 125, 8, 0},
        {1000, 126, 8, -1},              // before sector 0
        {1000, 0, 8, -1},                // closer than 8 sectors before the structure
        {1000, -5, 8, -1},               // a negative LCN from disk puts the start after it
        {1000, INT64_MAX / 4, 8, -1},    // L x k overflows
        {1000, INT64_MIN / 2, 8, -1},    // so does a large negative one
        {5, 0, 1, -1},
        {~0ULL, 1, 8, -1},               // a sector beyond the signed range
        {(1ULL << 20) + 100, 10, 8, -1}, // a start past the device
    };
    for (const Case& c : cases) {
        std::unique_ptr<CSearchedNTFSPartitionInfo> r(
            s.BuildPartitionInfoAccordingtoFileRecord(c.sector, c.lcn, c.k, NTFS_EVIDENCE_SINGLE_MFT));
        if (c.start < 0) {
            EXPECT_EQ(r, nullptr) << c.sector << " " << c.lcn;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.sector << " " << c.lcn;
        EXPECT_EQ(r->m_u64DtAreaSect, static_cast<u64>(c.start));
        EXPECT_EQ(r->m_u64TotalClusters, ((1u << 20) - static_cast<u64>(c.start)) / c.k);
        EXPECT_EQ(r->GetTotalSectors(), r->m_u64TotalClusters * c.k);
    }
    const std::vector<u8> boot = BootSector(5000);
    EXPECT_EQ(s.BuildNtfsCandidateFromBootSector(boot.data(), -1, NTFS_EVIDENCE_FIRST_BOOT), nullptr);
    EXPECT_EQ(s.BuildNtfsCandidateFromBootSector(boot.data(), 1 << 20, NTFS_EVIDENCE_FIRST_BOOT), nullptr);
    EXPECT_EQ(s.BuildNtfsCandidateFromBootSector(boot.data(), (1 << 20) - 7, NTFS_EVIDENCE_FIRST_BOOT), nullptr);
    const std::vector<u8> tiny = BootSector(7);
    EXPECT_EQ(s.BuildNtfsCandidateFromBootSector(tiny.data(), 0, NTFS_EVIDENCE_FIRST_BOOT), nullptr);
}

// A volume of 2^33 sectors (4 TiB): its size, its $MFT far past 2^32 sectors and a photo recorded
// there survive the search and the tree.
TEST(NtfsSearchEvidence, VolumesOf2To32SectorsAndMoreKeepTheirWholeSize) {
    const u64 n = 1ULL << 33;
    SparseDevice device(n);
    device.Put(0, BootSector(n - 1));
    device.Put(n - 1, BootSector(n - 1));
    const u64 mftSector = (1ULL << 32) + 4096;
    const u64 mftLcn = mftSector / 8;
    device.Put(mftSector, Record(0, u"$MFT", 5, Data(mftLcn, 32, 128 * 1024), true));
    device.Put(mftSector + 128, Record(64, u"far.jpg", 5, Data(mftLcn + 1000, 2, 5000)));
    std::vector<u8> photo(8192, 0);
    photo[0] = 0xFF;
    photo[1] = 0xD8;
    device.Put((mftLcn + 1000) * 8, photo);

    CNTFSSearchController s;
    s.SetDevice(&device);
    s.BeginSearch();
    SearchStatistics stats;
    s.Search(0, 1000, &stats);
    s.Search(mftSector - 96, 1000, &stats);
    s.Search(n - 1000, 1000, &stats);
    s.EndSearch();
    std::vector<CSearchedPartitionInfo*> out;
    s.GetSearchedPartitions(out);
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned(out.begin(), out.end());
    ASSERT_EQ(out.size(), 1u);
    auto* c = static_cast<CSearchedNTFSPartitionInfo*>(out[0]);
    EXPECT_EQ(c->m_u64StartSect, 0u);
    EXPECT_EQ(c->GetEvidenceFlags(), u32{NTFS_EVIDENCE_FIRST_BOOT | NTFS_EVIDENCE_LAST_BOOT | NTFS_EVIDENCE_SINGLE_MFT});
    EXPECT_EQ(c->GetTotalSectors(), (n - 1) / 8 * 8);
    EXPECT_EQ(c->m_u64TotalClusters, (n - 1) / 8);
    EXPECT_EQ(c->m_dwTotalSect, 0xFFFFFFFFu);  // the stored field saturates instead of wrapping
    EXPECT_EQ(c->m_u64MFTSector, mftSector);

    NtfsPartitionTreeBuilder builder(s.MftList(), s.FileRecordRuns(), nullptr, c, &device, 0, nullptr);
    builder.SelectMftTables();
    EXPECT_EQ(builder.TableCount(), 1u) << "the $MFT lies past 2^32 sectors but inside the volume";
    CFileSystemNode* root = builder.BuildWorker();
    ASSERT_NE(root, nullptr);
    CFileNode* file = root->m_pFirstChild;
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->m_pProperties->GetName(), "far.jpg");
    EXPECT_EQ(static_cast<CNTFSFileProperties*>(file->m_pProperties)->m_u64RecordSector, mftSector + 128);
    FreeFileTree(root);
}

TEST(NtfsSearchEvidence, AnMftWithoutAClusterSizeProposesEverySize) {
    // Record 0 at 100000 whose $DATA tells no size, then records 1 and 2 of the sequence; the
    // sequence ends at the record numbered wrongly.
    SparseDevice device(200000);
    device.Put(100000, Record(0, u"$MFT", 5, Data(100, 16, 0), true));
    device.Put(100002, Record(1, u"one.jpg", 5, {}));
    device.Put(100004, Record(2, u"two.jpg", 5, {}));
    device.Put(100006, Record(9, u"nine.jpg", 5, {}));
    Searched run(&device, false);
    Found expected;
    for (u32 k : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u}) expected[{100000 - 100 * k, k}] = NTFS_EVIDENCE_SINGLE_MFT;
    EXPECT_EQ(FlagsOf(run.s), expected);
    for (const auto& [key, c] : run.s.Candidates()) EXPECT_EQ(c->m_u64MFTSector, 100000u);
    EXPECT_EQ(run.stats.NTFSFileRecords, 4u);
    ASSERT_EQ(run.s.FileRecordRuns().size(), 1u);
    EXPECT_EQ(run.s.FileRecordRuns()[0].u64Count, 4u);
    ASSERT_EQ(run.s.MftList().size(), 1u);
    EXPECT_EQ(run.s.MftList()[0].bEstimatedSectorsPerCluster, 0);
}

TEST(NtfsSearchEvidence, RestartPagesPlacedThroughTheLogFileRecord) {
    constexpr u32 R1 = NTFS_EVIDENCE_FIRST_RSTR, R2 = NTFS_EVIDENCE_SECOND_RSTR;
    struct Case {
        const char* name;
        u64 recordSector;
        u64 volumeStart;
        int pages;  // 1 or 2
        Found expected;
    } cases[] = {
        // The log's first cluster is 0x100 (sector start + 2048).
        {"record first, pair", 100, 0, 2, {{{0, 8}, R1 | R2}}},
        {"pages first, pair", 9000, 0, 2, {{{0, 8}, R1 | R2}}},
        // A single page also proposes that it is the second of a pair starting 8 sectors before.
        {"record first, single", 100, 4096, 1, {{{4096, 8}, R1}, {{4088, 8}, R2}}},
        {"pages first, single", 9000, 4096, 1, {{{4096, 8}, R1}, {{4088, 8}, R2}}},
    };
    for (const Case& c : cases) {
        SparseDevice device(12000);
        device.Put(c.recordSector, LogFileRecord(0x100));
        for (int i = 0; i < c.pages; ++i) device.Put(c.volumeStart + 2048 + 8 * i, RestartPage());
        Searched run(&device, false);
        EXPECT_EQ(FlagsOf(run.s), c.expected) << c.name;
    }
}

// A FILE record, an index buffer and a log page that begin in the last sectors of a step are
// analysed whole when the next step continues it, and only then.
TEST(NtfsSearchEvidence, RecordsAndPagesThatCrossAStep) {
    SparseDevice device(6000);
    device.Put(0, BootSector(1ULL << 40));  // a candidate at 0 that reaches the device end
    // The log: record at 100, its clusters from sector 2048; two valid pages across the step end.
    device.Put(100, LogFileRecord(0x100));
    device.Put(2996, LogPage());
    device.Put(3004, LogPage());
    // A photo record in the last sector of the first step.
    device.Put(999, Record(70, u"IMG_0001.JPG", 5, Data(0x200, 2, 6000)));
    // A folder at 1500 whose index buffer (cluster 0x20 of a volume at 1996 - 8 x 0x20) starts
    // 4 sectors before the end of the second step.
    device.Put(1500, FolderRecord(80, 0x20));
    device.Put(1996, IndxBuffer(0, 80));

    struct Case {
        const char* name;
        std::vector<std::pair<u64, u64>> steps;
        bool whole;
    } cases[] = {
        {"contiguous steps", {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 1000}, {4000, 2000}}, true},
        {"a sector left out after each step", {{0, 1000}, {1001, 999}, {2001, 999}, {3001, 2999}}, false},
    };
    for (const Case& c : cases) {
        CNTFSSearchController s;
        s.SetDevice(&device);
        s.BeginSearch();
        SearchStatistics stats;
        for (auto [first, count] : c.steps) s.Search(first, count, &stats);
        EXPECT_EQ(stats.NTFSFileRecords, c.whole ? 3u : 2u) << c.name;
        const bool recordRun = !s.FileRecordRuns().empty() && s.FileRecordRuns().front().u64FirstSector == 999;
        EXPECT_EQ(recordRun, c.whole) << c.name;
        EXPECT_EQ(s.FoundEntries().Size(), c.whole ? 1u : 0u) << c.name;
        const Found flags = FlagsOf(s);
        EXPECT_EQ(flags.count({1996 - 8 * 0x20, 8}), c.whole ? 1u : 0u) << c.name;
        s.EndSearch();
        auto it = s.Candidates().find({0, 8});
        ASSERT_NE(it, s.Candidates().end()) << c.name;
        EXPECT_EQ(it->second->m_u64LogFileSector, 100u) << c.name;
        EXPECT_EQ(it->second->m_u64LogFileMatch, c.whole ? 16u : 8u) << c.name;
    }
}

TEST(NtfsSearchEvidence, ManyCandidatesArePruned) {
    // 1,500 boot sectors whose volumes would start before the disk as backups: 1,500 candidates
    // of confidence 10, and one more volume with both boot sectors (confidence 20) after them.
    SparseDevice device(1600);
    for (u64 s = 0; s < 1500; ++s) device.Put(s, BootSector(1ULL << 40, 8, s));
    device.Put(1550, BootSector(49, 1, 7));
    device.Put(1599, BootSector(49, 1, 7));
    Searched run(&device);
    std::set<u64> starts;
    for (const auto& [key, c] : run.s.Candidates()) starts.insert(key.first);
    EXPECT_EQ(starts.size(), 1001u);
    EXPECT_EQ(*starts.begin(), 0u);
    EXPECT_EQ(*std::prev(starts.end(), 2), 999u) << "the first 1000 stay whatever their confidence";
    EXPECT_EQ(*starts.rbegin(), 1550u) << "a later one stays with confidence above 10";

    // Index/folder evidence alone goes once more than 49 candidates remain, unless it matched
    // a second folder.
    for (int singles : {10, 60}) {
        SparseDevice d(200000);
        for (int i = 0; i < singles; ++i) {
            d.Put(1000 + 20 * i, FolderRecord(100 + i, 10 + i));
            d.Put(50000 + 16 * i, IndxBuffer(0, 100 + i));
        }
        // Two folders of one volume at 59200.
        d.Put(5000, FolderRecord(500, 100));
        d.Put(5002, FolderRecord(501, 102));
        d.Put(60000, IndxBuffer(0, 500));
        d.Put(60016, IndxBuffer(0, 501));
        Searched r(&d);
        const Found flags = FlagsOf(r.s);
        EXPECT_EQ(flags.size(), singles > 49 ? 1u : singles + 1u) << singles;
        auto it = r.s.Candidates().find({59200, 8});
        ASSERT_NE(it, r.s.Candidates().end()) << singles;
        EXPECT_EQ(it->second->m_u64MFolders, 1u);
        EXPECT_EQ(it->second->GetEvidenceFlags(), u32{NTFS_EVIDENCE_INDEX_FOLDER});
    }
}

TEST(NtfsSearchEvidence, HandedOverCandidatesBelongToTheCaller) {
    SparseDevice device(20000);
    device.Put(9000, BootSector(8000));
    device.Put(17000, BootSector(8000));
    auto s = std::make_unique<CNTFSSearchController>();
    s->SetDevice(&device);
    s->BeginSearch();
    SearchRange(*s, &device, 0, 20000, nullptr);
    s->EndSearch();
    std::vector<CSearchedPartitionInfo*> out;
    s->GetSearchedPartitions(out);
    ASSERT_EQ(out.size(), 1u);
    s->GetSearchedPartitions(out);
    EXPECT_EQ(out.size(), 1u) << "a second call hands over nothing";
    s.reset();  // must not free what it handed over
    EXPECT_EQ(out[0]->m_u64StartSect, 9000u);
    EXPECT_EQ(out[0]->m_u64Confidence, 20u);
    delete out[0];
}

}  // namespace
