/*
 * Tests how file records of the NTFS, FAT, EXT2, RAW and plain kinds are filled, saved to a byte
 * stream and loaded back, along with the DOS time and UTF-16 conversions. Filled builds a
 * populated object, Save writes it to a byte vector, and Load reads those bytes into an empty
 * object from Blank for comparison. Two tests spell out the expected bytes by hand, because a
 * layout change made in Save and Load alike would still pass a round trip. Cut records must throw,
 * while damaged runs only cost the file its runs. The tests build their own objects and can run in
 * any order.
 */
#include "filesystems/FileProperties.h"

#include <gtest/gtest.h>

#include "filesystems/TextConvert.h"
#include "tests/filesystems/TreeTestSupport.h"

namespace {

using Bytes = std::vector<u8>;

// Packs a date into the 16-bit DOS field: years since 1980 from bit 9, the month in bits 5 to 8,
// the day in bits 0 to 4. 29 February 2000 gives (20 << 9) | (2 << 5) | 29 = 10333. Nothing is
// range-checked, which lets the tests build impossible dates such as 31 April, but the year must
// stay within 1980 to 2107 to fit its seven bits.
constexpr u16 DosDate(u32 y, u32 m, u32 d) { return static_cast<u16>(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored halved to fit five bits, so 56 becomes 28 and 57 would become 28 too. Pass
// even seconds where the expected time must match exactly.
constexpr u16 DosTime(u32 h, u32 mi, u32 s) { return static_cast<u16>((h << 11) | (mi << 5) | (s / 2)); }

// The refused cases each break one field, so a missing range check fails under its own label.
// Seconds need a raw value: the field counts pairs, so 30 means 60 seconds. The zero date is
// refused because its month and day are both 0.
TEST(DosDateTime, ConvertsPossibleDatesAndRefusesImpossibleOnes) {
    struct Case {
        const char* what;
        u16 date, time;
        bool ok;
        // FILETIME is handled as a plain integer of 100-nanosecond units since 1601. The 2024 case
        // is two seconds past midnight, which is why its value ends in 20000000.
        FILETIME expected;
    } cases[] = {
        {"first day of the DOS era", DosDate(1980, 1, 1), 0, true, 119600064000000000ull},
        {"leap day", DosDate(2000, 2, 29), DosTime(12, 34, 56), true, 125963012960000000ull},
        {"leap day 2024, two seconds", DosDate(2024, 2, 29), DosTime(0, 0, 2), true, 133536384020000000ull},
        {"last moment DOS can hold", DosDate(2107, 12, 31), DosTime(23, 59, 58), true, 159992927980000000ull},
        {"an empty date field", 0, 0, false, 0},
        {"month 13", static_cast<u16>((10 << 9) | (13 << 5) | 1), 0, false, 0},
        {"day 0", static_cast<u16>((10 << 9) | (1 << 5)), 0, false, 0},
        {"29 February of a common year", DosDate(2001, 2, 29), 0, false, 0},
        {"31 April", DosDate(2001, 4, 31), 0, false, 0},
        {"hour 24", DosDate(2001, 4, 1), static_cast<u16>(24 << 11), false, 0},
        {"minute 60", DosDate(2001, 4, 1), static_cast<u16>(60 << 5), false, 0},
        {"seconds 60", DosDate(2001, 4, 1), static_cast<u16>(30), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as neither zero nor an expected value, so a refused date passes only if the
        // function really writes 0 to the output.
        FILETIME ft = 12345;
        EXPECT_EQ(DosDateTimeToFileTime(c.date, c.time, &ft), c.ok);
        EXPECT_EQ(ft, c.expected);
    }
}

// A bad creation date must not spoil the rest of the entry: the modification time still converts,
// and the valid-field mask stays 0xFF. Callers therefore recognise an unusable FAT time by its
// value 0, not by a cleared bit.
TEST(DosDateTime, FatEntryWithAnInvalidDateGetsTimeZeroAndStaysValid) {
    std::unique_ptr<CFATFileProperties> p(CreateFATFileProperties());
    SetFatCreationTime(DosDate(2001, 2, 29), p.get(), DosTime(1, 2, 4));
    SetFatModificationTime(DosDate(2000, 2, 29), p.get(), DosTime(12, 34, 56));
    // The seeds differ from the expected results, so a getter that leaves its output alone is
    // caught.
    FILETIME c = 1, m = 0;
    p->GetCreationTime(&c);
    p->GetModificationTime(&m);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(m, 125963012960000000ull);
    EXPECT_EQ(p->GetValidFields(), 0xFFu);
}

// An unpaired surrogate becomes a single underscore and conversion goes on with the next unit.
// With D800 D800 DC00 the first unit is replaced and the other two still pair up as U+10000, so
// the converter must not swallow the unit after a bad one. A NUL ends the text even when the given
// length reaches further. The output literal for the pair is split before "b" because a hex escape
// would otherwise take that letter as another digit.
TEST(TextConvert, Utf16ToUtf8) {
    struct Case {
        const char* what;
        std::u16string in;
        std::string out;
    } cases[] = {
        {"ascii", u"IMG_0001.JPG", "IMG_0001.JPG"},
        {"two-byte", u"caf\u00e9", "caf\xc3\xa9"},
        {"three-byte", u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"surrogate pair", u"a\U0001F600b", "a\xf0\x9f\x98\x80" "b"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a_b"},
        {"lone low surrogate", std::u16string{char16_t(0xDE00), u'x'}, "_x"},
        {"high surrogate at the end", std::u16string{u'x', char16_t(0xD800)}, "x_"},
        {"two high surrogates", std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
         "_\xf0\x90\x80\x80"},
        {"stops at NUL", std::u16string{u'a', 0, u'b'}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf16ToUtf8(c.in.data(), c.in.size()), c.out);
    }
    // A null pointer gives an empty string even with a length of 3, so the length alone must not
    // lead to a read.
    EXPECT_EQ(Utf16ToUtf8(nullptr, 3), "");
}

// One of each savable kind, filled with distinct values.
std::unique_ptr<IFileProperties> Filled(u32 kind) {
    CNoneResidentNTFSDataRunList list;
    list.AppendRun({100, 8});
    // A negative start between two positive ones checks that the packed form keeps the sign as
    // well as the order of the runs.
    list.AppendRun({-1, 16});
    list.AppendRun({200, 1});
    switch (kind) {
        case PROPERTIES_NTFS: {
            auto p = std::unique_ptr<CNTFSFileProperties>(CreateNTFSFileProperties());
            SetPropertiesName("caf\xc3\xa9.jpg", p.get());
            // Needs more than 32 bits, so a size narrowed on the way to or from the stream would
            // no longer compare equal.
            p->m_u64Size = 0x123456789ull;
            p->m_wAttributes = FILE_ATTR_ARCHIVE | FILE_ATTR_COMPRESSED;
            p->m_ftCreation = 1;
            p->m_ftModification = 2;
            p->m_ftAccess = 3;
            p->m_bState = FILE_STATE_DELETED;
            p->m_u64RecordSector = 0xABCDEF;
            p->m_pPackedRuns.reset(CreatePackedDataRuns(&list));
            // Two entries show that the count is honoured, and the first mixes a negative value
            // with one wider than 32 bits.
            p->m_pExtensionRecords = std::make_unique<std::vector<ExtensionRecordRef>>(
                std::vector<ExtensionRecordRef>{{-1, 0x0001000000000020ll}, {777, 42}});
            return p;
        }
        case PROPERTIES_FAT: {
            auto p = std::unique_ptr<CFATFileProperties>(CreateFATFileProperties());
            SetPropertiesName("PHOTO.BMP", p.get());
            p->m_u64Size = 4097;
            p->m_wAttributes = FILE_ATTR_READONLY;
            p->m_ftCreation = 10;
            p->m_ftModification = 20;
            p->m_ftAccess = 30;
            p->m_bState = FILE_STATE_DELETED;
            p->m_dwFirstCluster = 77;
            p->m_dwParentCluster = 5;
            CFATDataRunList fat;
            fat.AppendFatRun({77, 2});
            fat.AppendFatRun({90, 1});
            p->m_pPackedRuns.reset(CreatePackedDataRuns(&fat));
            return p;
        }
        case PROPERTIES_EXT2: {
            auto p = std::unique_ptr<CExt2FileProperties>(CreateExt2FileProperties());
            p->m_strName = "holiday.png";
            p->m_u64Size = 9000;
            p->m_wAttributes = FILE_ATTR_SPARSE;
            p->m_ftCreation = 100;
            p->m_ftModification = 200;
            p->m_ftAccess = 300;
            p->m_bState = 0;
            // Unlike the run lists above, this one is allocated with new and handed over without a
            // delete here, so it must not be used again by this function after SetExt2DataRuns.
            auto* ext2 = new CExt2DataRunList();
            ext2->AppendExt2Run({0, 2});
            ext2->AppendExt2Run({50, 3});
            SetExt2DataRuns(ext2, p.get());
            return p;
        }
        case PROPERTIES_RAW: {
            auto p = std::unique_ptr<CRAWFileProperties>(CreateRAWFileProperties());
            SetRawFileName("JPG_000123.jpg", p.get());
            p->m_wAttributes = FILE_ATTR_ARCHIVE;
            p->m_bState = FILE_STATE_CARVED_FOLDER;
            // Sets both the size and the single run, so m_u64Size is not assigned separately as in
            // the other cases. 1025 bytes is one more than two sectors and therefore takes three.
            SetRawFileExtent(123456, 1025, p.get());
            return p;
        }
    }
    // Reached for a kind without a case, such as PROPERTIES_MY; callers dereference the result
    // unchecked, so they must pass one of the four kinds above.
    return nullptr;
}

// Makes the empty object that Load fills. The stored layouts start directly with the name and
// carry no kind, so the caller has to choose the matching class before loading.
std::unique_ptr<IFileProperties> Blank(u32 kind) {
    switch (kind) {
        case PROPERTIES_NTFS: return std::unique_ptr<IFileProperties>(CreateNTFSFileProperties());
        case PROPERTIES_FAT: return std::unique_ptr<IFileProperties>(CreateFATFileProperties());
        case PROPERTIES_EXT2: return std::unique_ptr<IFileProperties>(CreateExt2FileProperties());
        case PROPERTIES_RAW: return std::unique_ptr<IFileProperties>(CreateRAWFileProperties());
    }
    return nullptr;
}

// Unpacks the runs into a vector that can be compared with ==. A null list and a list without runs
// both come out empty, so a test that cares about the difference must call CreateDataRunList
// itself.
std::vector<DataRun> RunsOf(const IFileProperties& p) {
    std::vector<DataRun> out;
    auto list = p.CreateDataRunList();
    if (list) for (size_t i = 0; i < list->GetRunCount(); ++i) out.push_back(list->GetRun(i));
    return out;
}

// Runs the same checks over the four kinds that can be saved. Every byte must be consumed by Load,
// since anything left over would shift whatever is read next from the same stream.
TEST(FilePropertiesStore, EveryKindRoundTrips) {
    for (u32 kind : {PROPERTIES_NTFS, PROPERTIES_FAT, PROPERTIES_EXT2, PROPERTIES_RAW}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<IFileProperties> p = Filled(kind);
        // Check state and mark are set before saving to prove that they are not stored: the loaded
        // copy must report 0 for both.
        p->SetCheckState(CHECK_ALL);
        p->SetMark(1);
        Bytes saved = BytesWrittenBy([&](IRSData* s) { EXPECT_EQ(p->Save(s), 1); });
        CMemoryRSData reader = ReaderOver(saved);
        std::unique_ptr<IFileProperties> q = Blank(kind);
        EXPECT_EQ(q->Load(&reader), 1);
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_STREQ(q->GetName(), p->GetName());
        EXPECT_EQ(q->GetNameLength(), p->GetNameLength());
        EXPECT_EQ(q->GetSize(), p->GetSize());
        EXPECT_EQ(q->GetAttributes(), p->GetAttributes());
        FILETIME a = 0, b = 0;
        p->GetCreationTime(&a), q->GetCreationTime(&b);
        EXPECT_EQ(a, b);
        p->GetModificationTime(&a), q->GetModificationTime(&b);
        EXPECT_EQ(a, b);
        p->GetAccessTime(&a), q->GetAccessTime(&b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(q->GetState(), p->GetState());
        EXPECT_EQ(RunsOf(*q), RunsOf(*p));
        // Without this, two objects that had both lost their runs would compare equal and pass.
        EXPECT_FALSE(RunsOf(*q).empty());
        EXPECT_EQ(q->GetCheckState(), 0);
        EXPECT_EQ(q->GetMark(), 0);
        // Saving the loaded copy gives the same bytes: the layout is a stored format.
        EXPECT_EQ(BytesWrittenBy([&](IRSData* s) { q->Save(s); }), saved);
    }
}

// Pins the NTFS record as bytes, little-endian and without padding. With the five-letter name it
// adds up to 2 + 5 + 8 + 2 + 24 + 1 + 8 + 4 + 8 + 16 = 78 bytes. Changing a width or the order
// here means that records already saved can no longer be read.
TEST(FilePropertiesStore, NtfsLayoutFieldByField) {
    auto p = std::unique_ptr<CNTFSFileProperties>(CreateNTFSFileProperties());
    SetPropertiesName("a.gif", p.get());
    p->m_u64Size = 5;
    p->m_wAttributes = 0x20;
    p->m_ftCreation = 0x1111;
    p->m_ftModification = 0x2222;
    p->m_ftAccess = 0x3333;
    p->m_bState = 1;
    p->m_u64RecordSector = 0x44;
    p->m_pExtensionRecords = std::make_unique<std::vector<ExtensionRecordRef>>(1, ExtensionRecordRef{-1, 9});
    Bytes expected;
    // The two-byte length counts only the letters; no NUL is stored, unlike in the RAW layout.
    PutLE(expected, 5, 2);
    for (char c : std::string("a.gif")) expected.push_back(static_cast<u8>(c));
    PutLE(expected, 5, 8);
    PutLE(expected, 0x20, 2);
    PutLE(expected, 0x1111, 8);
    PutLE(expected, 0x2222, 8);
    PutLE(expected, 0x3333, 8);
    PutLE(expected, 1, 1);
    PutLE(expected, 0x44, 8);
    PutLE(expected, 0, 4);  // no runs
    PutLE(expected, 1, 8);  // one extension record
    // The -1 of the extension record, written as eight bytes of 0xFF.
    PutLE(expected, ~0ull, 8);
    PutLE(expected, 9, 8);
    EXPECT_EQ(BytesWrittenBy([&](IRSData* s) { p->Save(s); }), expected);
}

// RAW differs from the other kinds in its name: the length takes one byte and includes the
// terminator, so "ab" is stored as 3, 'a', 'b', 0.
TEST(FilePropertiesStore, RawLayoutCountsTheNul) {
    auto p = std::unique_ptr<CRAWFileProperties>(CreateRAWFileProperties());
    SetRawFileName("ab", p.get());
    p->m_wAttributes = 0x10;
    SetRawFileExtent(-1, 0, p.get());
    EXPECT_EQ(p->GetNameLength(), 3u);
    Bytes expected = {3, 'a', 'b', 0};
    PutLE(expected, 0, 8);
    PutLE(expected, 0x10, 2);
    expected.push_back(0);
    // A four-byte packed length of 3, the three packed bytes of the run {-1, 0}, then two zero
    // bytes.
    Bytes runs = {3, 0, 0, 0, 0x01, 0x00, 0x00, 0, 0};  // no flag before RAW runs
    expected.insert(expected.end(), runs.begin(), runs.end());
    EXPECT_EQ(BytesWrittenBy([&](IRSData* s) { p->Save(s); }), expected);
}

// An extension count of 0 must load as a null pointer, not as an empty vector, and a run flag of 0
// must leave the packed runs null. Code that uses a loaded record has to test these pointers
// before following them.
TEST(FilePropertiesStore, NoAttributeListAndNoRunsLoadBackNull) {
    auto p = std::unique_ptr<CNTFSFileProperties>(CreateNTFSFileProperties());
    SetPropertiesName("x", p.get());
    CMemoryRSData reader = ReaderOver(BytesWrittenBy([&](IRSData* s) { p->Save(s); }));
    auto q = std::unique_ptr<CNTFSFileProperties>(CreateNTFSFileProperties());
    q->Load(&reader);
    EXPECT_EQ(q->m_pExtensionRecords, nullptr);
    EXPECT_EQ(q->m_pPackedRuns, nullptr);
    EXPECT_EQ(q->CreateDataRunList(), nullptr);
}

// The plain kind has no stored form. Save and Load answer 0 instead of 1, write and consume
// nothing, and leave the object as it was, so a failed Load does not clear the name.
TEST(FilePropertiesStore, PlainRecordSavesNothing) {
    auto p = std::unique_ptr<CMyFileProperties>(CreateMyFileProperties());
    p->SetName("Root");
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    EXPECT_EQ(p->GetPropertiesType(), PROPERTIES_MY);
    Bytes saved = BytesWrittenBy([&](IRSData* s) { EXPECT_EQ(p->Save(s), 0); });
    EXPECT_TRUE(saved.empty());
    CMemoryRSData reader = ReaderOver({1, 2, 3});
    EXPECT_EQ(p->Load(&reader), 0);
    EXPECT_EQ(reader.Remaining(), 3u);
    EXPECT_STREQ(p->GetName(), "Root");
}

TEST(FilePropertiesStore, HostileRecordsFailClearlyOrStayTerminated) {
    // A RAW name length of 0 and a RAW name without its NUL both load as terminated names.
    {
        Bytes b = {0};
        PutLE(b, 7, 8);
        PutLE(b, 0, 2);
        b.push_back(0);
        Bytes runs = {0, 0, 0, 0, 0, 0};
        b.insert(b.end(), runs.begin(), runs.end());
        CMemoryRSData reader = ReaderOver(b);
        CRAWFileProperties p;
        p.Load(&reader);
        EXPECT_STREQ(p.GetName(), "");
        EXPECT_EQ(p.GetNameLength(), 1u);
        EXPECT_EQ(p.GetSize(), 7u);
    }
    {
        // The stored length says 3 and all three bytes are letters. Load keeps them all and adds
        // the NUL, which is why the name length afterwards is 4.
        Bytes b = {3, 'a', 'b', 'c'};
        PutLE(b, 7, 8);
        PutLE(b, 0, 2);
        b.push_back(0);
        Bytes runs = {0, 0, 0, 0, 0, 0};
        b.insert(b.end(), runs.begin(), runs.end());
        CMemoryRSData reader = ReaderOver(b);
        CRAWFileProperties p;
        p.Load(&reader);
        EXPECT_STREQ(p.GetName(), "abc");
        EXPECT_EQ(p.GetNameLength(), 4u);
    }
    // Counts and lengths larger than what remains end in the stream's error, not an allocation.
    struct Case {
        const char* what;
        u32 kind;
        Bytes bytes;
    };
    Bytes hugeExtensions;
    PutLE(hugeExtensions, 1, 2);
    hugeExtensions.push_back('x');
    PutLE(hugeExtensions, 0, 8 + 2 + 24 + 1 + 8);
    PutLE(hugeExtensions, 0, 4);
    // The count claims 2^64-1 records of 16 bytes while the data holds just one. Multiplying the
    // count by 16 would overflow, so a size check has to avoid that product.
    PutLE(hugeExtensions, ~0ull, 8);
    PutLE(hugeExtensions, 5, 16);
    Bytes longName;
    PutLE(longName, 0xFFFF, 2);
    longName.push_back('x');
    // Records that end inside the fields read at once after the name.
    Bytes cutFixed;
    PutLE(cutFixed, 1, 2);
    cutFixed.push_back('x');
    // Supplies 20 of the 35 fixed bytes, 8 + 2 + 24 + 1, so the data ends two bytes into the
    // second of the three times.
    PutLE(cutFixed, 5, 8 + 2 + 10);
    Bytes cutSector;
    PutLE(cutSector, 1, 2);
    cutSector.push_back('x');
    PutLE(cutSector, 0, 8 + 2 + 24 + 1);
    // The fixed fields are complete, but only three of the eight bytes that NTFS and FAT store
    // next are there.
    PutLE(cutSector, 3, 3);
    Bytes cutLongName;
    // The name is complete and long enough to be read on its own, so the shortage must be noticed
    // by the separate read of the fields behind it.
    PutLE(cutLongName, 300, 2);
    cutLongName.insert(cutLongName.end(), 300, 'n');
    PutLE(cutLongName, 0, 8 + 2 + 4);
    Bytes cutRaw = {2, 'x', 0};
    PutLE(cutRaw, 7, 5);
    Case cases[] = {
        {"extension count 2^64-1", PROPERTIES_NTFS, hugeExtensions},
        {"NTFS name longer than the record", PROPERTIES_NTFS, longName},
        {"FAT name longer than the record", PROPERTIES_FAT, longName},
        {"EXT2 name longer than the record", PROPERTIES_EXT2, longName},
        {"empty record", PROPERTIES_RAW, {}},
        {"NTFS record cut inside its fixed fields", PROPERTIES_NTFS, cutFixed},
        {"FAT record cut inside its fixed fields", PROPERTIES_FAT, cutFixed},
        {"EXT2 record cut inside its fixed fields", PROPERTIES_EXT2, cutFixed},
        {"NTFS record cut inside its record sector", PROPERTIES_NTFS, cutSector},
        {"FAT record cut inside its clusters", PROPERTIES_FAT, cutSector},
        {"long NTFS name, record cut after it", PROPERTIES_NTFS, cutLongName},
        {"RAW record cut inside its size", PROPERTIES_RAW, cutRaw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryRSData reader = ReaderOver(c.bytes);
        std::unique_ptr<IFileProperties> p = Blank(c.kind);
        try {
            p->Load(&reader);
            // Reaching this line means Load accepted a cut record. An exception of another type is
            // not caught here and would end the test before the remaining cases.
            ADD_FAILURE() << "loaded";
        } catch (const IRSException& e) {
            EXPECT_EQ(e.GetErrorCode(), RS_ERROR_SHORT_SECTION);
        }
    }
}

TEST(FilePropertiesStore, NamesOfEveryLengthRoundTrip) {
    // Short names are read together with the fields after them, long ones on their own.
    for (u32 kind : {PROPERTIES_NTFS, PROPERTIES_FAT, PROPERTIES_EXT2}) {
        // The lengths cover an empty name, both sides of 256 and one far beyond it. RAW is left
        // out because its names are cut to 254 bytes.
        for (size_t length : {0, 1, 255, 256, 257, 4000}) {
            SCOPED_TRACE(std::to_string(kind) + " name of " + std::to_string(length));
            std::unique_ptr<IFileProperties> p = Filled(kind);
            const std::string name(length, 'q');
            if (kind == PROPERTIES_EXT2) {
                static_cast<CExt2FileProperties*>(p.get())->m_strName = name;
            } else {
                SetPropertiesName(name.c_str(), p.get());
            }
            Bytes saved = BytesWrittenBy([&](IRSData* s) { p->Save(s); });
            CMemoryRSData reader = ReaderOver(saved);
            std::unique_ptr<IFileProperties> q = Blank(kind);
            q->Load(&reader);
            EXPECT_EQ(reader.Remaining(), 0u);
            EXPECT_EQ(std::string(q->GetName()), name);
            EXPECT_EQ(q->GetSize(), p->GetSize());
            EXPECT_EQ(q->GetState(), p->GetState());
            EXPECT_EQ(RunsOf(*q), RunsOf(*p));
            EXPECT_EQ(BytesWrittenBy([&](IRSData* s) { q->Save(s); }), saved);
        }
    }
    // A stored name holding a NUL stops there; the fields after the stored bytes still load.
    for (u32 kind : {PROPERTIES_NTFS, PROPERTIES_FAT, PROPERTIES_EXT2}) {
        SCOPED_TRACE(kind);
        Bytes b;
        PutLE(b, 3, 2);
        b.insert(b.end(), {'a', 0, 'b'});
        PutLE(b, 9, 8);
        PutLE(b, 0x20, 2);
        PutLE(b, 0, 24);
        b.push_back(2);
        // The kind-specific eight bytes sit between the state and the run flag. NTFS alone adds
        // its extension count after the flag, so a parser that loses its place after the NUL would
        // leave bytes over or report wrong fields.
        if (kind == PROPERTIES_NTFS) PutLE(b, 77, 8);
        if (kind == PROPERTIES_FAT) PutLE(b, 0, 8);
        PutLE(b, 0, 4);
        if (kind == PROPERTIES_NTFS) PutLE(b, 0, 8);
        CMemoryRSData reader = ReaderOver(b);
        std::unique_ptr<IFileProperties> q = Blank(kind);
        q->Load(&reader);
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_STREQ(q->GetName(), "a");
        EXPECT_EQ(q->GetSize(), 9u);
        EXPECT_EQ(q->GetAttributes(), 0x20u);
        EXPECT_EQ(q->GetState(), 2);
        EXPECT_TRUE(RunsOf(*q).empty());
    }
}

// Contrast with a record cut in its fixed fields, which throws: here Load still answers 1 and just
// the run list is missing. The runs come last in an EXT2 record, so no later field depends on
// them.
TEST(FilePropertiesStore, DamagedRunsGiveNoRunsForThatFile) {
    // A run flag of 1 followed by a packed length far past the end: the file loses its runs.
    Bytes b;
    PutLE(b, 1, 2);
    b.push_back('y');
    PutLE(b, 0, 8 + 2 + 24 + 1);
    PutLE(b, 1, 4);
    PutLE(b, 0x7FFFFFFF, 4);
    b.push_back(0x11);
    CMemoryRSData reader = ReaderOver(b);
    CExt2FileProperties p;
    EXPECT_EQ(p.Load(&reader), 1);
    EXPECT_EQ(p.CreateDataRunList(), nullptr);
}

// Sizes are rounded up to 512-byte sectors: 1024 gives 2 and 1025 gives 3. For the largest size
// the result is 2^55; adding 511 before dividing would wrap around to 510 and give 0 sectors. A
// size of 0 still produces one run, of length 0.
TEST(RawProperties, ExtentIsCeilingOfSectors) {
    struct Case {
        i64 start;
        u64 size;
        DataRun run;
    } cases[] = {
        {50, 1000, {50, 2}}, {50, 1024, {50, 2}}, {50, 1025, {50, 3}}, {0, 1, {0, 1}}, {-1, 0, {-1, 0}},
        {7, ~0ull, {7, static_cast<i64>(~0ull / 512 + 1)}},
    };
    for (const Case& c : cases) {
        CRAWFileProperties p;
        SetRawFileExtent(c.start, c.size, &p);
        EXPECT_EQ(p.GetSize(), c.size);
        auto list = p.CreateDataRunList();
        // Asserts rather than expects, because the following lines would dereference a null list
        // or read a run that does not exist.
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetRunCount(), 1u);
        EXPECT_EQ(list->GetRun(0), c.run) << c.size;
    }
    CRAWFileProperties folder;
    SetRawFileExtent(-1, 0, &folder);
    ASSERT_NE(folder.m_pPackedRuns, nullptr);
    EXPECT_EQ(GetPackedRunsLength(folder.m_pPackedRuns.get()), 3u);
    EXPECT_EQ(Bytes(folder.m_pPackedRuns->Bytes(), folder.m_pPackedRuns->Bytes() + 3), Bytes({0x01, 0x00, 0x00}));
}

// The limit leaves room for the NUL, so the stored length is at most 255 and fits its single byte.
// Three-byte characters are never split: 254 / 3 is 84 whole characters, which makes 252 bytes, or
// 253 with the terminator.
TEST(RawProperties, NamesAreCutTo254BytesOnACharacterBoundary) {
    std::string ascii(300, 'a');
    CRAWFileProperties p;
    SetRawFileName(ascii.c_str(), &p);
    EXPECT_EQ(std::string(p.GetName()), std::string(254, 'a'));
    EXPECT_EQ(p.GetNameLength(), 255u);
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\xe6\x97\xa5";  // 300 bytes of three-byte characters
    SetRawFileName(wide.c_str(), &p);
    EXPECT_EQ(std::strlen(p.GetName()), 252u);
    EXPECT_EQ(p.GetNameLength(), 253u);
}

// Fresh objects must answer every getter sensibly: an empty name rather than null, zero times and
// no run list. SetMark differs by kind: NTFS and the plain kind return the previous mark, so 5 and
// then 6 answer 0 and then 5, while FAT and RAW answer 1.
TEST(FilePropertiesBasics, ZeroedObjectsMasksAndMarks) {
    struct Case {
        std::unique_ptr<IFileProperties> p;
        u32 type;
        u32 valid;
        int markResult;  // what SetMark(5) answers on a fresh object
    };
    Case cases[] = {
        {std::unique_ptr<IFileProperties>(CreateNTFSFileProperties()), PROPERTIES_NTFS, 0xFF, 0},
        {std::unique_ptr<IFileProperties>(CreateFATFileProperties()), PROPERTIES_FAT, 0xFF, 1},
        {std::unique_ptr<IFileProperties>(CreateExt2FileProperties()), PROPERTIES_EXT2, 0xFF, 0},
        {std::unique_ptr<IFileProperties>(CreateRAWFileProperties()), PROPERTIES_RAW, 0x1C7, 1},
        {std::unique_ptr<IFileProperties>(CreateMyFileProperties()), PROPERTIES_MY, 0, 0},
    };
    // The loop takes a non-const reference because a Case owns its object through a unique_ptr and
    // cannot be copied.
    for (Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.p->GetPropertiesType(), c.type);
        EXPECT_EQ(c.p->GetValidFields(), c.valid);
        EXPECT_STREQ(c.p->GetName(), "");
        EXPECT_EQ(c.p->GetSize(), 0u);
        EXPECT_EQ(c.p->GetState(), 0);
        EXPECT_EQ(c.p->GetCheckState(), 0);
        EXPECT_EQ(c.p->CreateDataRunList(), nullptr);
        FILETIME t = 9;
        c.p->GetCreationTime(&t);
        EXPECT_EQ(t, 0u);
        EXPECT_EQ(c.p->SetMark(5), c.markResult);
        if (c.type == PROPERTIES_NTFS || c.type == PROPERTIES_MY) {
            EXPECT_EQ(c.p->SetMark(6), 5);
        }
    }
    CExt2FileProperties dir;
    dir.SetChildName(12, "a.jpg");
    EXPECT_EQ(dir.GetChildName(12), "a.jpg");
    // An unknown child number yields an empty name, so callers cannot tell it from a child whose
    // name is empty.
    EXPECT_EQ(dir.GetChildName(13), "");
}

}  // namespace
