// The lost-partition search over disks whose partition tables were wiped after mkfs.vfat and
// mkntfs made their volumes: what it finds, where it looks, how it stops on cancel, and the drop
// of the partitions a table still lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scan/LostPartitionProbes.h"
#include "scan/LostPartitionSearch.h"
#include "storage/ImageFileDevice.h"
#include "tests/lost/LostTestDisks.h"
#include "tests/support/FatTestImage.h"

namespace {

// Keeps what the search reports; answers Cancel once it has seen cancelAfterTicks ticks.
class RecordingCallback : public IPartitionSearchCallback {
public:
    explicit RecordingCallback(u64 cancelAfterTicks = ~u64{0}) : m_cancelAfter(cancelAfterTicks) {}
    ~RecordingCallback() override { FreeLostPartitions(found); }

    void PumpMessages() override { Note(); }
    void Tick() override {
        Note();
        ++ticks;
    }
    int IsCancelled() override {
        Note();
        if (ticks < m_cancelAfter) return 0;
        cancelAnswered = true;
        return 1;
    }
    void SetStep(u64 s) override { step = s; }
    void StepIt() override {}
    void Begin(u64 first, u64 end) override {
        ++begins;
        beginFirst = first;
        beginEnd = end;
    }
    void SetPos(u64) override {}
    void AddFoundPartition(const LostPartitionRecord* record) override {
        Note();
        found.push_back(*record);
    }

    std::vector<LostPartitionRecord> found;
    u64 ticks = 0, step = 0, beginFirst = 99, beginEnd = 99;
    int begins = 0;
    bool cancelAnswered = false;
    int callsAfterCancel = 0;

private:
    void Note() {
        if (cancelAnswered) ++callsAfterCancel;
    }
    u64 m_cancelAfter;
};

struct Found {
    u64 start, count;
    u32 type;
    std::string label;
    bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{" << f.start << ", " << f.count << ", " << f.type << ", \"" << f.label << "\"}";
}

std::vector<Found> Summary(const std::vector<LostPartitionRecord>& records) {
    std::vector<Found> out;
    for (const LostPartitionRecord& r : records) out.push_back({r.firstSector, r.sectorCount, r.fileSystemType, r.label});
    return out;
}

// The search as the lost-partition recovery runs it: the FAT probe, then the NTFS probe.
void Search(IStorageDevice* disk, u32 heads, RecordingCallback* callback) {
    CPartitionFATSearchController fat;
    CPartitionNTFSSearchController ntfs;
    PartitionSearcher searcher;
    searcher.SetDevice(disk);
    searcher.AddController(&fat);
    searcher.AddController(&ntfs);
    searcher.AddSearchAlgorithms(heads);
    searcher.Run(callback);
}

class LostDisks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new FatTempDir();
        s_wiped = s_dir->File("wiped.img");
        s_listed = s_dir->File("listed.img");
        s_backup = s_dir->File("backup.img");
        s_ok = MakeLostDiskImage(s_wiped, LostTable::kWiped, &s_why) &&
               MakeLostDiskImage(s_listed, LostTable::kFatStillListed, &s_why) &&
               MakeBackupAtProbedPositionImage(s_backup, &s_why);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_ok) GTEST_SKIP() << s_why;
    }

    static inline FatTempDir* s_dir = nullptr;
    static inline std::string s_wiped, s_listed, s_backup, s_why;
    static inline bool s_ok = false;
};

const std::vector<Found> kBothVolumes = {
    {kLostFatStart, kLostFatSectors, 2, "LOSTFAT"},
    {kLostNtfsStart, kLostNtfsSectors, 3, "LOSTNTFS"},
};

