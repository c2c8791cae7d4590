// The tree of a found NTFS partition on hand-built records: the batches and the record that starts
// in a batch's last sector, failed batch reads, the choice of $MFT tables and the loose records,
// the used-cluster map and its bound, and a cancelled build.
#include <gtest/gtest.h>

#include "filesystems/DataRuns.h"
#include "scan/NtfsPartitionTree.h"
#include "scan/NtfsSearchController.h"
#include "tests/ntfsscan/NtfsHandVolume.h"
#include "tests/ntfsscan/NtfsScanFixture.h"

namespace {

using namespace ntfsscan_test;
using ntfs_test::MemDevice;

std::vector<u8> Photo(u32 number, const char16_t* name, u64 parent) {
    return Record(number, name, parent, ResidentAttr(kNtfsAttrData, {0xFF, 0xD8, 0xFF, 0xE0}));
}

CSearchedNTFSPartitionInfo Candidate(u64 start, u64 total, bool useMft = false) {
    CSearchedNTFSPartitionInfo c;
    c.m_dwFileSystemType = FS_NTFS;
    c.m_u64DtAreaSect = c.m_u64StartSect = start;
    c.m_bClstSize = 8;
    c.SetTotalSectors(total);
    c.m_u64TotalClusters = total / 8;
    c.m_bUseMft = useMft;
    return c;
}

// Paths of every file of a tree.
std::set<std::string> Paths(CFileNode* root) {
    std::set<std::string> out;
    for (const auto& [path, node] : FilesOf(root)) out.insert(path);
    return out;
}

TEST(NtfsPartitionTree, ARecordInTheBatchsLastSectorIsReadWhole) {
    struct Case {
        const char* name;
        u64 total;                  // partition size from sector 0
        std::set<std::string> files;
    } cases[] = {
        {"the partition goes on", 4000, {"LostFiles1/a.jpg", "LostFiles1/b.jpg"}},
        // b.jpg's second sector lies past the partition: it is not read, and nothing is read
        // beyond the buffer.
        {"the partition ends after it", 328, {"LostFiles1/a.jpg"}},
    };
    for (const Case& c : cases) {
        MemDevice device(4000);
        device.Put(200 * 512, Photo(70, u"a.jpg", 40));
        device.Put(327 * 512, Photo(71, u"b.jpg", 40));
        const std::vector<MftFileInfo> mfts;
        const std::vector<FileRecordRun> runs = {{200, 1}, {327, 1}};
        CSearchedNTFSPartitionInfo candidate = Candidate(0, c.total);
        NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 0, nullptr);
        std::vector<std::pair<u64, u32>> batches;
        builder.ForEachBatch([&](u64 first, u32 count) {
            batches.emplace_back(first, count);
            return true;
        });
        EXPECT_EQ(batches, (std::vector<std::pair<u64, u32>>{{200, 128}})) << c.name;
        FileTree tree{builder.BuildWorker()};
        ASSERT_TRUE(tree.get()) << c.name;
        EXPECT_EQ(Paths(tree.get()), c.files) << c.name;
    }
}

TEST(NtfsPartitionTree, BatchesFollowTheRunsInsideThePartition) {
    MemDevice device(4000);
    const std::vector<MftFileInfo> mfts;
    // A run that starts before the partition is read from its first record inside it; records
    // past the partition end are not read.
    const std::vector<FileRecordRun> runs = {{90, 20}, {400, 3}, {460, 100}, {3990, 10}};
    CSearchedNTFSPartitionInfo candidate = Candidate(100, 3000);
    NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 0, nullptr);
    std::vector<std::pair<u64, u32>> batches;
    builder.ForEachBatch([&](u64 first, u32 count) {
        batches.emplace_back(first, count);
        return true;
    });
    EXPECT_EQ(batches, (std::vector<std::pair<u64, u32>>{{100, 128}, {400, 128}, {528, 128}, {656, 128}}));
}

TEST(NtfsPartitionTree, AFailedBatchReadIsLookedAtAsZeros) {
    MemDevice device(4000);
    device.Put(200 * 512, Photo(70, u"a.jpg", 40));
    for (u64 s = 400; s < 528; ++s) device.bad.push_back(s);  // the whole second batch
    const std::vector<MftFileInfo> mfts;
    const std::vector<FileRecordRun> runs = {{200, 1}, {400, 1}};
    CSearchedNTFSPartitionInfo candidate = Candidate(0, 4000);
    NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 0, nullptr);
    FileTree tree{builder.BuildWorker()};
    ASSERT_TRUE(tree.get());
    // The first batch's record is not seen again where the unreadable batch lies.
    EXPECT_EQ(Paths(tree.get()), (std::set<std::string>{"LostFiles1/a.jpg"}));
}

