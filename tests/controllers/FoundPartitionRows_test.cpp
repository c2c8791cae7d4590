// The rows of the found-file-systems pages made from hand-made candidates: the Medium threshold,
// the per-family cap with its numbering, the FAT and NTFS options and their write-back, and the
// sectors of every family, including candidates beyond 32-bit sector numbers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/controllers/FoundPartitionRows.h"
#include "filesystems/SearchedPartitionInfo.h"

namespace {

// Owns the candidates and lists them as the raw pointers the row functions take. Both vectors grow
// together, so list[i] points at the object in owned[i]. The pointers stay valid when owned
// reallocates, because the unique_ptrs move and the objects do not. The rows hold these pointers
// in item, so keep this struct alive while they are in use.
struct Candidates {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    std::vector<CSearchedPartitionInfo*> list;

    // The class built must match the type, because later tests static_cast the result to the FAT
    // or NTFS class. The first test relies on the FAT codes being the lowest ones; a type that is
    // neither FAT nor NTFS becomes an EXT candidate, whatever its number.
    CSearchedPartitionInfo* Add(u32 type, double rank = 0.5, u32 chosen = 1) {
        std::unique_ptr<CSearchedPartitionInfo> c;
        if (type <= FS_FAT32) c = std::make_unique<CFATSearchedPartitionInfo>();
        else if (type == FS_NTFS) c = std::make_unique<CSearchedNTFSPartitionInfo>();
        else c = std::make_unique<CExt2SearchedPartitionInfo>();
        c->m_dwFileSystemType = type;
        c->m_dSuggestion = rank;
        c->m_dwChosen = chosen;
        c->SetTotalSectors(1000);
        // The raw pointer is taken before the move, which leaves c null.
        list.push_back(c.get());
        owned.push_back(std::move(c));
        return list.back();
    }
};

// The threshold is the middle of the lowest and highest rank that do not exceed 0.99. In the first
// case 0.995 is left out, so it is (0.3 + 0.7) / 2 = 0.5; with 0.99 and 0.2 it is 0.595. When no
// rank remains, 0.5 is the fallback.
TEST(FoundPartitionRows, MediumThresholdTable) {
    const struct {
        const char* name;
        std::vector<double> ranks;
        double threshold;
        std::vector<const char*> suggestions;
    } cases[] = {
        {"mean of the lowest and highest up to 0.99", {0.995, 0.7, 0.3}, 0.5, {"High", "Medium", "Low"}},
        {"a single rank is its own threshold", {0.4}, 0.4, {"Medium"}},
        {"only ranks above 0.99", {0.995, 1.0}, 0.5, {"High", "High"}},
        {"0.99 itself counts and reads Medium", {0.99, 0.2}, 0.595, {"Medium", "Low"}},
        {"no candidate", {}, 0.5, {}},
    };
    for (const auto& c : cases) {
        Candidates made;
        for (double r : c.ranks) made.Add(FS_FAT32, r);
        const double threshold = ComputeMediumThreshold(made.list);
        EXPECT_DOUBLE_EQ(threshold, c.threshold) << c.name;
        for (size_t i = 0; i < c.ranks.size(); ++i)
            EXPECT_STREQ(FormatSuggestion(c.ranks[i], threshold), c.suggestions[i]) << c.name << " rank " << c.ranks[i];
    }
    // Both limits belong to Medium: a rank must be above 0.99 to read High and below the threshold
    // to read Low.
    EXPECT_STREQ(FormatSuggestion(0.991, 0.5), "High");
    EXPECT_STREQ(FormatSuggestion(0.99, 0.5), "Medium");
    EXPECT_STREQ(FormatSuggestion(0.49, 0.5), "Low");
}

// The cap drops rows but not numbers: a row is named by its candidate's position in the list plus
// one. The 150 FAT32 candidates give 100 rows, and the NTFS candidate at index 150 lands in row
// 100 as "Partition 151". Past the cap a row index therefore no longer matches a list index, and
// item is the way back to the candidate.
TEST(FoundPartitionRows, HundredPerFamilyAndTheNumberingGoesOn) {
    Candidates made;
    for (int i = 0; i < 150; ++i) made.Add(FS_FAT32);
    made.Add(FS_NTFS, 0.4, 0);
    made.Add(FS_EXT2, 0.4, 0);
    const std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(4, made.list);
    ASSERT_EQ(rows.size(), 102u);
    EXPECT_EQ(rows[0].name, "Partition 1 FAT32");
    EXPECT_EQ(rows[99].name, "Partition 100 FAT32");
    EXPECT_EQ(rows[100].name, "Partition 151 NTFS");
    EXPECT_EQ(rows[100].item, made.list[150]);
    EXPECT_EQ(rows[101].name, "Partition 152 EXT2");
}

TEST(FoundPartitionRows, BestCandidateAloneAtLimitOne) {
    Candidates made;
    made.Add(FS_FAT16, 0.7, 1);
    made.Add(FS_FAT32, 0.9, 0);
    made.Add(FS_NTFS, 0.9, 2);
    made.Add(FS_FAT12, 0.0, 1);
    // At limit 1 the call also writes to the candidates: the scan's choices 1, 0, 2, 1 become 0,
    // 1, 0, 0, with the tie at 0.9 going to the earlier one.
    std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(1, made.list);
    // The first of the two best ranks wins, whatever the scan chose.
    const u32 chosen[] = {0, 1, 0, 0};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(made.list[i]->m_dwChosen, chosen[i]) << i;
        EXPECT_EQ(rows[i].checked, i == 1) << i;
        EXPECT_EQ(rows[i].level, chosen[i]) << i;
    }
    // Limit 4 keeps the scan's choice: level 2 shows but is not checked in advance.
    made.list[2]->m_dwChosen = 2;
    // The earlier call overwrote these choices, so they are set again before the call at limit 4.
    // Candidate 1 still holds the 1 it was given there, which is why rows 0 and 1 are both
    // checked.
    made.list[0]->m_dwChosen = 1;
    rows = BuildFoundPartitionRows(4, made.list);
    EXPECT_TRUE(rows[0].checked && rows[1].checked);
    EXPECT_FALSE(rows[2].checked);
    EXPECT_EQ(rows[2].level, 2u);
    EXPECT_EQ(made.list[2]->m_dwChosen, 2u);
}

