// The RAW searcher inside the complete scan: which sectors reach the analysers, which analyser
// wins, how lengths are found from the ring of recent steps, and what a failed read or a failing
// neighbour searcher does to it.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/MemoryDevice.h"

namespace {

class RawSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TempFolder;
        ASSERT_TRUE(RunTool("cd " + s_folder->Path() + " && convert -seed 9 -size 120x80 plasma: p.png"));
        s_png = ReadWholeFile(s_folder->File("p.png"));
    }
    static void TearDownTestSuite() { delete s_folder; }
    void SetUp() override { m_saved = GetScanOptions().m_raw; }
    void TearDown() override { GetScanOptions().m_raw = m_saved; }

    static void Lay(MemoryDevice& device, u64 sector, const std::vector<u8>& bytes) {
        std::memcpy(device.Sector(sector), bytes.data(), bytes.size());
    }
    static void Scan(IStorageDevice& device, CRawFileInfoContainer& container,
                     std::vector<IFileSystemSearchController*> before = {}) {
        CRAWSearchController raw;
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = &device;
        for (auto* c : before) scan.AddController(c);
        scan.AddController(&raw);
        SetControllersRawFileInfoContainer(scan.m_controllers, &container);
        scan.DoSearch();
    }
    static std::vector<u64> Starts(CRawFileInfoContainer& container) {
        std::vector<u64> starts;
        IIterator<CRawFileInfo*>* it = container.GetIterator();
        for (it->First(); !it->IsDone(); it->Next()) starts.push_back(it->CurrentItem()->m_u64StartSector);
        return starts;
    }

    static TempFolder* s_folder;
    static std::vector<u8> s_png;
    RawScanOptions m_saved;
};
TempFolder* RawSearchTest::s_folder = nullptr;
std::vector<u8> RawSearchTest::s_png;

std::vector<u8> BitmapWithMetafileTag() {
    std::vector<u8> s(kSectorSize, 0);
    s[0] = 'B';
    s[1] = 'M';
    StoreLE32(s.data() + 2, 3000);
    StoreLE32(s.data() + 14, 40);
    std::memcpy(s.data() + 40, " EMF", 4);
    StoreLE32(s.data() + 48, 2000);
    return s;
}

TEST_F(RawSearchTest, FirstSelectedAnalyserWinsAndBlankFirstWordsAreSkipped) {
    MemoryDevice device(3000);
    Lay(device, 10, BitmapWithMetafileTag());
    std::vector<u8> metafile(kSectorSize, 0);  // first word 0: never offered, whatever follows
    std::memcpy(metafile.data() + 40, " EMF", 4);
    StoreLE32(metafile.data() + 48, 2000);
    Lay(device, 20, metafile);
    metafile[0] = 1;
    Lay(device, 30, metafile);

    struct Case {
        std::vector<i32> ids;
        std::vector<u64> starts;
        u32 typeAt10;
    };
    const Case cases[] = {
        {{9, 24}, {10, 30}, 9},
        {{24, 9}, {10, 30}, 24},
        {{9}, {10}, 9},
    };
    for (const Case& c : cases) {
        GetScanOptions().m_raw.m_vecRawTypeIds = c.ids;
        CRawFileInfoContainer container;
        Scan(device, container);
        EXPECT_EQ(Starts(container), c.starts);
        ASSERT_NE(container.FindByStartSector(10), nullptr);
        EXPECT_EQ(container.FindByStartSector(10)->m_dwTypeId, c.typeAt10);
    }
}

TEST_F(RawSearchTest, NoSelectedTypeReadsNothing) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {};
    MemoryDevice device(5000);
    Lay(device, 0, BitmapWithMetafileTag());
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoContainer(&container);
    raw.BeginSearch();
    SearchStatistics statistics;
    for (u64 step = 0; step < 5; ++step) raw.Search(step * 1000, 1000, &statistics);
    raw.EndSearch();
    EXPECT_EQ(device.ReadCalls(), 0u);
    EXPECT_EQ(container.GetCount(), 0u);
}

// Lengths come from the ring 20 steps after the find; a file found in the last 20 steps keeps
// length 0 for the carved-file tree.
TEST_F(RawSearchTest, PendingLengthsComeFromTheRingTwentyStepsLater) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {47};
    MemoryDevice device(40000);
    Lay(device, 999, s_png);      // its last step is step 0; it runs on into step 1
    Lay(device, 25000, s_png);    // within the last 20 steps
    CRawFileInfoContainer container;
    Scan(device, container);
    ASSERT_NE(container.FindByStartSector(999), nullptr);
    EXPECT_EQ(container.FindByStartSector(999)->m_u64Length, s_png.size());
    ASSERT_NE(container.FindByStartSector(25000), nullptr);
    EXPECT_EQ(container.FindByStartSector(25000)->m_u64Length, 0u);
}

