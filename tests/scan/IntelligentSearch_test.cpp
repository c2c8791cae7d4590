// The complete scan's driver: steps, progress, cancel and the summary, then scoring, sorting and
// the choice of non-overlapping candidates on hand-made candidate sets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/Log.h"
#include "scan/IntelligentSearchController.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "tests/support/MemoryDevice.h"

namespace {

// A searcher that notes what the driver asks of it.
class RecordingSearcher : public IFileSystemSearchController {
public:
    // Keeps the devices in call order, so a test can tell the one used during the scan from the
    // one set at its end.
    void SetDevice(IStorageDevice* device) override { devices.push_back(device); }
    void SetSectorsPerStep(u32 sectors) override { stepSize = sectors; }
    void BeginSearch() override { ++begins; }
    void EndSearch() override { ++ends; }
    // Adds one boot record per call, which turns the statistics into a count of steps summed over
    // the searchers.
    int Search(u64 first, u64 count, SearchStatistics* statistics) override {
        steps.emplace_back(first, count);
        ++statistics->FATBootRecords;
        return 1;
    }
    void GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>&) override {}
    void SetRawFileInfoContainer(CRawFileInfoContainer*) override {}
    void SaveState(IRSData*) override {}
    void LoadState(IRSData*) override {}
    u32 GetKind() const override { return SEARCH_KIND_FAT; }

    std::vector<IStorageDevice*> devices;
    u32 stepSize = 0;
    int begins = 0, ends = 0;
    std::vector<std::pair<u64, u64>> steps;
};

class CountingCallback : public IIntelligentSearchCallback {
public:
    // A negative cancelAfter, the default, means the scan is not cancelled.
    explicit CountingCallback(i64 cancelAfter = -1) : cancelAfter(cancelAfter) {}
    void SetPos(u64 step) override { positions.push_back(step); }
    void Begin(u64 first, u64 end) override { range = {first, end}; }
    // Depends on the positions reported so far: with cancelAfter 3 it turns true once SetPos has
    // been called three times.
    int IsCancelled() override { return cancelAfter >= 0 && static_cast<i64>(positions.size()) >= cancelAfter; }
    void PumpMessages() override { ++pumps; }
    // Returns what SetStatistics stored last, so totals survive from one step to the next if the
    // driver reads, adds and writes back.
    void GetStatistics(SearchStatistics* out) override { *out = last; }
    void SetStatistics(const SearchStatistics* in) override { last = *in; }
    i64 cancelAfter;
    std::vector<u64> positions;
    // Starts at a value no test expects, so a missing Begin call shows even for the empty device,
    // whose range is {0, 0}.
    std::pair<u64, u64> range{99, 99};
    int pumps = 0;
    SearchStatistics last;
};

TEST(IntelligentSearch, StepsCoverTheDeviceAndEveryoneEnds) {
    struct Case {
        u64 sectors;
        std::vector<std::pair<u64, u64>> steps;
    };
    // A step holds 1000 sectors and the last one takes the rest, so 2500 gives 1000, 1000 and 500,
    // while exactly 1000 gives one step with no empty step after it. An empty device has no steps,
    // yet Run still returns 1 and the searchers still begin and end.
    const Case cases[] = {
        {0, {}},
        {2500, {{0, 1000}, {1000, 1000}, {2000, 500}}},
        {1000, {{0, 1000}}},
    };
    for (const Case& c : cases) {
        MemoryDevice device(c.sectors);
        RecordingSearcher a, b;
        CountingCallback callback;
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = &device;
        scan.AddController(&a);
        scan.AddController(&b);
        ASSERT_EQ(scan.Run(&callback), 1);
        EXPECT_EQ(a.steps, c.steps);
        EXPECT_EQ(b.steps, c.steps);
        // The range counts steps, not sectors, and excludes its end: 2500 sectors give {0, 3} and
        // the positions 0, 1 and 2.
        EXPECT_EQ(callback.range, (std::pair<u64, u64>{0, c.steps.size()}));
        std::vector<u64> expected;
        for (u64 i = 0; i < c.steps.size(); ++i) expected.push_back(i);
        EXPECT_EQ(callback.positions, expected);
        EXPECT_EQ(a.stepSize, 1000u);
        EXPECT_EQ(a.begins, 1);
        EXPECT_EQ(a.ends, 1);
        // Both searchers add one per step, so 2500 sectors give 2 * 3 = 6. A total that was reset
        // between searchers or steps would be smaller.
        EXPECT_EQ(callback.last.FATBootRecords, 2 * c.steps.size());
        // During the scan the searchers read through the window; afterwards they hold the device.
        ASSERT_EQ(a.devices.size(), 2u);
        EXPECT_NE(a.devices[0], &device);
        EXPECT_EQ(a.devices[1], &device);
    }
}

TEST(IntelligentSearch, CancelStopsBeforeTheNextStepAndStillEnds) {
    MemoryDevice device(10000);
    RecordingSearcher a;
    // The device has ten steps; the callback asks for a stop after three.
    CountingCallback callback(3);
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&a);
    StartLogCapture();
    // A cancelled run returns 1 as well, so the return value does not tell it from a complete one.
    ASSERT_EQ(scan.Run(&callback), 1);
    const std::vector<std::string> lines = StopLogCapture();
    EXPECT_EQ(a.steps.size(), 3u);
    EXPECT_EQ(a.ends, 1);
    int cancels = 0;
    bool summary = false;
    for (const std::string& line : lines) {
        // The comparison adds 0 or 1 for each line, so a message logged twice fails the check for
        // exactly 1.
        cancels += line.find("Intelligent search was cancelled by user!") != std::string::npos;
        // One searcher times three finished steps gives 3: the summary still reports the work done
        // before the cancel.
        summary = summary || line.find("FATBootRecords = 3") != std::string::npos;
    }
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(summary);
}

