// The carved-file tree: folders per type and groups of 300, the length rules, the used-cluster
// map and the kind a length walk may reveal.
#include <gtest/gtest.h>

#include <cstring>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ScanOptions.h"
#include "scan/carving/RawFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/MemoryDevice.h"

namespace {

// These tests change process-wide state: the scan options and the global analyser list. The
// fixture puts both back after each test, so no test depends on which one ran before it.
class CarvedTreeTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = GetScanOptions().m_raw; }
    // The list is built anew rather than copied back: one test leaves it holding a BMP-only
    // rebuild and another leaves just its own analyser. Without this, later tests would measure
    // files with the wrong set.
    void TearDown() override {
        GetScanOptions().m_raw = m_saved;
        RawFileAnalyserList& list = GetRawFileAnalyserList();
        list.Clear();
        CreateAllRawFileAnalysers(list);
    }
    // Records are allocated with new because the container stores pointers; the callers hand them
    // straight to Add and never delete them. A length of 0 together with an analyser id asks for a
    // length walk, while a length above 0 stands for one already read from a header.
    static CRawFileInfo* Record(u64 sector, u32 type, u64 length, u32 analyser = kNoAnalyserTypeId) {
        auto* r = new CRawFileInfo;
        r->m_u64StartSector = sector;
        r->m_dwTypeId = type;
        r->m_u64Length = length;
        r->m_dwAnalyserTypeId = analyser;
        return r;
    }
    // Looks only at direct children and compares the whole name, so a file inside a group such as
    // "1-300" is not found from its type folder. Answers null when no child has the name.
    static CFileNode* Child(CFileNode* node, const std::string& name) {
        for (CFileNode* c = node->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
            if (name == NodeName(c)) return c;
        }
        return nullptr;
    }
    RawScanOptions m_saved;
};

// The container holds a record on purpose: the null result must come from the switched-off option
// and not from an empty list. Both values of the last flag are tried.
TEST_F(CarvedTreeTest, NoTreeWhenCarvedFilesAreOff) {
    GetScanOptions().m_raw.m_bRecoverRawFiles = 0;
    CRawFileInfoContainer container;
    container.Add(Record(0, 9, 100));
    MemoryDevice device(10);
    CRawFileTreeBuilder builder;
    EXPECT_EQ(builder.Run(nullptr, nullptr, container.GetIterator(), &device, false), nullptr);
    EXPECT_EQ(builder.Run(nullptr, nullptr, container.GetIterator(), &device, true), nullptr);
}

// The cases sit on both sides of each boundary: 300 files stay directly in the type folder, the
// 301st opens a second group, 600 fill two groups and 650 leave a third with 50.
TEST_F(CarvedTreeTest, TypesWithMoreThan300FilesAreGrouped) {
    struct Case {
        u32 files;
        std::vector<std::string> folderChildren;  // children of "Bitmap file", newest first
    };
    const Case cases[] = {
        {300, {}},
        {301, {"301-301", "1-300"}},
        {600, {"301-600", "1-300"}},
        {650, {"601-650", "301-600", "1-300"}},
    };
    GetScanOptions().m_raw.m_vecRawTypeIds = {9};
    MemoryDevice device(1000);
    for (const Case& c : cases) {
        CRawFileInfoContainer container;
        // One file per sector, 512 bytes each. The largest case ends at sector 649 of 1000, so the
        // cut at the end of the device never plays a part here.
        for (u32 i = 0; i < c.files; ++i) container.Add(Record(i, 9, 512));
        CRawFileTreeBuilder builder;
        FileTree tree(builder.Run(nullptr, nullptr, container.GetIterator(), &device, true));
        CFileSystemNode* root = tree.get();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->m_pProperties->GetState(), 0x10);
        EXPECT_EQ(ChildNames(root), std::vector<std::string>{"Bitmap file"});
        CFileNode* type = Child(root, "Bitmap file");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->m_pProperties->GetState(), 0x10);
        const auto files = CollectFiles(root);
        EXPECT_EQ(files.size(), c.files);
        if (c.folderChildren.empty()) {
            EXPECT_EQ(ChildNames(type).size(), c.files);
            // Children are listed newest first, so the last file added comes out at the front.
            EXPECT_EQ(ChildNames(type).front(), "FILE300.BMP");
            EXPECT_EQ(files.at("Bitmap file/FILE001.BMP")->m_pProperties->GetAttributes(), 0x20);
        } else {
            EXPECT_EQ(ChildNames(type), c.folderChildren) << c.files;
            EXPECT_NE(files.count("Bitmap file/1-300/FILE300.BMP"), 0u);
            // A group's name ends at the last file it holds: with 301 files FILE301 is in
            // "301-301", with 600 or 650 it is in "301-600".
            EXPECT_NE(files.count("Bitmap file/301-" + std::string(c.files >= 600 ? "600" : "301") + "/FILE301.BMP"), 0u);
        }
    }
}

