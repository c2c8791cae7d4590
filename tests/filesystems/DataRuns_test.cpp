/*
 * Checks the NTFS run-string codec, the run lists it reads and fills, the saved form of both, and
 * the bitmap that tells whether a sector is in use. Most tests are tables of cases compared with
 * exact bytes or runs. Packing tests go from a list to bytes and back; stream tests save through
 * an IRSData callback, compare the bytes and read them again from memory. Bad input has two
 * outcomes: the packed-run functions answer false or null, while loading a run list throws.
 */
#include "filesystems/DataRuns.h"

#include <gtest/gtest.h>

#include "tests/filesystems/TreeTestSupport.h"

namespace {

using Runs = std::vector<DataRun>;
using Bytes = std::vector<u8>;

// Uses AppendRun, which adds runs without the merging done by AppendFatRun and AppendExt2Run, so a
// table can hold any sequence it needs.
CNoneResidentNTFSDataRunList ListOf(const Runs& runs) {
    CNoneResidentNTFSDataRunList list;
    for (const DataRun& r : runs) list.AppendRun(r);
    return list;
}

Runs RunsOf(const IDataRunList& list) {
    Runs out;
    for (size_t i = 0; i < list.GetRunCount(); ++i) out.push_back(list.GetRun(i));
    return out;
}

// A run is {start, length}, and start -1 marks a hole. In packed, the low half of a header byte is
// the size of the length and the high half the size of the start delta. Length and delta follow,
// little-endian, and a 0 header ends the string. A hole has delta size 0.
struct PackCase {
    const char* what;
    Runs runs;
    Bytes packed;
};

TEST(DataRunPacking, PacksAndUnpacksByteForByte) {
    // In the first case 0x64 is start 100, the next delta is 90 - 100 = -10 or 0xF6, the hole
    // writes only its length, and the last delta is 200 - 90 = 110 or 0x6E. Lengths and deltas are
    // signed: 200 needs a second byte because 0xC8 alone would read as -56.
    const PackCase cases[] = {
        {"worked example: the hole does not move the previous start",
         {{100, 8}, {90, 8}, {-1, 16}, {200, 1}},
         {0x11, 0x08, 0x64, 0x11, 0x08, 0xF6, 0x01, 0x10, 0x11, 0x01, 0x6E, 0x00}},
        {"delta 200 needs two signed bytes", {{200, 1}}, {0x21, 0x01, 0xC8, 0x00, 0x00}},
        {"delta -8,388,608 takes three bytes", {{8388608, 1}, {0, 1}},
         {0x41, 0x01, 0x00, 0x00, 0x80, 0x00, 0x31, 0x01, 0x00, 0x00, 0x80, 0x00}},
        {"virtual folder: one hole of 0 sectors", {{-1, 0}}, {0x01, 0x00, 0x00}},
        {"length 128 takes two bytes", {{1, 128}}, {0x12, 0x80, 0x00, 0x01, 0x00}},
        {"length 127 takes one byte", {{1, 127}}, {0x11, 0x7F, 0x01, 0x00}},
        {"zero-length data run", {{5, 0}}, {0x11, 0x00, 0x05, 0x00}},
        {"negative delta of one byte", {{10, 1}, {9, 1}}, {0x11, 0x01, 0x0A, 0x11, 0x01, 0xFF, 0x00}},
        {"largest start takes eight bytes", {{INT64_MAX, 1}},
         {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
        {"a hole first leaves the previous start at 0", {{-1, 3}, {2, 2}}, {0x01, 0x03, 0x11, 0x02, 0x02, 0x00}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.what);
        CNoneResidentNTFSDataRunList list = ListOf(c.runs);
        // Both directions are held against the table's bytes, so a mistake shared by packing and
        // unpacking cannot cancel itself out.
        EXPECT_EQ(PackDataRuns(list), c.packed);
        CNoneResidentNTFSDataRunList back;
        EXPECT_TRUE(UnpackDataRuns(&back, c.packed.data(), static_cast<i64>(c.packed.size())));
        EXPECT_EQ(RunsOf(back), c.runs);
    }
}

TEST(DataRunPacking, EmptyListGivesNoString) {
    CFATDataRunList empty;
    // An empty list packs to no bytes at all, not to a lone terminator, and CreatePackedDataRuns
    // turns that into null, the same answer as for no list.
    EXPECT_TRUE(PackDataRuns(empty).empty());
    EXPECT_EQ(CreatePackedDataRuns(&empty), nullptr);
    EXPECT_EQ(CreatePackedDataRuns(nullptr), nullptr);
}

// Runs decoded before a malformed one stay in the list although the answer is false, so the run
// count alone does not tell success from failure.
struct UnpackCase {
    const char* what;
    Bytes bytes;
    bool ok;
    Runs runs;  // what the list holds afterwards
};

TEST(DataRunPacking, UnpackingRejectsMalformedRuns) {
    // Size 9 is refused because lengths and deltas have at most eight bytes. Eight length bytes
    // ending in 0x80 make 2^63, one more than a signed 64-bit value holds. The first start is 0
    // plus its delta, so 0xFF would give -1, and in the last case INT64_MAX + 1 would overflow.
    const UnpackCase cases[] = {
        {"no terminator: decoded up to the byte count", {0x11, 0x08, 0x64}, true, {{100, 8}}},
        {"stops at the first 0 header", {0x11, 0x08, 0x64, 0x00, 0x11, 0x01, 0x01}, true, {{100, 8}}},
        {"length size 9", {0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00}, false, {}},
        {"delta size 9", {0x91, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00}, false, {}},
        {"length size 0 with a delta", {0x10, 0x05, 0x00}, false, {}},
        {"length size 0 after a good run", {0x11, 0x08, 0x64, 0x20, 0x05, 0x00}, false, {{100, 8}}},
        {"run crosses the end of the bytes", {0x11, 0x08, 0x64, 0x33, 0x01, 0x02}, false, {{100, 8}}},
        {"header alone at the end", {0x11, 0x08, 0x64, 0x11}, false, {{100, 8}}},
        {"length does not fit a signed value", {0x08, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00}, false, {}},
        {"first start would be negative", {0x11, 0x01, 0xFF, 0x00}, false, {}},
        {"start would overflow", {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                                  0x11, 0x01, 0x01, 0x00}, false, {{INT64_MAX, 1}}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.what);
        CNoneResidentNTFSDataRunList list;
        EXPECT_EQ(UnpackDataRuns(&list, c.bytes.data(), static_cast<i64>(c.bytes.size())), c.ok);
        EXPECT_EQ(RunsOf(list), c.runs);
    }
    CNoneResidentNTFSDataRunList list;
    const u8 one[] = {0x11, 0x01, 0x01, 0x00};
    // A count of 0 or less succeeds and leaves the list empty, even with a valid run behind the
    // pointer.
    EXPECT_TRUE(UnpackDataRuns(&list, one, 0));
    EXPECT_TRUE(UnpackDataRuns(&list, one, -5));
    EXPECT_EQ(list.GetRunCount(), 0u);
}

TEST(DataRunPacking, DeltaIsSignExtendedForEverySize) {
    for (u32 size = 1; size <= 8; ++size) {
        SCOPED_TRACE(size);
        // A first run far enough out that a delta of the most negative value of this size lands
        // on a valid start.
        i64 most = size == 8 ? INT64_MIN : -(i64{1} << (8 * size - 1));
        // Size 1 gives starts 128 and 0, so the second delta is -128, the single byte 0x80. Size 8
        // is handled apart because 2^63 does not fit an i64; there the delta is -INT64_MAX, which
        // still takes all eight bytes.
        i64 first = size == 8 ? INT64_MAX : -most;
        CNoneResidentNTFSDataRunList list = ListOf({{first, 1}, {size == 8 ? 0 : first + most, 1}});
        Bytes packed = PackDataRuns(list);
        CNoneResidentNTFSDataRunList back;
        ASSERT_TRUE(UnpackDataRuns(&back, packed.data(), static_cast<i64>(packed.size())));
        EXPECT_EQ(RunsOf(back), RunsOf(list));
    }
}

TEST(DataRunPacking, PackedLengthWalksHeaders) {
    const u8 four[] = {0x11, 0x08, 0x64, 0x00, 0xAA, 0xBB};
    PackedDataRunsPtr p(PackedDataRuns::Make(0, four, sizeof four));
    // Header, length, delta and terminator make 4; the two bytes held after the terminator are not
    // counted.
    EXPECT_EQ(GetPackedRunsLength(p.get()), 4u);
    // The second header announces a length byte and a delta byte, which would end the string at 6,
    // but only 5 bytes are held.
    const u8 open[] = {0x11, 0x08, 0x64, 0x11, 0x08};
    PackedDataRunsPtr q(PackedDataRuns::Make(0, open, sizeof open));
    EXPECT_EQ(GetPackedRunsLength(q.get()), 5u);  // never past the bytes held
    EXPECT_EQ(GetPackedRunsLength(nullptr), 0u);
}

struct AppendCase {
    const char* what;
    int kind;  // 0 FAT, 3 RAW, 4 EXT2
    Runs appended;
    Runs held;
};

TEST(DataRunLists, AppendRules) {
    // Lists that merge do so when start plus length meets the next start, as in 10 + 5 = 15. Holes
    // need care, since FAT marks them with start -1 and EXT2 with start 0: -1 + 5 = 4 and 0 + 4 =
    // 4 both look contiguous with data at 4, yet must stay apart.
    const AppendCase cases[] = {
        {"FAT merges contiguous runs", 0, {{10, 5}, {15, 3}}, {{10, 8}}},
        {"FAT never merges into a hole", 0, {{-1, 5}, {4, 1}}, {{-1, 5}, {4, 1}}},
        {"FAT keeps a gap", 0, {{10, 5}, {16, 3}}, {{10, 5}, {16, 3}}},
        {"RAW keeps zero-length runs unmerged", 3, {{10, 0}, {10, 2}, {12, 1}}, {{10, 0}, {10, 2}, {12, 1}}},
        {"EXT2 merges two holes", 4, {{0, 2}, {0, 3}}, {{0, 5}}},
        {"EXT2 merges contiguous data", 4, {{7, 2}, {9, 3}}, {{7, 5}}},
        {"EXT2 keeps a hole apart from data that starts at its length", 4, {{0, 4}, {4, 2}}, {{0, 4}, {4, 2}}},
        {"EXT2 keeps data apart from a following hole", 4, {{3, 2}, {0, 2}}, {{3, 2}, {0, 2}}},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFATDataRunList fat;
        CRAWDataRunList raw;
        CExt2DataRunList ext2;
        for (const DataRun& r : c.appended) {
            if (c.kind == 0) fat.AppendFatRun(r);
            if (c.kind == 3) raw.AppendRawRun(r);
            if (c.kind == 4) ext2.AppendExt2Run(r);
        }
        // The casts give the conditional one common type, which the three different list classes
        // do not offer by themselves.
        const IDataRunList& list = c.kind == 0 ? static_cast<const IDataRunList&>(fat)
                                   : c.kind == 3 ? static_cast<const IDataRunList&>(raw)
                                                 : static_cast<const IDataRunList&>(ext2);
        EXPECT_EQ(RunsOf(list), c.held);
    }
}

TEST(DataRunLists, CursorWalksInOrder) {
    CRAWDataRunList list;
    EXPECT_EQ(list.GetFirstRun(), nullptr);
    list.AppendRawRun({1, 1});
    list.AppendRawRun({5, 2});
    const DataRun* r = list.GetFirstRun();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->s64Start, 1);
    r = list.GetNextRun();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->s64Start, 5);
    EXPECT_EQ(list.GetNextRun(), nullptr);
    // The cursor stays at the end instead of starting over.
    EXPECT_EQ(list.GetNextRun(), nullptr);
}

TEST(DataRunLists, SaveAndLoadKeepRunsAndResidentOffset) {
    CResidentNTFSDataRunList resident;
    resident.SetResidentRun({0, 700}, 0x98);
    Bytes saved = BytesWrittenBy([&](IRSData* s) { resident.Save(s); });
    Bytes expected;
    // The saved form here is a 4-byte run count, 8 bytes each for start and length, and the 4-byte
    // attribute offset.
    PutLE(expected, 1, 4);
    PutLE(expected, 0, 8);
    PutLE(expected, 700, 8);
    PutLE(expected, 0x98, 4);
    EXPECT_EQ(saved, expected);
    CMemoryRSData reader = ReaderOver(saved);
    CResidentNTFSDataRunList back;
    back.Load(&reader);
    EXPECT_EQ(back.GetResidentAttributeOffset(), 0x98u);
    EXPECT_EQ(RunsOf(back), Runs({{0, 700}}));

    // Load appends what was saved without merging, whatever the list's own rule.
    CFATDataRunList fat;
    // AppendFatRun would merge these into {10, 8}, so getting two runs back shows that Load did
    // not apply that rule.
    fat.AppendRun({10, 5});
    fat.AppendRun({15, 3});
    CMemoryRSData r2 = ReaderOver(BytesWrittenBy([&](IRSData* s) { fat.Save(s); }));
    CFATDataRunList fatBack;
    fatBack.Load(&r2);
    EXPECT_EQ(RunsOf(fatBack), Runs({{10, 5}, {15, 3}}));
}

TEST(DataRunLists, HostileRunCountEndsInTheStreamError) {
    Bytes bytes;
    // The count promises 4,294,967,295 runs but only {3, 4} follows. The failure has to be the
    // short read of the next run; an allocation error from trusting the count would not match the
    // handler below.
    PutLE(bytes, 0xFFFFFFFF, 4);
    PutLE(bytes, 3, 8);
    PutLE(bytes, 4, 8);
    CMemoryRSData reader = ReaderOver(bytes);
    CFATDataRunList list;
    try {
        list.Load(&reader);
        FAIL() << "a count past the end must fail";
    } catch (const IRSException& e) {
        EXPECT_EQ(e.GetErrorCode(), RS_ERROR_SHORT_SECTION);
    }
}

TEST(PackedRunsStream, SavedFormAndRoundTrip) {
    CNoneResidentNTFSDataRunList list = ListOf({{100, 8}, {90, 8}, {-1, 16}, {200, 1}});
    PackedDataRunsPtr packed(CreatePackedDataRuns(&list));
    Bytes saved = BytesWrittenBy([&](IRSData* s) { SavePackedDataRuns(s, packed.get()); });
    // A 4-byte length of 12, the packed string with its terminator, then a 2-byte attribute
    // offset, which is 0 for a non-resident list.
    Bytes expected = {12, 0, 0, 0, 0x11, 0x08, 0x64, 0x11, 0x08, 0xF6, 0x01, 0x10, 0x11, 0x01, 0x6E, 0x00, 0, 0};
    EXPECT_EQ(saved, expected);
    CMemoryRSData reader = ReaderOver(saved);
    PackedDataRunsPtr back(ReadPackedDataRuns(&reader));
    ASSERT_NE(back, nullptr);
    auto rebuilt = CreateDataRunListFromPacked(back.get());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetListType(), RUNLIST_NTFS_NONRESIDENT);
    EXPECT_EQ(RunsOf(*rebuilt), RunsOf(list));
}