// The caller owns the candidate. The functions under test take raw pointers, so the owner has to
// outlive the list that refers to it.
std::unique_ptr<CSearchedPartitionInfo> Candidate(u64 folders, u64 confidence, u64 files, u64 start = 0, u64 total = 0) {
    auto c = std::make_unique<CSearchedPartitionInfo>();
    c->m_u64MFolders = folders;
    c->m_u64Confidence = confidence;
    c->m_u64MFiles = files;
    c->m_u64StartSect = start;
    c->SetTotalSectors(total);
    return c;
}

TEST(CandidateScores, LogarithmicScoreOfTheBest) {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    owned.push_back(Candidate(0, 0, 0));
    owned.push_back(Candidate(0, 1, 0));
    owned.push_back(Candidate(0, 1, 1));
    owned.push_back(Candidate(1, 40, 10));
    std::vector<CSearchedPartitionInfo*> list;
    for (auto& c : owned) list.push_back(c.get());
    ScoreSearchedPartitions(list);
    // The expected values are natural logarithms divided by ln 100, the best candidate's own, so
    // that candidate gets exactly 1. The second expects 1 / ln 100, about 0.217, where ln 1 would
    // give 0; this matters because a score of 0 is never chosen. The first has no evidence at all
    // and stays at 0.
    EXPECT_DOUBLE_EQ(list[0]->m_dSuggestion, 0.0);
    EXPECT_DOUBLE_EQ(list[1]->m_dSuggestion, 1.0 / std::log(100.0));
    EXPECT_DOUBLE_EQ(list[2]->m_dSuggestion, std::log(2.0) / std::log(100.0));
    EXPECT_DOUBLE_EQ(list[3]->m_dSuggestion, 1.0);

    // The same counts that scored about 0.217 above score 1 here, because this candidate is itself
    // the best. Dividing by ln 1 = 0 has to be avoided on the way.
    auto small = Candidate(0, 1, 0);
    std::vector<CSearchedPartitionInfo*> ones{small.get()};
    ScoreSearchedPartitions(ones);
    EXPECT_DOUBLE_EQ(small->m_dSuggestion, 1.0);
    std::vector<CSearchedPartitionInfo*> none;
    // An empty list has no best candidate, and the call must cope with that.
    ScoreSearchedPartitions(none);
}

TEST(CandidateChoice, BestNonOverlappingCandidatesInsideTheDevice) {
    struct CandidateShape {
        u64 start, total;
        double score;
    };
    struct Case {
        const char* name;
        u64 deviceSectors;
        std::vector<CandidateShape> candidates;  // already sorted by score
        std::vector<u32> chosen;
    };
    // Sectors run from start up to, but not including, start + total. In the first row [0, 500)
    // wins, [100, 600) overlaps it and [600, 700) is free. A candidate reaching 900 + 200 = 1100
    // is out and does not block others. The wrapping size plus 500 comes to 244 in 64 bits, which
    // would look as if it fitted into 1000. In the last row the neighbours merely touch [400, 600)
    // and are kept, while [350, 450) cuts into it.
    const Case cases[] = {
        {"overlap: only the better", 1000, {{0, 500, 0.9}, {100, 500, 0.8}, {600, 100, 0.5}}, {1, 0, 1}},
        {"equal scores: the earlier", 1000, {{0, 500, 0.7}, {0, 500, 0.7}}, {1, 0}},
        {"past the device end", 1000, {{900, 200, 0.9}, {0, 100, 0.1}}, {0, 1}},
        {"a score of 0 never", 1000, {{0, 100, 0.0}}, {0}},
        {"a size that would wrap", 1000, {{500, 0xFFFFFFFFFFFFFF00ULL, 0.9}}, {0}},
        {"both sides of a chosen middle", 1000, {{400, 200, 0.9}, {0, 400, 0.5}, {600, 400, 0.4}, {350, 100, 0.3}}, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
        std::vector<CSearchedPartitionInfo*> list;
        for (const CandidateShape& s : c.candidates) {
            // The pointers in list stay valid while owned grows, because the vector moves the
            // unique_ptr objects and not the candidates.
            owned.push_back(Candidate(0, 1, 0, s.start, 0));
            owned.back()->SetTotalSectors(s.total);
            // Sets the score directly, so the choice is tested apart from the scoring.
            owned.back()->m_dSuggestion = s.score;
            list.push_back(owned.back().get());
        }
        SelectSearchedPartitions(list, c.deviceSectors);
        std::vector<u32> chosen;
        for (auto* p : list) chosen.push_back(p->m_dwChosen);
        EXPECT_EQ(chosen, c.chosen) << c.name;
    }
}

TEST(CandidateChoice, SortIsStableHighestFirst) {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    std::vector<CSearchedPartitionInfo*> list;
    const double scores[] = {0.2, 0.9, 0.5, 0.9, 0.2};
    for (double s : scores) {
        owned.push_back(Candidate(0, 1, 0));
        owned.back()->m_dSuggestion = s;
        list.push_back(owned.back().get());
    }
    SortSearchedPartitionsByScore(list);
    // The equal scores are at indexes 1 and 3 (0.9) and 0 and 4 (0.2), and each pair must keep its
    // input order. Comparing pointers reveals a swap that comparing scores would miss. The order
    // matters because the choice favours the earlier of two equal candidates.
    const std::vector<CSearchedPartitionInfo*> expected{owned[1].get(), owned[3].get(), owned[2].get(), owned[0].get(),
                                                        owned[4].get()};
    EXPECT_EQ(list, expected);
}

}  // namespace