// An unreadable step is blank: neither its own files nor the previous step's bytes are found
// there, and the ring still numbers the following steps right.
TEST_F(RawSearchTest, FailedStepReadIsBlankAndKeepsTheRingNumbered) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {9, 47};
    MemoryDevice device(30000);
    Lay(device, 5, BitmapWithMetafileTag());
    Lay(device, 1500, BitmapWithMetafileTag());
    device.SetFailingSector(1700);
    Lay(device, 2100, s_png);
    CRawFileInfoContainer container;
    Scan(device, container);
    EXPECT_EQ(Starts(container), (std::vector<u64>{5, 2100}));
    EXPECT_EQ(container.FindByStartSector(2100)->m_u64Length, s_png.size());
}

// A searcher that throws in a step takes nothing from the ones after it: they still see the step.
class ThrowingSearcher : public IFileSystemSearchController {
public:
    explicit ThrowingSearcher(u64 badStep) : m_badStep(badStep) {}
    void SetDevice(IStorageDevice*) override {}
    void SetSectorsPerStep(u32) override {}
    void BeginSearch() override {}
    void EndSearch() override {}
    int Search(u64 first, u64, SearchStatistics*) override {
        if (first / 1000 == m_badStep) throw std::runtime_error("bad step");
        return 1;
    }
    void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>&) override {}
    void SetRawFileInfoContainer(CRawFileInfoContainer*) override {}
    void SaveState(IRSData*) override {}
    void LoadState(IRSData*) override {}
    u32 GetKind() const override { return SEARCH_KIND_FAT; }

private:
    u64 m_badStep;
};

TEST_F(RawSearchTest, ThrowingNeighbourDoesNotStarveTheCarving) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {47};
    MemoryDevice device(30000);
    Lay(device, 3000, s_png);
    Lay(device, 4200, s_png);
    ThrowingSearcher thrower(3);
    CRawFileInfoContainer container;
    Scan(device, container, {&thrower});
    EXPECT_EQ(Starts(container), (std::vector<u64>{3000, 4200}));
    EXPECT_EQ(container.FindByStartSector(3000)->m_u64Length, s_png.size());
    EXPECT_EQ(container.FindByStartSector(4200)->m_u64Length, s_png.size());
}

// Steps handed over with a gap (a step the searcher never saw) become blank chunks of the ring,
// so the sectors of a later length walk are still the device's own.
TEST_F(RawSearchTest, SkippedStepKeepsRingSectorsInPlace) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {47};
    MemoryDevice device(30000);
    device.FillWithSectorNumbers();
    Lay(device, 4100, s_png);
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoContainer(&container);
    raw.BeginSearch();
    SearchStatistics statistics;
    for (u64 step = 0; step < 30; ++step) {
        if (step == 2) continue;
        raw.Search(step * 1000, 1000, &statistics);
    }
    raw.EndSearch();
    ASSERT_NE(container.FindByStartSector(4100), nullptr);
    EXPECT_EQ(container.FindByStartSector(4100)->m_u64Length, s_png.size());
    EXPECT_EQ(statistics.FilesIdentified, 1u);
}

// A file that ends in the ring's last sectors is measured from the ring: the window that reaches
// past the ring's newest sector reads what is left up to that sector (counted from where the ring
// starts, not from sector 0).
TEST_F(RawSearchTest, FileEndingInTheRingsLastSectorsIsMeasuredFromTheRing) {
    GetScanOptions().m_raw.m_vecRawTypeIds = {47};
    // A PNG of one huge data chunk: the walk reads only the chunk headers. Found at sector 1500,
    // it is measured when the ring holds sectors 1000..20999; its last window starts at sector
    // 20956, 44 sectors before the ring's end, and its IEND chunk lies at sector 20970.
    const u64 iendOffset = (20970 - 1500) * 512ULL;
    std::vector<u8> png(iendOffset + 12, 0x5A);
    const u8 head[33] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0, 0, 1, 0, 0, 0, 1, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(png.data(), head, sizeof head);
    const u32 dataLength = static_cast<u32>(iendOffset - 33 - 12);
    const u8 idat[8] = {u8(dataLength >> 24), u8(dataLength >> 16), u8(dataLength >> 8), u8(dataLength), 'I', 'D', 'A', 'T'};
    std::memcpy(png.data() + 33, idat, 8);
    const u8 iend[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    std::memcpy(png.data() + iendOffset, iend, 8);
    MemoryDevice device(30000);
    Lay(device, 1500, png);
    CRawFileInfoContainer container;
    Scan(device, container);
    ASSERT_NE(container.FindByStartSector(1500), nullptr);
    EXPECT_EQ(container.FindByStartSector(1500)->m_u64Length, png.size());
}

}  // namespace