TEST_F(CarvedTreeTest, LengthsFromHeadersAreKeptAndMeasuredOnesCapped) {
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -seed 2 -size 200x150 plasma: a.jpg"));
    const std::vector<u8> jpeg = ReadWholeFile(folder.File("a.jpg"));
    // The photo must be well above the 3000-byte maximum set below, or the cut of its measured
    // length would not show.
    ASSERT_GT(jpeg.size(), 4000u);
    MemoryDevice device(200);
    std::memcpy(device.Sector(10), jpeg.data(), jpeg.size());
    std::memcpy(device.Sector(100), jpeg.data(), jpeg.size());

    GetScanOptions().m_raw.m_vecRawTypeIds = {9, 33};
    GetScanOptions().m_raw.m_u64MaxRawFileSize = 3000;
    CRawFileInfoContainer container;
    container.Add(Record(10, 33, 0, 33));    // measured: the walk's length is cut to 3000
    container.Add(Record(50, 9, 20000));     // a header's length above the maximum is kept
    container.Add(Record(190, 9, 100000));   // but never past the end of the device
    container.Add(Record(100, 33, 0, 0xFFFFFFFF));  // no analyser known: left out
    CRawFileTreeBuilder builder;
    FileTree tree(builder.Run(nullptr, nullptr, container.GetIterator(), &device, false));
    CFileSystemNode* root = tree.get();
    const auto files = CollectFiles(root);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("JPEG Graphics file/FILE001.JPG")->m_pProperties->GetSize(), 3000u);
    EXPECT_EQ(files.at("Bitmap file/FILE001.BMP")->m_pProperties->GetSize(), 20000u);
    // Sector 190 of a 200-sector device leaves 10 sectors, so the 100000 bytes claimed become 10 *
    // 512 = 5120.
    EXPECT_EQ(files.at("Bitmap file/FILE002.BMP")->m_pProperties->GetSize(), 10u * 512);
    // The walk and the cut work for the tree alone: the record still says 0, so a later build
    // measures the file again and can apply another maximum.
    EXPECT_EQ(container.FindByStartSector(10)->m_u64Length, 0u) << "a measured length is not kept";

    std::unique_ptr<IDataRunList> runs = files.at("Bitmap file/FILE001.BMP")->m_pProperties->CreateDataRunList();
    ASSERT_EQ(runs->GetRunCount(), 1u);
    // 20000 bytes need 39.06 sectors of 512, rounded up to a run of 40 starting at the record's
    // own sector 50.
    EXPECT_EQ(runs->GetRun(0), (DataRun{50, 40}));

    // After a scan of BMPs only, the list has no JPEG analyser to measure the JPEG with.
    RebuildRawFileAnalyserList(GetRawFileAnalyserList(), {9});
    // Type 33 is still among the selected types, so the photo disappears only because nothing in
    // the list can measure it.
    CRawFileTreeBuilder again;
    tree.reset(again.Run(nullptr, nullptr, container.GetIterator(), &device, false));
    EXPECT_EQ(CollectFiles(tree.get()).count("JPEG Graphics file/FILE001.JPG"), 0u);
}