// Run strings of every size class come back byte for byte with their offset, and one cut short
// (its offset missing) gives no runs, on either side of the small-string read.
TEST(PackedRunsStream, StringsAroundTheSmallSizeComeBackWhole) {
    for (const u32 n : {1u, 2u, 63u, 64u, 65u, 4096u, 4097u, 9000u}) {
        SCOPED_TRACE(n);
        Bytes stored = {static_cast<u8>(n), static_cast<u8>(n >> 8), static_cast<u8>(n >> 16), static_cast<u8>(n >> 24)};
        // This filler is not a valid run string (n = 1 stores a lone header, 0x01), so reading has
        // to return the bytes without decoding them.
        for (u32 i = 0; i < n; ++i) stored.push_back(static_cast<u8>(i * 7 + 1));
        // Copied before the offset bytes 0x48 0x01 are added, which read little-endian as 0x148.
        const Bytes cut = stored;
        stored.push_back(0x48);
        stored.push_back(0x01);
        CMemoryRSData reader = ReaderOver(stored);
        PackedDataRunsPtr back(ReadPackedDataRuns(&reader));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->m_wAttributeOffset, 0x148);
        ASSERT_EQ(back->m_dwByteCount, n);
        EXPECT_EQ(Bytes(back->Bytes(), back->Bytes() + n), Bytes(stored.begin() + 4, stored.end() - 2));
        EXPECT_EQ(reader.Remaining(), 0u);
        CMemoryRSData shortReader = ReaderOver(cut);
        EXPECT_EQ(ReadPackedDataRuns(&shortReader), nullptr);
    }
}