TEST_F(LostDisks, FindsBothVolumesOfAWipedTableWithWindowsOverThem) {
    CImageFileDevice disk(s_wiped.c_str());
    ASSERT_EQ(disk.GetSectorCount(), kLostDiskSectors);
    RecordingCallback cb;
    Search(&disk, 255, &cb);
    EXPECT_EQ(cb.begins, 1);
    EXPECT_EQ(cb.beginFirst, 0u);
    EXPECT_EQ(cb.beginEnd, 9u);
    EXPECT_EQ(cb.step, 1u);
    EXPECT_EQ(cb.ticks, 9u);
    ASSERT_EQ(Summary(cb.found), kBothVolumes);

    // Each window starts at its volume's boot sector and spans the volume.
    for (const LostPartitionRecord& r : cb.found) {
        ASSERT_NE(r.device, nullptr);
        EXPECT_EQ(r.device->GetParent(), &disk);
        EXPECT_EQ(r.device->GetStartSector(), r.firstSector);
        EXPECT_EQ(r.device->GetSectorCount(), r.sectorCount);
        u8 viaWindow[512], direct[512];
        ASSERT_TRUE(r.device->ReadSectors(viaWindow, 0, 1));
        ASSERT_TRUE(disk.ReadSectors(direct, r.firstSector, 1));
        EXPECT_EQ(std::memcmp(viaWindow, direct, 512), 0);
        EXPECT_EQ(r.label[sizeof r.label - 1], 0);
    }

    // Nothing the table lists: nothing dropped.
    EXPECT_EQ(DropExistingPartitions(&disk, cb.found), 0u);
    EXPECT_EQ(Summary(cb.found), kBothVolumes);
}

TEST_F(LostDisks, DropsThePartitionTheTableStillListsAndKeepsTheLostOne) {
    CImageFileDevice disk(s_listed.c_str());
    RecordingCallback cb;
    Search(&disk, 255, &cb);
    ASSERT_EQ(Summary(cb.found), kBothVolumes);
    EXPECT_EQ(DropExistingPartitions(&disk, cb.found), 1u);
    EXPECT_EQ(Summary(cb.found), (std::vector<Found>{{kLostNtfsStart, kLostNtfsSectors, 3, "LOSTNTFS"}}));
}

TEST_F(LostDisks, TakesTheNtfsBootCopyAtAProbedPositionForNoVolume) {
    CImageFileDevice disk(s_backup.c_str());
    ReadRecordingDevice recorded(&disk);
    RecordingCallback cb;
    Search(&recorded, 255, &cb);
    EXPECT_EQ(Summary(cb.found), (std::vector<Found>{{63, 16065, 3, "BACKUP"}}));
    // The copy's position was read and judged against the sector a volume's length before it.
    auto readAt = [&](u64 s) {
        return std::any_of(recorded.reads.begin(), recorded.reads.end(), [s](const auto& r) { return r.first == s; });
    };
    EXPECT_TRUE(readAt(16065 + 63));
}

// Cancel is honoured before the next position: no position after it is probed, nothing more is
// reported, and a cancel in the first pass leaves the second pass unstarted.
TEST_F(LostDisks, CancelStopsBeforeTheNextPosition) {
    struct Case {
        u32 heads;
        u64 cancelAfter;
        size_t found;
    };
    // Positions of the 255-head pass: the FAT volume at position 0, the NTFS one at position 6.
    const Case cases[] = {
        {255, 0, 0}, {255, 1, 1}, {255, 6, 1}, {255, 7, 2}, {240, 3, 1}, {240, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "heads " << c.heads << " cancel after " << c.cancelAfter);
        CImageFileDevice disk(s_wiped.c_str());
        ReadRecordingDevice recorded(&disk);
        RecordingCallback cb(c.cancelAfter);
        Search(&recorded, c.heads, &cb);
        EXPECT_TRUE(cb.cancelAnswered);
        EXPECT_EQ(cb.callsAfterCancel, 0);
        EXPECT_EQ(cb.ticks, c.cancelAfter);
        EXPECT_EQ(Summary(cb.found), std::vector<Found>(kBothVolumes.begin(), kBothVolumes.begin() + c.found));
        // Not one read at a position past the last one ticked: the cylinder starts of both
        // geometries from there on are untouched.
        const u64 done255 = std::min<u64>(c.cancelAfter, 9);
        const u64 done240 = c.cancelAfter > 9 ? c.cancelAfter - 9 : 0;
        for (const auto& r : recorded.reads) {
            if (r.count != 1) continue;
            for (u64 n = done255; n < 9; ++n) {
                EXPECT_NE(r.first, n * 16065);
                EXPECT_NE(r.first, n * 16065 + 63);
            }
            for (u64 n = std::max<u64>(done240, 1); n < 9; ++n) {
                EXPECT_NE(r.first, n * 15120);
                EXPECT_NE(r.first, n * 15120 + 63);
            }
        }
    }
}