// Flag 0x40 brings the FAT1 box and 0x80 is its tick; 0x100 brings the FAT2 box and 0x200 is its
// tick. The sub-item counts the boxes shown, not the FAT copies, so sub-item 0 means FAT2 when
// FAT1 was not found. Unchecking FAT1 in 0x1C0 clears 0x80 and leaves 0x140.
TEST(FoundPartitionRows, FatOptionsAndTheirWriteBack) {
    const struct {
        const char* name;
        u32 flags;
        std::vector<std::pair<const char*, u32>> options;
        int subItem;
        bool checked;
        u32 flagsAfter;
    } cases[] = {
        {"FAT2 found alone: one option, unchecking clears 0x200", 0x100 | 0x200, {{"FAT2", 1}}, 0, false, 0x100},
        {"FAT2 alone checked sets 0x200", 0x100, {{"FAT2", 0}}, 0, true, 0x300},
        {"both: the first box is FAT1", 0x40 | 0x100 | 0x80, {{"FAT1", 1}, {"FAT2", 0}}, 0, false, 0x140},
        {"both: the second box is FAT2", 0x40 | 0x100, {{"FAT1", 0}, {"FAT2", 0}}, 1, true, 0x340},
        {"FAT1 alone has no second box", 0x40, {{"FAT1", 0}}, 1, true, 0x40},
        {"no copy found: no option, nothing changes", 0x10, {}, 0, true, 0x10},
    };
    for (const auto& c : cases) {
        Candidates made;
        auto* fat = static_cast<CFATSearchedPartitionInfo*>(made.Add(FS_FAT16));
        fat->m_dwEvidenceFlags = c.flags;
        const std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(4, made.list);
        // This must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(rows[0].options.size(), c.options.size()) << c.name;
        for (size_t i = 0; i < c.options.size(); ++i) {
            EXPECT_EQ(rows[0].options[i].text, c.options[i].first) << c.name;
            EXPECT_EQ(rows[0].options[i].value, c.options[i].second) << c.name;
        }
        ApplyFoundPartitionOption(fat, kFoundPartitionOptionColumn, c.subItem, c.checked);
        EXPECT_EQ(fat->m_dwEvidenceFlags, c.flagsAfter) << c.name;
    }
    // Only the option column counts.
    Candidates made;
    auto* fat = static_cast<CFATSearchedPartitionInfo*>(made.Add(FS_FAT32));
    fat->m_dwEvidenceFlags = 0x140;
    EXPECT_FALSE(ApplyFoundPartitionOption(fat, 0, 0, true));
    // Flags 0x140 give two boxes, sub-items 0 and 1, so 2 lies past the last one and is refused.
    EXPECT_FALSE(ApplyFoundPartitionOption(fat, kFoundPartitionOptionColumn, 2, true));
    EXPECT_FALSE(ApplyFoundPartitionOption(nullptr, kFoundPartitionOptionColumn, 0, true));
    EXPECT_EQ(fat->m_dwEvidenceFlags, 0x140u);
}