TEST(PackedRunsStream, NoRunsSaveAndLoadAsNone) {
    Bytes saved = BytesWrittenBy([&](IRSData* s) { SavePackedDataRuns(s, nullptr); });
    // Length 0 and offset 0 are both written, and the reader takes all six bytes, so data saved
    // after them is still read from the right place.
    EXPECT_EQ(saved, Bytes({0, 0, 0, 0, 0, 0}));
    CMemoryRSData reader = ReaderOver(saved);
    EXPECT_EQ(ReadPackedDataRuns(&reader), nullptr);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(PackedRunsStream, DamagedStreamGivesNoRuns) {
    const Bytes cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x01},  // a 4 GiB length over 2 bytes
        {0x04, 0x00, 0x00, 0x00, 0x11, 0x08, 0x64, 0x00},  // offset missing
        {0x02, 0x00},                                        // length itself cut short
    };
    for (const Bytes& bytes : cases) {
        CMemoryRSData reader = ReaderOver(bytes);
        EXPECT_EQ(ReadPackedDataRuns(&reader), nullptr);
    }
}

TEST(PackedRunsStream, ResidentOffsetRebuildsAResidentList) {
    CResidentNTFSDataRunList resident;
    resident.SetResidentRun({0x1234, 300}, 0x48);
    PackedDataRunsPtr packed(CreatePackedDataRuns(&resident));
    ASSERT_NE(packed, nullptr);
    // The nonzero offset travels with the packed string and makes the rebuild choose a resident
    // list.
    EXPECT_EQ(packed->m_wAttributeOffset, 0x48);
    auto rebuilt = CreateDataRunListFromPacked(packed.get());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->IsResident(), 1);
    EXPECT_EQ(rebuilt->GetResidentAttributeOffset(), 0x48u);
    EXPECT_EQ(RunsOf(*rebuilt), Runs({{0x1234, 300}}));

    // A resident offset over an empty or malformed string rebuilds nothing.
    const u8 empty[] = {0x00};
    PackedDataRunsPtr none(PackedDataRuns::Make(0x48, empty, 1));
    EXPECT_EQ(CreateDataRunListFromPacked(none.get()), nullptr);
    // 0x19 asks for a nine-byte length, so decoding fails, and the caller gets null and not a
    // partly filled list.
    const u8 bad[] = {0x19, 0x00};
    PackedDataRunsPtr malformed(PackedDataRuns::Make(0, bad, 2));
    EXPECT_EQ(CreateDataRunListFromPacked(malformed.get()), nullptr);
}