// On an empty disk only the candidate positions are read, in order: every cylinder start of the
// 255-head geometry and the sector a track later, then those of the 240-head geometry except the
// ones that are also 255-head cylinder starts.
TEST(LostSearch, VisitsEveryCylinderStartOfEachGeometryOnce) {
    struct Case {
        u64 sectors;
        u32 heads;
        u64 positions;
    };
    const Case cases[] = {
        {16064, 255, 0}, {15119, 240, 0}, {16064, 240, 1}, {16065, 255, 1}, {642600, 255, 40}, {642600, 240, 82}, {642600, 16, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors, " << c.heads << " heads");
        SparseDisk empty(c.sectors);
        ReadRecordingDevice recorded(&empty);
        RecordingCallback cb;
        Search(&recorded, c.heads, &cb);
        EXPECT_EQ(cb.begins, 1);
        EXPECT_EQ(cb.beginEnd, c.positions);
        EXPECT_EQ(cb.ticks, c.positions);
        EXPECT_TRUE(cb.found.empty());

        std::vector<u64> expected;
        for (u64 n = 0; n < c.sectors / 255 / 63; ++n) expected.insert(expected.end(), {n * 16065, n * 16065 + 63});
        if (c.heads == 240) {
            for (u64 n = 0; n < c.sectors / 240 / 63; ++n) {
                if (n % 17 == 0) continue;  // 17 x 15120 = 16 x 16065
                expected.insert(expected.end(), {n * 15120, n * 15120 + 63});
            }
        }
        std::vector<u64> got;
        for (const auto& r : recorded.reads) {
            EXPECT_EQ(r.count, 1u);
            got.push_back(r.first);
        }
        EXPECT_EQ(got, expected);
    }
}

// Positions, sizes and windows past 2^32 sectors keep all 64 bits: the lost-partition disk
// placed in a 4 TiB disk on a cylinder start above sector 2^32.
TEST_F(LostDisks, FindsVolumesBeyondTwoTerabytes) {
    const u64 base = 267352 * u64{16065};  // the first cylinder start above 2^32
    ASSERT_GT(base, u64{1} << 32);
    SparseDisk big(u64{1} << 33);
    big.Place(base, ReadImageFile(s_wiped));
    RecordingCallback cb;
    Search(&big, 255, &cb);
    EXPECT_EQ(cb.beginEnd, (u64{1} << 33) / 255 / 63);
    EXPECT_EQ(Summary(cb.found), (std::vector<Found>{
                                     {base + kLostFatStart, kLostFatSectors, 2, "LOSTFAT"},
                                     {base + kLostNtfsStart, kLostNtfsSectors, 3, "LOSTNTFS"},
                                 }));
    for (const LostPartitionRecord& r : cb.found) EXPECT_EQ(r.device->GetStartSector(), r.firstSector);
}

TEST(LostSearch, AnUnreadableSectorHoldsNoPartitionAndNoThreadIsLeftBehind) {
    // A disk whose every read fails: all positions visited, nothing found, Run returns.
    class FailingDisk : public IStorageDevice {
    public:
        BOOL ReadSectors(void*, u64, u64) override { return FALSE; }
        u64 GetSectorCount() override { return 16065 * 3; }
        BOOL Open() override { return TRUE; }
        BOOL Close() override { return TRUE; }
    } failing;
    RecordingCallback cb;
    Search(&failing, 240, &cb);
    EXPECT_EQ(cb.ticks, 6u);
    EXPECT_TRUE(cb.found.empty());
}

TEST(LostSearch, WaitsThroughTheGivenFunctionUntilTheWorkerIsDone) {
    SparseDisk empty(16065 * 4);
    CPartitionFATSearchController fat;
    PartitionSearcher searcher;
    searcher.SetDevice(&empty);
    searcher.AddController(&fat);
    searcher.AddSearchAlgorithms(255);
    RecordingCallback cb;
    int waits = 0;
    bool doneWhenReturned = false;
    searcher.Run(&cb, [&](const WorkerDone& done) {
        ++waits;
        while (!done.WaitFor(std::chrono::milliseconds(10))) {
        }
        doneWhenReturned = true;
    });
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(doneWhenReturned);
    EXPECT_EQ(cb.ticks, 4u);
}

}  // namespace