TEST(FoundPartitionRows, NtfsMftOption) {
    Candidates made;
    auto* unknown = static_cast<CSearchedNTFSPartitionInfo*>(made.Add(FS_NTFS));
    auto* known = static_cast<CSearchedNTFSPartitionInfo*>(made.Add(FS_NTFS));
    // A known $MFT sector makes the option appear, and m_bMftFilesOnly supplies its value. The
    // other candidate keeps its initial sector, so it has no box and a write to it returns false.
    known->m_u64MFTSector = 4096;
    known->m_bMftFilesOnly = 1;
    const std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(4, made.list);
    EXPECT_TRUE(rows[0].options.empty()) << "an unknown $MFT offers no option";
    ASSERT_EQ(rows[1].options.size(), 1u);
    EXPECT_EQ(rows[1].options[0].text, "$MFT Only");
    EXPECT_EQ(rows[1].options[0].value, 1u);
    EXPECT_FALSE(ApplyFoundPartitionOption(unknown, kFoundPartitionOptionColumn, 0, true));
    EXPECT_EQ(unknown->m_bMftFilesOnly, 0u);
    EXPECT_TRUE(ApplyFoundPartitionOption(known, kFoundPartitionOptionColumn, 0, false));
    EXPECT_EQ(known->m_bMftFilesOnly, 0u);
}

// The last sector is inclusive: 63 + 1000 - 1 = 1062. A size of zero would give 4095 for a start
// of 4096, so there the last sector equals the first.
TEST(FoundPartitionRows, SectorsOfEveryFamily) {
    constexpr u64 k3TiB = 3ull << 31;  // sectors
    const struct {
        const char* name;
        u32 type;
        u64 start;
        u64 sectors;
        u64 first, last;
    } cases[] = {
        {"FAT from its start", FS_FAT32, 63, 1000, 63, 1062},
        {"NTFS from its data area", FS_NTFS, 63, 1000, 63, 1062},
        {"EXT from its start", FS_EXT3, 63, 1000, 63, 1062},
        // A 32-bit copy of these would wrap to a small partition near the disk's start.
        {"past 2 TiB: kept whole", FS_NTFS, 5000000000ull, 6000000000ull - 5000000000ull, 5000000000ull, 5999999999ull},
        {"a size of 2^32 sectors or more", FS_FAT32, 2048, k3TiB - 4096, 2048, k3TiB - 2049},
        {"zero sectors end at the first sector", FS_FAT16, 4096, 0, 4096, 4096},
    };
    for (const auto& c : cases) {
        Candidates made;
        CSearchedPartitionInfo* p = made.Add(c.type);
        // NTFS rows take their first sector from the data area field and the other families from
        // the start field, so each case fills the field its family reads.
        if (c.type == FS_NTFS) p->m_u64DtAreaSect = c.start;
        else p->m_u64StartSect = c.start;
        p->SetTotalSectors(c.sectors);
        const std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(4, made.list);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].firstSector, c.first) << c.name;
        EXPECT_EQ(rows[0].lastSector, c.last) << c.name;
    }
}

}  // namespace