TEST(NtfsPartitionTree, RecordsGoToTheMftThatHoldsThemOrStayLoose) {
    MemDevice device(4000);
    // $MFT A at sector 1000 (cluster 125, 16 clusters), $MFT B at 2000 (cluster 250).
    device.Put(1020 * 512, Photo(10, u"a.jpg", 5));
    device.Put(2020 * 512, Photo(10, u"b.jpg", 5));
    device.Put(2022 * 512, Photo(11, u"c.jpg", 40));  // its folder never turns up
    device.Put(3000 * 512, Photo(90, u"d.jpg", 5));   // in no $MFT
    std::vector<MftFileInfo> mfts(2);
    mfts[0].s64Record0Sector = 1000;
    mfts[0].runs.Append({125, 0, 16});
    mfts[1].s64Record0Sector = 2000;
    mfts[1].runs.Append({250, 0, 16});
    MftFileInfo misplaced;  // record 0 seen where its own runs do not put it
    misplaced.s64Record0Sector = 1500;
    misplaced.runs.Append({125, 0, 16});
    mfts.push_back(misplaced);
    MftFileInfo outside;  // runs past the partition
    outside.s64Record0Sector = 3200;
    outside.runs.Append({400, 0, 1000});
    mfts.push_back(outside);
    const std::vector<FileRecordRun> runs = {{1020, 1}, {2020, 2}, {3000, 1}};

    struct Case {
        const char* name;
        bool useMft, mftOnly;
        std::set<std::string> files;
    } cases[] = {
        {"tables", true, false, {"a.jpg", "b.jpg", "LostFiles1/c.jpg", "LostFiles2/d.jpg"}},
        {"records of the tables only", true, true, {"a.jpg", "b.jpg", "LostFiles1/c.jpg"}},
        {"without the $MFT", false, false,
         {"LostFiles1/a.jpg", "LostFiles1/b.jpg", "LostFiles1/c.jpg", "LostFiles1/d.jpg"}},
    };
    for (const Case& c : cases) {
        CSearchedNTFSPartitionInfo candidate = Candidate(0, 4000, c.useMft);
        candidate.m_bMftFilesOnly = c.mftOnly;
        NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 2, nullptr);
        builder.SelectMftTables();
        EXPECT_EQ(builder.TableCount(), 2u) << c.name;
        FileTree tree{builder.BuildWorker()};
        ASSERT_TRUE(tree.get()) << c.name;
        EXPECT_STREQ(tree.get()->m_pProperties->GetName(), "3 NTFS");
        EXPECT_EQ(Paths(tree.get()), c.files) << c.name;
    }
}

// Stops the build at the first step of the given phase.
class CancelIn : public IDIRBuildCallback {
public:
    explicit CancelIn(std::string phase) : m_phase(std::move(phase)) {}
    void Begin(const char* text, int) override { m_in = m_phase == text; }
    int StepBy(int) override { return m_in || m_cancelled ? (m_cancelled = true, -1) : 0; }
    int SetPos(int) override { return 0; }
    int End() override { return 0; }
    int Poll() override { return m_cancelled ? -1 : 0; }

private:
    std::string m_phase;
    bool m_in = false, m_cancelled = false;
};

TEST(NtfsPartitionTree, ACancelledBuildReturnsTheTreeBuiltSoFar) {
    MemDevice device(4000);
    std::vector<MftFileInfo> mfts(1);
    mfts[0].s64Record0Sector = 1000;
    mfts[0].runs.Append({125, 0, 16});
    for (u32 i = 0; i < 5; ++i) {
        const std::u16string name = u"p" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".jpg";
        device.Put((1020 + 2 * i) * 512, Photo(10 + i, name.c_str(), 5));
    }
    const std::vector<FileRecordRun> runs = {{1020, 5}};
    CSearchedNTFSPartitionInfo candidate = Candidate(0, 4000, true);
    {
        CancelIn cancel("NTFS:Building directory tree");
        NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 0, &cancel);
        FileTree tree{builder.Run()};
        ASSERT_TRUE(tree.get()) << "the partial tree comes back; its caller frees it";
        EXPECT_EQ(Paths(tree.get()).size(), 1u);
    }
    {
        CancelIn cancel("NTFS:Reading files");
        NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 0, &cancel);
        FileTree tree{builder.Run()};
        EXPECT_EQ(tree.get(), nullptr) << "nothing was linked";
    }
}

TEST(NtfsPartitionTree, TheUsedClusterMapIsBoundedByTheDevice) {
    MemDevice device(4000);
    CSearchedNTFSPartitionInfo candidate = Candidate(800, 3200);
    const std::vector<MftFileInfo> mfts;
    const std::vector<FileRecordRun> runs;
    struct Case {
        u64 clusters;  // the candidate's cluster count, from disk or a state file
        u64 expected;
    } cases[] = {{1ULL << 50, 400}, {~0ULL - 1, 400}, {100, 100}};
    for (const Case& c : cases) {
        candidate.m_u64TotalClusters = c.clusters;
        NtfsPartitionTreeBuilder builder(mfts, runs, nullptr, &candidate, &device, 0, nullptr);
        FileTree root{CreateNtfsRootNode(nullptr, 800, 8, 0)};
        // A file of 3 clusters and a byte in clusters 10.., and its FILE record at sector 900.
        CNTFSFileProperties* p = CreateNTFSFileProperties();
        p->SetName("x.jpg", 5);
        p->m_u64Size = 3 * 4096 + 1;
        p->m_u64RecordSector = 900;
        CNoneResidentNTFSDataRunList list;
        list.AppendRun({10, 5});
        list.AppendRun({1ULL << 40, 5});  // far past the map: ignored
        p->m_pPackedRuns.reset(CreatePackedDataRuns(&list));
        CFileNode* node = CreateFileNode();
        node->m_pProperties = p;
        AttachChildNode(root.get(), node);
        std::unique_ptr<CClusterUseBitMap> map = builder.MarkTreeClusters(root.get());
        ASSERT_TRUE(map);
        EXPECT_EQ(map->m_u64ClusterCount, c.expected) << c.clusters;
        for (u64 k = 10; k < 14; ++k) EXPECT_TRUE(map->IsClusterBitSet(k)) << k;
        EXPECT_FALSE(map->IsClusterBitSet(14)) << "the file ends in cluster 13";
        EXPECT_TRUE(map->IsClusterBitSet((900 - 800) / 8)) << "the FILE record's cluster";
    }
}

}  // namespace