TEST_F(CarvedTreeTest, RecordsInUsedClustersAreLeftOut) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {9};
    MemoryDevice device(1000);
    CRawFileInfoContainer container;
    container.Add(Record(100, 9, 512));
    container.Add(Record(208, 9, 512));
    container.Add(Record(300, 9, 512));
    // The map begins at sector 96 with 8 sectors to a cluster, so a sector s lies in cluster (s -
    // 96) / 8. Sector 100 is in cluster 0, 208 in cluster 14 and 300 in cluster 25; marking
    // cluster 14 hides just the middle record.
    CClusterUseBitMap map(96, 8, 100);
    map.SetClusterUsed((208 - 96) / 8);
    // The count made ahead of the build must skip the same records as the build itself.
    EXPECT_EQ(CountRawFiles(container.GetIterator(), &map), 2u);
    CRawFileTreeBuilder builder;
    FileTree tree(builder.Build(&device, container.GetIterator(), &map, nullptr));
    CFileSystemNode* root = tree.get();
    const auto files = CollectFiles(root);
    ASSERT_EQ(files.size(), 2u);
    // The skipped record uses up no number: FILE002 is the third record, at sector 300.
    std::unique_ptr<IDataRunList> second = files.at("Bitmap file/FILE002.BMP")->m_pProperties->CreateDataRunList();
    EXPECT_EQ(second->GetRun(0).s64Start, 300);
}

// A walk that tells the file's real kind: the kind shown is tested after the walk.
class RetypingAnalyser : public IRawFileAnalyser {
public:
    // 44 is the id the record names as its analyser, which is how the builder finds this object in
    // the list.
    RetypingAnalyser() : IRawFileAnalyser(44) {}
    int CheckHeader(const u8*, CRawFileInfo*) override { return 0; }
    // Changes the kind from 44 to 21 during the walk, as a container format does when its inner
    // data tells what it is. The length of 1024 bytes fits easily on the 100-sector device.
    int ComputeLength(CRawFileInfo* record, IStorageDevice*) override {
        record->m_dwTypeId = 21;
        record->m_u64Length = 1024;
        return 1;
    }
};

TEST_F(CarvedTreeTest, SelectedKindIsTestedAfterTheLengthWalk) {
    RawFileAnalyserList& list = GetRawFileAnalyserList();
    list.Clear();
    list.Append(new RetypingAnalyser);
    MemoryDevice device(100);
    struct Case {
        std::vector<i32> selected;
        size_t files;
    };
    // Selecting only 21 must show the file and selecting only 44 must hide it; a test of the kind
    // before the walk would give the opposite in both cases. Selecting both still gives one file,
    // in the folder of the kind found by the walk.
    const Case cases[] = {{{21}, 1}, {{44}, 0}, {{21, 44}, 1}};
    for (const Case& c : cases) {
        GetScanOptions().m_raw.m_vecRawTypeIds = c.selected;
        CRawFileInfoContainer container;
        container.Add(Record(5, 44, 0, 44));
        CRawFileTreeBuilder builder;
        FileTree tree(builder.Run(nullptr, nullptr, container.GetIterator(), &device, false));
        CFileSystemNode* root = tree.get();
        const auto files = CollectFiles(root);
        EXPECT_EQ(files.size(), c.files);
        if (c.files == 1) {
            EXPECT_EQ(files.count("Microsoft Word Document/FILE001.DOC"), 1u);
        }
    }
}

// Stands in for a progress window whose user cancels: it remembers what Begin was told, adds up
// the steps and counts the calls of End.
class StoppingCallback : public IDIRBuildCallback {
public:
    explicit StoppingCallback(int stopAt) : m_stopAt(stopAt) {}
    void Begin(const char* text, int total) override {
        m_text = text;
        m_total = total;
    }
    // Steps are added before the comparison, so the call that reaches m_stopAt is itself answered
    // with -1, the sign to stop.
    int StepBy(int n) override { return (m_steps += n) >= m_stopAt ? -1 : 0; }
    int SetPos(int) override { return 0; }
    int End() override { return ++m_ends, 0; }
    int Poll() override { return 0; }
    std::string m_text;
    int m_total = 0, m_steps = 0, m_ends = 0, m_stopAt;
};

