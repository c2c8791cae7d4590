// MBR, extended-chain and GPT parsing on hand-made tables in memory: the walk order, the
// offsets logical partitions and links count from, and damaged tables that loop, nest deeply or
// point past the device.
#include <gtest/gtest.h>

#include <vector>

#include "storage/MemoryDevice.h"
#include "storage/PartitionTable.h"

namespace {

// Writes MBR, extended and GPT tables into a MemoryDevice or a byte array and compares the
// partitions the parsers report with (start, count) pairs. WriteTable fills one sector, Walk runs
// WalkMbrPartitions and collects the spans it yields, and Pairs reduces them to the two numbers
// compared. The walk can ask which starts were already found, so each span it yields affects later
// answers. The GPT tests build a whole entry array and parse it directly or through a device. The
// order of the pairs is part of the expectation.
struct Entry {
    u8 type;
    u32 first;
    u32 count;
    u8 boot = 0;
};

// Writes a partition table (up to four entries) and the signature into a sector.
void WriteTable(MemoryDevice& dev, u64 sector, std::vector<Entry> entries) {
    u8* s = dev.Sector(sector);
    // Clears all four 16-byte slots, so unused ones have type 0 and a sector can be rewritten
    // without remains of its former table. A fifth entry would start at 446 + 64 = 510, on top of
    // the signature.
    std::memset(s + 446, 0, 64);
    for (size_t i = 0; i < entries.size(); ++i) {
        u8* e = s + 446 + 16 * i;
        e[0] = entries[i].boot;
        e[4] = entries[i].type;
        StoreLE32(e + 8, entries[i].first);
        StoreLE32(e + 12, entries[i].count);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
}

std::vector<PartitionSpan> Walk(MemoryDevice& dev) {
    std::vector<PartitionSpan> found;
    // Captures the list by reference, so the answer follows the spans as they are added. Only the
    // start is compared; a span of another length at the same start counts as listed.
    auto isListed = [&](u64 start) {
        for (const PartitionSpan& s : found)
            if (s.start == start) return true;
        return false;
    };
    WalkMbrPartitions(dev, dev.GetSectorCount(), isListed, [&](const PartitionSpan& s) { found.push_back(s); });
    return found;
}

std::vector<std::pair<u64, u64>> Pairs(const std::vector<PartitionSpan>& spans) {
    std::vector<std::pair<u64, u64>> out;
    for (const PartitionSpan& s : spans) out.emplace_back(s.start, s.count);
    return out;
}

using Pairs_t = std::vector<std::pair<u64, u64>>;

TEST(MbrWalk, PrimaryExtendedAndLogicalPartitionsInTableOrder) {
    MemoryDevice dev(100000);
    // Primary FAT32, extended at 10000, then a primary NTFS after it in the table.
    WriteTable(dev, 0, {{0x0C, 2048, 4000, 0x80}, {0x0F, 10000, 50000}, {0x07, 70000, 1000}});
    // First EBR: a logical at +63 (from this record), link to the next at base + 20000.
    WriteTable(dev, 10000, {{0x07, 63, 5000}, {0x05, 20000, 10000}});
    // This record is at 10000 + 20000 = 30000. Its logical partition counts from the record itself
    // and so starts at 30063. Both logicals come before the primary at 70000, because the chain is
    // followed when its entry is reached in the table.
    WriteTable(dev, 30000, {{0x83, 63, 6000}});
    EXPECT_EQ(Pairs(Walk(dev)), (Pairs_t{{2048, 4000}, {10063, 5000}, {30063, 6000}, {70000, 1000}}));
}

TEST(MbrWalk, DamagedTablesYieldWhatCanBeTrusted) {
    struct Case {
        const char* name;
        std::vector<std::pair<u64, std::vector<Entry>>> tables;
        Pairs_t expected;
    };
    // Links count from the first extended record, here at 1000: 500 leads to 1500, and 0 leads
    // back to 1000 from any record. Logical partitions count from their own record, hence 1500 +
    // 63 = 1563. The cycle of link-only records yields no span, so the list of found starts cannot
    // be what ends it.
    const std::vector<Case> cases = {
        {"a second record pointing back to the first stops after the first logical",
         {{0, {{0x05, 1000, 9000}}}, {1000, {{0x07, 63, 100}, {0x05, 500, 10}}}, {1500, {{0x05, 0, 10}}}},
         {{1063, 100}}},
        {"a record that links to itself",
         {{0, {{0x05, 1000, 9000}}}, {1000, {{0x07, 63, 100}, {0x05, 0, 9000}}}},
         {{1063, 100}}},
        {"a cycle of link-only records ends",
         {{0, {{0x05, 1000, 9000}}}, {1000, {{0x05, 500, 10}}}, {1500, {{0x05, 0, 10}}}},
         {}},
        {"a second record pointing back, with its own logical, keeps both",
         {{0, {{0x05, 1000, 9000}}}, {1000, {{0x07, 63, 100}, {0x05, 500, 10}}}, {1500, {{0x07, 63, 50}, {0x05, 0, 10}}}},
         {{1063, 100}, {1563, 50}}},
        {"a partition starting past the end is dropped",
         {{0, {{0x07, 2048, 100}, {0x07, 200000, 100}}}},
         {{2048, 100}}},
        {"a link past the end leads nowhere",
         {{0, {{0x05, 500000, 10}, {0x0C, 2048, 10}}}},
         {{2048, 10}}},
        {"a bad boot indicator voids the whole sector",
         {{0, {{0x07, 2048, 100}, {0x07, 4096, 100, 0x12}}}},
         {}},
        {"dynamic-disk entries are skipped",
         {{0, {{0x42, 63, 5000}, {0x07, 8000, 100}}}},
         {{8000, 100}}},
        {"an EBR with a bad boot indicator yields nothing, the MBR goes on",
         {{0, {{0x05, 1000, 9000}, {0x07, 20000, 10}}}, {1000, {{0x07, 63, 100, 0x01}}}},
         {{20000, 10}}},
    };
    for (const Case& c : cases) {
        // A new device for each case keeps tables from leaking into the next one. With 30000
        // sectors, the starts 200000 and 500000 lie past the end and 20000 does not.
        MemoryDevice dev(30000);
        for (const auto& [sector, entries] : c.tables) WriteTable(dev, sector, entries);
        EXPECT_EQ(Pairs(Walk(dev)), c.expected) << c.name;
    }
}

TEST(MbrWalk, UnreadableOrUnsignedSectorsYieldNothing) {
    MemoryDevice unsignedDev(1000);
    WriteTable(unsignedDev, 0, {{0x07, 63, 100}});
    // Only the second signature byte is spoiled; the entry itself would be a valid partition.
    unsignedDev.Sector(0)[511] = 0;
    EXPECT_TRUE(Walk(unsignedDev).empty());

    MemoryDevice failing(1000);
    WriteTable(failing, 0, {{0x07, 63, 100}});
    failing.SetFailingSector(0);
    EXPECT_TRUE(Walk(failing).empty());
}

TEST(MbrWalk, AVeryLongChainIsWalkedWithoutRecursionAndCapped) {
    // 5000 records, each with one logical partition and a link to the next.
    const u32 records = 5000;
    // The last record is at 1000 + 4 * 4999 = 20996 and the device has 22000 sectors, so the end
    // of the device is not what stops the walk.
    MemoryDevice dev(static_cast<u64>(records) * 4 + 2000);
    WriteTable(dev, 0, {{0x05, 1000, records * 4}});
    for (u32 i = 0; i < records; ++i)
        WriteTable(dev, 1000 + 4ull * i, {{0x07, 1, 1}, {0x05, 4 * (i + 1), 4}});
    const std::vector<PartitionSpan> found = Walk(dev);
    // Each record yields one partition, so the number found is the number of records walked.
    // Record i starts at 1000 + 4i and its partition one sector later, which gives the last start
    // checked below.
    ASSERT_EQ(found.size(), kMaxExtendedRecords);
    EXPECT_EQ(found.front().start, 1001u);
    EXPECT_EQ(found.back().start, 1001u + 4ull * (kMaxExtendedRecords - 1));
}

// A GPT entry array in memory: (type text, first, last) per entry index.
struct GptEntry {
    u32 index;
    const char* type;
    u64 first;
    // Inclusive, so a partition has last - first + 1 sectors: 206847 - 2048 + 1 = 204800.
    u64 last;
};

void WriteGuid(u8* out, const char* text) {
    // "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE": the first three groups little-endian.
    unsigned a, b, c, d[8];
    // All eleven fields must parse before anything is stored. The assertion returns from this
    // function, which therefore has to be void.
    ASSERT_EQ(std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                          &d[5], &d[6], &d[7]),
              11);
    StoreLE32(out, a);
    StoreLE16(out + 4, static_cast<u16>(b));
    StoreLE16(out + 6, static_cast<u16>(c));
    // The last two groups are stored byte by byte in the order of the text.
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<u8>(d[i]);
}

std::vector<u8> GptArray(const std::vector<GptEntry>& entries) {
    // ParseGptEntries gets a pointer and no length, so the array has its full size even when few
    // entries are set. The others stay zero.
    std::vector<u8> bytes(kGptEntryCount * kGptEntrySize);
    for (const GptEntry& e : entries) {
        u8* p = bytes.data() + e.index * kGptEntrySize;
        WriteGuid(p, e.type);
        StoreLE64(p + 32, e.first);
        StoreLE64(p + 40, e.last);
    }
    return bytes;
}

// Kept in upper case, because the type lookup and the formatted text are compared with it exactly.
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

TEST(GptEntries, EveryEntryFromZeroOnIsExaminedAndBadRangesDropped) {
    const std::vector<u8> array = GptArray({
        {0, kBasicData, 2048, 206847},                                  // entry 0, as sfdisk writes it
        {1, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 300000, 300099},    // EFI system
        {2, "0FC63DAF-8483-4772-8E79-3D69D8477DE4", 400000, 400099},    // not in the table
        {3, kBasicData, 500000, 499999},                                // ends before it starts
        {4, kBasicData, 2000000, 2000100},                              // starts past the end
        {127, "6A8D2AC7-1DD2-11B2-99A6-080020736631", 600000, 600000},  // last entry, one sector
    });
    // The second argument is the sector count that entry 4 exceeds. Entry 127 begins and ends at
    // 600000, which is one sector and not an empty range.
    EXPECT_EQ(Pairs(ParseGptEntries(array.data(), 1000000)),
              (Pairs_t{{2048, 204800}, {300000, 100}, {600000, 1}}));
}

TEST(GptEntries, TypeTextIsMixedEndianUpperCase) {
    u8 guid[16];
    WriteGuid(guid, kBasicData);
    EXPECT_EQ(guid[0], 0xA2);  // Data1 is stored little-endian
    EXPECT_EQ(FormatGuidText(guid), kBasicData);
    EXPECT_STREQ(FindGptTypeName(kBasicData), "basic data");
    EXPECT_EQ(FindGptTypeName("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7"), nullptr);  // compared as upper-case text
}

TEST(GptEntries, ProtectiveAndDynamicMbrs) {
    MemoryDevice dev(10);
    WriteTable(dev, 0, {{0xEE, 1, 9}});
    EXPECT_TRUE(IsGptProtectiveMbr(dev.Sector(0)));
    EXPECT_FALSE(IsDynamicDiskMbr(dev.Sector(0)));
    // Writing the table again removes the 0xEE entry. The 0x42 type is in the second slot, so
    // looking at the first entry alone would miss it.
    WriteTable(dev, 0, {{0x07, 1, 4}, {0x42, 5, 4}});
    dev.Sector(0)[510] = 0;  // the dynamic-disk test looks at the types alone
    EXPECT_TRUE(IsDynamicDiskMbr(dev.Sector(0)));
    EXPECT_FALSE(IsGptProtectiveMbr(dev.Sector(0)));
}

TEST(GptEntries, ReadFromSectorTwoOfTheDevice) {
    MemoryDevice dev(1000);
    const std::vector<u8> array = GptArray({{0, kBasicData, 100, 199}});
    std::memcpy(dev.Sector(kGptEntrySector), array.data(), array.size());
    EXPECT_EQ(Pairs(ReadGptPartitions(dev, dev.GetSectorCount())), (Pairs_t{{100, 100}}));
    // Entry 0 is in the first sector of the array, which can still be read. One failing sector
    // further on nevertheless empties the whole result.
    dev.SetFailingSector(kGptEntrySector + 5);
    EXPECT_TRUE(ReadGptPartitions(dev, dev.GetSectorCount()).empty());
}

}  // namespace