TEST(ClusterUseBitMap, AnswersUsedOutsideTheMap) {
    CClusterUseBitMap map(100, 8, 10);  // clusters 0..9 cover sectors 100..179
    map.SetClusterUsed(3);
    map.SetClusterUsed(99);  // ignored
    struct Case {
        u64 sector;
        int used;
    } cases[] = {{0, 1}, {99, 1}, {100, 0}, {123, 0}, {124, 1}, {131, 1}, {132, 0}, {179, 0}, {180, 1}, {~0ull, 1}};
    // The cluster is (sector - 100) / 8: sector 123 gives 2, 124 to 131 give 3, and 132 gives 4.
    // Sectors below 100 or from 180 on are outside the map and count as used.
    for (const Case& c : cases) EXPECT_EQ(map.IsClusterUsed(c.sector), c.used) << c.sector;

    // With 0 sectors per cluster that division is impossible, so the answer has to come before it.
    CClusterUseBitMap none(0, 0, 10);
    EXPECT_EQ(none.IsClusterUsed(5), 1);  // no geometry: nothing is free

    CClusterUseBitMap wide(0, 1, 200);
    // Covers clusters 60 to 139. Neither end is a multiple of 8 and the range is longer than 64,
    // so partly and wholly filled storage units both occur.
    wide.SetClusterRangeUsed(60, 80);
    for (u64 c = 0; c < 200; ++c) EXPECT_EQ(wide.IsClusterBitSet(c), c >= 60 && c < 140) << c;
    // 190 plus this count wraps around to 189 in 64 bits, so the range has to be clipped to the
    // map's 200 clusters.
    wide.SetClusterRangeUsed(190, ~0ull);
    EXPECT_TRUE(wide.IsClusterBitSet(199));
}

}  // namespace