// Of 700 records the build stops at step 450, and the file of that step is still in the tree. The
// open group must get its name after the stop, "301-450", and End must be called exactly once even
// on this early way out.
TEST_F(CarvedTreeTest, CancelKeepsThePartBuiltWithItsGroupsFinished) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {9};
    MemoryDevice device(1000);
    CRawFileInfoContainer container;
    for (u32 i = 0; i < 700; ++i) container.Add(Record(i, 9, 512));
    StoppingCallback callback(450);
    CRawFileTreeBuilder builder;
    FileTree tree(builder.Run(&callback, nullptr, container.GetIterator(), &device, true));
    CFileSystemNode* root = tree.get();
    EXPECT_EQ(callback.m_text, "Building RAW file tree.");
    EXPECT_EQ(callback.m_total, 700);
    EXPECT_EQ(callback.m_ends, 1);
    EXPECT_EQ(CollectFiles(root).size(), 450u);
    EXPECT_EQ(ChildNames(Child(root, "Bitmap file")), (std::vector<std::string>{"301-450", "1-300"}));
}

TEST(CarvedRecords, ContainerKeepsFindOrderAndFirstRecordPerSector) {
    CRawFileInfoContainer empty;
    empty.GetIterator()->First();
    EXPECT_TRUE(empty.GetIterator()->IsDone());
    EXPECT_EQ(empty.GetCount(), 0u);

    CRawFileInfoContainer container;
    auto* first = new CRawFileInfo{7, 10, 33, 33, nullptr};
    auto* same = new CRawFileInfo{7, 20, 9, 9, nullptr};
    // A start sector just above 32 bits: cut to 32 bits it would be 0, which is why the lookup of
    // sector 0 below must find nothing.
    auto* high = new CRawFileInfo{1ULL << 32, 30, 47, 47, nullptr};
    // The highest sector goes in first, so the walk can tell the order of adding from an order by
    // sector. Both records of sector 7 are walked, but the lookup answers the earlier one.
    container.Add(high);
    container.Add(first);
    container.Add(same);
    EXPECT_EQ(container.GetCount(), 3u);
    EXPECT_EQ(container.FindByStartSector(7), first);
    EXPECT_EQ(container.FindByStartSector(1ULL << 32), high);
    EXPECT_EQ(container.FindByStartSector(0), nullptr);
    std::vector<CRawFileInfo*> walked;
    IIterator<CRawFileInfo*>* it = container.GetIterator();
    for (it->First(); !it->IsDone(); it->Next()) walked.push_back(it->CurrentItem());
    EXPECT_EQ(walked, (std::vector<CRawFileInfo*>{high, first, same}));
    const CRawFileInfo fresh;
    EXPECT_EQ(fresh.m_dwAnalyserTypeId, 0xFFFFu);
    EXPECT_EQ(fresh.m_pAnalyser, nullptr);
}

TEST(CarvingTypes, TableNamesDescriptionsAndFactory) {
    EXPECT_STREQ(GetRawTypeName(0), "Raw");
    EXPECT_STREQ(GetRawTypeName(33), "JPG");
    EXPECT_STREQ(GetRawTypeName(27), "FH11");
    EXPECT_STREQ(GetRawTypeDescription(68), "Zip compression file");
    // Ids without a table entry give an empty string rather than null, so callers can use the
    // result directly.
    EXPECT_STREQ(GetRawTypeName(1000), "");
    EXPECT_STREQ(GetRawTypeName(5000), "");
    RawFileAnalyserList list;
    RebuildRawFileAnalyserList(list, {18, 32, 20, 26, 33});
    ASSERT_EQ(list.Items().size(), 3u);  // the icon class twice, nothing for DLL and EXE
    EXPECT_EQ(list.Items()[0]->GetOwnTypeId(), 32u);
    EXPECT_EQ(list.Items()[1]->GetOwnTypeId(), 32u);
    EXPECT_EQ(list.FindByOwnTypeId(33), list.Items()[2]);
    // A rebuild replaces the old contents instead of adding to them: an empty selection leaves no
    // analysers.
    RebuildRawFileAnalyserList(list, {});
    EXPECT_TRUE(list.Empty());
}

}  // namespace
