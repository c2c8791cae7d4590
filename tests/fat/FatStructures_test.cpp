/*
 * Checks how on-disk FAT structures are read, using bytes built in memory instead of a disk image.
 * Small builders (Boot, Entry, Sector, Fat16, Fat32) store fields little-endian at their on-disk
 * offsets, and many cases spoil one field of a good structure, so a refusal points at one rule.
 * Sectors and directory entries reach the readers as plain pointers, while allocation tables are
 * read through a FatMemoryDevice, which can also fail chosen sectors and count reads. A refused
 * table shows up as a null pointer, a refused sector or entry as a kind of 0 or a false answer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesystems/fat/FATDBR.h"
#include "filesystems/fat/FATDirEntry.h"
#include "filesystems/fat/FATTable.h"
#include "filesystems/fat/FatDirSectorInfo.h"
#include "tests/support/FatTestImage.h"

namespace {

// A boot sector with the fields the kind tests look at.
struct Boot {
    // Each type text must be eight characters, padded with blanks, because Bytes() copies exactly
    // eight. FAT12 and FAT16 keep theirs at offset 54, FAT32 at offset 82; the defaults describe a
    // FAT16 volume.
    const char* text54 = "FAT16   ";
    const char* text82 = "        ";
    u8 spc = 4, fats = 2;
    u16 rootEntries = 512, spf16 = 32, total16 = 0, reserved = 4;
    u32 total32 = 100000, spf32 = 0;
    bool signature = true;

    // Both type texts, both FAT sizes and both sector counts are written whatever the kind, so a
    // test can leave contradictory fields in place and see which one the reader goes by.
    std::vector<u8> Bytes() const {
        std::vector<u8> s(512, 0);
        s[0] = 0xEB;
        s[13] = spc;
        StoreLE16(&s[14], reserved);
        s[16] = fats;
        StoreLE16(&s[17], rootEntries);
        StoreLE16(&s[19], total16);
        StoreLE16(&s[22], spf16);
        StoreLE32(&s[32], total32);
        StoreLE32(&s[36], spf32);
        // The FAT32 root cluster is filled in for every kind: Geometry needs it to show that FAT16
        // answers 0 although this field holds 2.
        StoreLE32(&s[44], 2);
        std::memcpy(&s[54], text54, 8);
        std::memcpy(&s[82], text82, 8);
        if (signature) {
            s[510] = 0x55;
            s[511] = 0xAA;
        }
        return s;
    }
};

TEST(FatBootSector, KindDetection) {
    Boot fat16;
    // The variants are copies, so a field must be changed before the next variant is derived from
    // it: fat12Big inherits the text of fat12, and fat32NoFat the zeroed 16-bit fields of fat32.
    Boot lower = fat16;
    lower.text54 = "fat16   ";
    Boot oneFat = fat16;
    oneFat.fats = 1;
    Boot oddRoot = fat16;
    // 250 entries of 32 bytes come to 15.6 sectors, where the default 512 fill exactly 32.
    oddRoot.rootEntries = 250;
    Boot badSpc = fat16;
    badSpc.spc = 3;
    Boot noSig = fat16;
    noSig.signature = false;
    Boot fat12 = fat16;
    fat12.text54 = "FAT12   ";
    fat12.spf16 = 12;
    Boot fat12Big = fat12;
    // 201 sectors per FAT are refused under the FAT12 text, but the same number passes under the
    // FAT16 text below, so this limit depends on the text.
    fat12Big.spf16 = 201;
    Boot fat12AsFat16 = fat12Big;  // the FAT16 text with fields that suit FAT12 too
    fat12AsFat16.text54 = "FAT16   ";
    Boot fat32 = fat16;
    fat32.text54 = "        ";
    fat32.text82 = "FAT32   ";
    fat32.rootEntries = 0;
    fat32.spf16 = 0;
    fat32.spf32 = 1009;
    Boot fat32NoFat = fat32;
    // With spf16 already 0, this leaves no FAT size in either field.
    fat32NoFat.spf32 = 0;
    struct Case {
        const char* what;
        Boot boot;
        u32 kind;
    } cases[] = {
        {"FAT16", fat16, FS_FAT16},          {"lower-case type text", lower, FS_FAT16},
        {"one FAT", oneFat, FS_NONE},        {"250 root entries", oddRoot, FS_NONE},
        {"3 sectors per cluster", badSpc, FS_NONE}, {"no 55 AA", noSig, FS_NONE},
        {"FAT12", fat12, FS_FAT12},          {"FAT12 with 201 sectors per FAT", fat12Big, FS_NONE},
        {"FAT16 text", fat12AsFat16, FS_FAT16}, {"FAT32", fat32, FS_FAT32},
        {"FAT32 without FAT size", fat32NoFat, FS_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> s = c.boot.Bytes();
        CFATDBR dbr(s.data());
        EXPECT_EQ(dbr.GetFatType(), c.kind);
        EXPECT_EQ(dbr.IsValid(), c.kind != FS_NONE);
        // For a refused sector the interpreted getters answer 0, while the raw getter still hands
        // out the stored 4.
        if (c.kind == FS_NONE) {
            EXPECT_EQ(dbr.GetSectorsPerCluster(), 0u);
            EXPECT_EQ(dbr.GetTotalSectors(), 0u);
            EXPECT_EQ(dbr.GetReservedSectorsRaw(), 4u);
        }
    }
}

TEST(FatBootSector, Geometry) {
    Boot fat16;  // 16-bit total 0: the 32-bit count answers
    std::vector<u8> s = fat16.Bytes();
    CFATDBR dbr(s.data());
    EXPECT_EQ(dbr.GetTotalSectors(), 100000u);
    EXPECT_EQ(dbr.GetSectorsPerFat(), 32u);
    EXPECT_EQ(dbr.GetReservedSectors(), 4u);
    EXPECT_EQ(dbr.GetRootEntryCount(), 512u);
    EXPECT_EQ(dbr.GetRootCluster(), 0u);

    Boot fat12 = fat16;  // FAT12 never looks at the 32-bit count
    fat12.text54 = "FAT12   ";
    fat12.spf16 = 12;
    s = fat12.Bytes();
    // s has just received a new buffer, so dbr has to be attached again before it is asked
    // anything.
    dbr.Attach(s.data());
    EXPECT_EQ(dbr.GetTotalSectors(), 0u);

    Boot fat32 = fat16;
    fat32.text54 = "        ";
    fat32.text82 = "FAT32   ";
    // A 16-bit count of 5000 is planted to show that FAT32 passes over it and answers 100000. The
    // 16-bit FAT size of 32 also stays in place, and 1009 from the 32-bit field wins.
    fat32.total16 = 5000;
    fat32.spf32 = 1009;
    s = fat32.Bytes();
    dbr.Attach(s.data());
    EXPECT_EQ(dbr.GetTotalSectors(), 100000u);
    EXPECT_EQ(dbr.GetSectorsPerFat(), 1009u);
    EXPECT_EQ(dbr.GetRootCluster(), 2u);
}

TEST(FatBootSector, QuickSectorTests) {
    std::vector<u8> s(512, 0);
    EXPECT_FALSE(IsBootSectorCandidate(s.data()));
    s[0] = 0xEB;
    s[510] = 0x55;
    s[511] = 0xAA;
    EXPECT_TRUE(IsBootSectorCandidate(s.data()));
    // The 55 AA signature is still there, so the missing jump byte alone turns the sector down.
    s[0] = 0;
    EXPECT_FALSE(IsBootSectorCandidate(s.data()));

    // The first two 32-bit words of a sector that may begin a FAT. Several accepted cases have a
    // second word of 0, so entry 1 isn't needed for them. The masked value works out to
    // 0x00FFFF00, whose lowest byte 00 is no media byte, and it is refused like 0x0FFFFF08.
    struct {
        u32 first, second;
        int fatStart;
    } starts[] = {
        {0x0FFFFFF8, 0x0FFFFFFF, 1}, {0xFFFFFFF8, 0, 1}, {0x00FFFFF0, 0, 1}, {0x00FFFFF8, 0, 1},
        {0x0FFFFF08, 0x0FFFFFFF, 0}, {0xFFFFFFF0 & 0x00FFFF00, 0, 0}, {0, 0, 0},
    };
    for (auto& c : starts) {
        StoreLE32(&s[0], c.first);
        StoreLE32(&s[4], c.second);
        EXPECT_EQ(IsFatStartSector(s.data()), c.fatStart) << std::hex << c.first;
    }
    // Valid clusters run from 2 to 0x0FFFFFEF.
    EXPECT_FALSE(IsValidClusterNumber(1));
    EXPECT_TRUE(IsValidClusterNumber(2));
    EXPECT_TRUE(IsValidClusterNumber(0x0FFFFFEF));
    EXPECT_FALSE(IsValidClusterNumber(0x0FFFFFF0));
    // Cut to 28 bits this number would be 5 and valid, so the check must look at the whole value.
    EXPECT_FALSE(IsValidClusterNumber(0x10000000ULL + 5));
}

// A short entry from an 11-byte name.
std::vector<u8> Entry(const char* name11, u8 attr, u32 cluster = 0, u32 size = 0, u16 date = 0, u16 time = 0) {
    // name11 must supply 11 characters, blanks included, since there is no length check. The
    // cluster is split in two halves: 0x00120034 puts 0x0012 at offset 20 and 0x0034 at offset 26.
    std::vector<u8> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    // The same time and date go into the creation and the modification fields, so a bad value is
    // bad in both. The access date at offset 18 stays 0.
    StoreLE16(&e[14], time);
    StoreLE16(&e[16], date);
    StoreLE16(&e[20], static_cast<u16>(cluster >> 16));
    StoreLE16(&e[22], time);
    StoreLE16(&e[24], date);
    StoreLE16(&e[26], static_cast<u16>(cluster));
    StoreLE32(&e[28], size);
    return e;
}

TEST(FatDirEntry, ShortNames) {
    // The dot appears only when there is an extension, and noDot drops it. The deleted mark 0xE5
    // is shown as '#'. Its literal is split in two because the letters E, A and D would otherwise
    // be read as more digits of the hex escape.
    struct {
        const char* raw;
        bool noDot;
        const char* name;
    } cases[] = {
        {"README  TXT", false, "README.TXT"}, {"README  TXT", true, "READMETXT"},
        {"\xE5" "EADME  TXT", false, "#EADME.TXT"}, {"FOO        ", false, "FOO"},
        {"        JPG", false, ".JPG"},    {"CAF\x82    JPG", false, "CAF\xC3\xA9.JPG"},  // CP437 e-acute
    };
    for (auto& c : cases) {
        std::vector<u8> e = Entry(c.raw, 0x20, 3, 10);
        EXPECT_EQ(CFATDirEntry(e.data()).GetShortName(c.noDot), c.name) << c.raw;
    }
    // The two halves of the cluster number must be joined again, high word first.
    std::vector<u8> e = Entry("BIG     DAT", 0x20, 0x00120034, 7);
    EXPECT_EQ(CFATDirEntry(e.data()).GetFirstCluster(), 0x00120034u);
}

TEST(FatDirEntry, LongNamePieces) {
    // Builds one long-name entry: 0x41 is order number 1 with the last-piece bit 0x40, and 0x0F is
    // the attribute that marks long-name entries. Its 13 UTF-16 units lie in three runs, between
    // the fixed fields.
    auto piece = [](std::u16string units) {
        std::vector<u8> e(32, 0xFF);
        e[0] = 0x41;
        e[11] = 0x0F;
        e[12] = 0;
        StoreLE16(&e[26], 0);
        static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        // Running to i <= size writes one 0 unit after a short name and leaves the rest at 0xFFFF.
        // "Holiday at th" has exactly 13 units, so it gets neither terminator nor padding.
        for (size_t i = 0; i < 13 && i <= units.size(); ++i)
            StoreLE16(&e[offs[i]], i < units.size() ? units[i] : 0);
        return e;
    };
    struct {
        std::u16string units;
        std::string text;
    } cases[] = {
        {u"Holiday at th", "Holiday at th"},
        {u"\u00e9t\u00e9.jpg", "\xC3\xA9t\xC3\xA9.jpg"},      // stops at the 0 unit before the FFFF padding
        {u"\U0001F600.png", "\xF0\x9F\x98\x80.png"},          // a surrogate pair
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a_b"},  // half a pair
    };
    // An unpaired surrogate has no UTF-8 form and must come out as '_' without swallowing the unit
    // after it.
    for (auto& c : cases) {
        std::vector<u8> e = piece(c.units);
        CFATDirEntry entry(e.data());
        EXPECT_TRUE(entry.IsLongNameEntry());
        std::string out;
        EXPECT_EQ(entry.GetLongNamePart(out), 1);
        EXPECT_EQ(out, c.text);
        EXPECT_TRUE(entry.IsPlausible(1));  // a long-name piece is never examined further
    }
}

TEST(FatDirEntry, Plausibility) {
    // A packed date holds the day in bits 0 to 4 and the month in bits 5 to 8: 0x0021 is month 1,
    // day 1, while 0x01A1 is month 13, day 1, and 0x0020 has day 0. Entries made without a date
    // carry 0, which passes. A time keeps the hour from bit 11 up and two-second steps in its low
    // five bits, so 30 would mean 60 seconds.
    struct {
        const char* what;
        std::vector<u8> entry;
        // Nonzero also demands that cluster and size agree: a file has both or neither. The name
        // rules hold either way, as the file with '?' shows, though a volume label may contain
        // that character.
        int checkClusterAndSize;
        bool plausible;
    } cases[] = {
        {"volume label with '?'", Entry("MY?DISK    ", 0x08), 1, true},
        {"file with '?'", Entry("MY?DISK    ", 0x20, 3, 5), 0, false},
        {"size 0, cluster 5, checked", Entry("A       JPG", 0x20, 5, 0), 1, false},
        {"size 0, cluster 5, unchecked", Entry("A       JPG", 0x20, 5, 0), 0, true},
        {"size 9, cluster 0, checked", Entry("A       JPG", 0x20, 0, 9), 1, false},
        {"empty file", Entry("A       JPG", 0x20, 0, 0), 1, true},
        {"directory with size and high word", Entry("DIR        ", 0x10, 0x10002, 512), 1, false},
        {"directory with size only", Entry("DIR        ", 0x10, 2, 512), 1, true},
        {"date 0x0021", Entry("A       JPG", 0x20, 3, 5, 0x0021), 1, true},
        {"month 13", Entry("A       JPG", 0x20, 3, 5, 0x01A1), 1, false},
        {"day 0", Entry("A       JPG", 0x20, 3, 5, 0x0020), 1, false},
        {"hour 24", Entry("A       JPG", 0x20, 3, 5, 0x0021, 24 << 11), 1, false},
        {"two-second count 30", Entry("A       JPG", 0x20, 3, 5, 0x0021, 30), 1, false},
        {"attribute 0x40", Entry("A       JPG", 0x60, 3, 5), 1, false},
        {"deleted", Entry("\xE5       JPG", 0x20, 3, 5), 1, true},
        {"leading blank", Entry(" A      JPG", 0x20, 3, 5), 1, false},
        {"control byte", Entry("A\x01      JPG", 0x20, 3, 5), 1, false},
        {"0xFF byte", Entry("A\xFF      JPG", 0x20, 3, 5), 1, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(CFATDirEntry(c.entry.data()).IsPlausible(c.checkClusterAndSize), c.plausible) << c.what;
    }
    // The date and time checks follow the options.
    std::vector<u8> badDate = Entry("A       JPG", 0x20, 3, 5, 0x01A1, 30);
    // This entry breaks both rules, with month 13 and 60 seconds. It passes with both options off,
    // and switching on the last one is enough to refuse it.
    EXPECT_TRUE(CFATDirEntry(badDate.data()).IsPlausible(1, false, false));
    EXPECT_FALSE(CFATDirEntry(badDate.data()).IsPlausible(1, false, true));

    EXPECT_EQ(IsValidFileName("Holiday at the beach.jpeg"), 1);
    EXPECT_EQ(IsValidFileName("a:b.jpg"), 0);
    EXPECT_EQ(IsValidFileName(""), 0);
    // A null name is answered with 0, just like an empty one.
    EXPECT_EQ(IsValidFileName(nullptr), 0);
}

std::vector<u8> Sector(std::vector<std::vector<u8>> entries) {
    // Slots without an entry stay zero, and a zero first byte ends a directory, so a list shorter
    // than 16 gets its end mark for free. Each entry must be 32 bytes long.
    std::vector<u8> s(512, 0);
    for (size_t i = 0; i < entries.size() && i < 16; ++i) std::memcpy(&s[i * 32], entries[i].data(), 32);
    return s;
}

TEST(FatDirSectorInfo, Analysis) {
    // The cluster of "." is the directory's own, that of ".." its parent's; the first case expects
    // them back as 7 and 3.
    const auto dot = Entry(".          ", 0x10, 7);
    const auto dotdot = Entry("..         ", 0x10, 3);
    const auto junk = Entry("A*?        ", 0x20, 1, 1);
    struct {
        const char* what;
        std::vector<u8> sector;
        // Kind 2 is a sector opening with "." and "..", kind 1 one holding only ordinary entries,
        // 0 a refusal. The count leaves the dot entries out. Kind 2 tolerates junk behind a single
        // good entry, whereas without the dot entries one entry is too few and junk spoils the
        // sector.
        u32 kind, count, own, parent, highest;
    } cases[] = {
        {"directory start, junk after", Sector({dot, dotdot, Entry("A       JPG", 0x20, 9, 5), junk}), 2, 1, 7, 3, 9},
        {"entries then end", Sector({Entry("A       JPG", 0x20, 9, 5), Entry("B       JPG", 0x20, 12, 5)}), 1, 2, 0, 0, 12},
        {"two live share a cluster", Sector({Entry("A       JPG", 0x20, 9, 5), Entry("B       JPG", 0x20, 9, 5)}), 0, 0, 0, 0, 0},
        {"two deleted share a cluster",
         Sector({Entry("\xE5       JPG", 0x20, 9, 5), Entry("\xE5       JPG", 0x20, 9, 5)}), 1, 2, 0, 0, 9},
        {"first entry all zero", Sector({}), 0, 0, 0, 0, 0},
        {"one entry only", Sector({Entry("A       JPG", 0x20, 9, 5)}), 0, 0, 0, 0, 0},
        {"entries then junk", Sector({Entry("A       JPG", 0x20, 9, 5), Entry("B       JPG", 0x20, 12, 5), junk}), 0, 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        FatDirSectorInfo info;
        EXPECT_EQ(info.Analyze(c.sector.data()), c.kind != 0);
        // A refused sector must leave every field at 0, even when good entries came before the
        // reason for refusing it.
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.entryCount, c.count);
        EXPECT_EQ(info.ownCluster, c.own);
        EXPECT_EQ(info.parentCluster, c.parent);
        EXPECT_EQ(info.highestCluster, c.highest);
    }
}

TEST(FatTable, Fat12EntriesStayInsideTheTable) {
    std::vector<u8> bytes(512 * 4, 0);
    // FAT12 packs two entries into three bytes, entry n starting at byte n * 3 / 2. Entry 2 is the
    // low 12 bits of 03 40, giving 0x003; entry 3 is the high 12 bits of 40 00, giving 0x004.
    const u8 head[] = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    std::memcpy(&bytes[512], head, sizeof head);
    // entry 4 = 0xFFF, entry 5 = 0xFF8 (bytes 6..8)
    bytes[512 + 6] = 0xFF;
    // This byte is shared: its low half F completes entry 4, its high half 8 is the lowest digit
    // of entry 5.
    bytes[512 + 7] = 0x8F;
    bytes[512 + 8] = 0xFF;
    // the last whole pair of the one-sector table, entries 340 and 341 at bytes 510..512: entry 341
    // would need byte 512, which lies outside
    bytes[512 + 510] = 0x22;
    bytes[512 + 511] = 0x31;
    FatMemoryDevice device(bytes);
    // The table is sector 1 alone. The device goes on behind it, so reading too far would return
    // zeros from sector 2 and not fail.
    auto table = CreateFatTable(&device, FS_FAT12, 1, 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetEntry(2), 0x003u);
    EXPECT_EQ(table->GetEntry(3), 0x004u);
    // End marks are widened so that callers see the same values for every FAT kind: 0xFFF becomes
    // 0xFFFFFFFF and 0xFF8 becomes 0x0FFFFFF8.
    EXPECT_EQ(table->GetEntry(4), 0xFFFFFFFFu);
    EXPECT_EQ(table->GetEntry(5), 0x0FFFFFF8u);
    EXPECT_EQ(table->GetEntry(340), 0x122u);
    EXPECT_EQ(table->GetEntry(341), 0u);
    EXPECT_EQ(table->GetEntry(0xFFFFFFFF), 0u);  // i * 3 / 2 would wrap in 32 bits

    EXPECT_EQ(CreateFatTable(&device, FS_FAT12, 1, 13), nullptr);  // outside 1..12 sectors
    bytes[512] = 0xE0;
    FatMemoryDevice badMedia(bytes);
    EXPECT_EQ(CreateFatTable(&badMedia, FS_FAT12, 1, 1), nullptr);
}

// A FAT16 table of 12 sectors with the given entries after the media pair.
std::vector<u8> Fat16(const std::vector<std::pair<u32, u16>>& entries, u16 entry1 = 0xFFFF) {
    // 12 sectors of 256 entries give clusters up to 3071, which makes 3072 the first number
    // outside the table.
    std::vector<u8> t(12 * 512, 0);
    StoreLE16(&t[0], 0xFFF8);
    StoreLE16(&t[2], entry1);
    // Written last, so a listed entry 0 or 1 would replace the media pair.
    for (auto [i, v] : entries) StoreLE16(&t[i * 2], v);
    return t;
}

// A table is refused as a whole when any link is impossible. In the plain loop 2 -> 3 -> 2 each
// cluster is pointed to just once, so looking for joined chains can't find it; the chain has to be
// followed. The bad-cluster mark 0xFFF7 is no link and does no harm.
TEST(FatTable, Fat16Checks) {
    struct {
        const char* what;
        std::vector<u8> table;
        bool valid;
    } cases[] = {
        {"chains and ends", Fat16({{2, 3}, {3, 0xFFFF}, {4, 6}, {6, 0xFFF8}, {7, 0xFFF7}}), true},
        {"descending chain", Fat16({{9, 8}, {8, 7}, {7, 6}, {6, 5}, {5, 0xFFFF}}), true},
        {"cluster points to itself", Fat16({{5, 5}}), false},
        {"points to cluster 1", Fat16({{5, 1}}), false},
        {"points outside the table", Fat16({{5, 3072}}), false},
        {"two chains join", Fat16({{2, 4}, {3, 4}, {4, 0xFFFF}}), false},
        {"loop", Fat16({{2, 3}, {3, 2}}), false},
        {"loop behind a tail", Fat16({{2, 3}, {3, 4}, {4, 3}}), false},
        // Entry 1's top bits are the volume's status flags (0x8000 clean shutdown, 0x4000 no disk
        // error): a volume pulled out while mounted, or one that had an error, keeps its FAT.
        {"not cleanly unmounted", Fat16({{2, 3}, {3, 0xFFFF}}, 0x7FFF), true},
        {"disk error noted", Fat16({{2, 3}, {3, 0xFFFF}}, 0xBFFF), true},
        {"both flags cleared", Fat16({{2, 3}, {3, 0xFFFF}}, 0x3FFF), true},
        {"entry 1 wrong below the flags", Fat16({{2, 0xFFFF}}, 0xFFF0), false},
        {"entry 1 free", Fat16({{2, 0xFFFF}}, 0x0000), false},
        {"entry 1 only the flags", Fat16({{2, 0xFFFF}}, 0xC000), false},
        {"dirty, and a loop", Fat16({{2, 3}, {3, 2}}, 0x7FFF), false},
    };
    for (auto& c : cases) {
        FatMemoryDevice device(c.table);
        EXPECT_EQ(CreateFatTable(&device, FS_FAT16, 0, 12) != nullptr, c.valid) << c.what;
    }
    std::vector<u8> badMedia = Fat16({{2, 0xFFFF}}, 0x7FFF);
    // Leniency about the status flags covers entry 1 only; entry 0 must still hold a media value.
    StoreLE16(&badMedia[0], 0x0000);
    FatMemoryDevice badMediaDevice(badMedia);
    EXPECT_EQ(CreateFatTable(&badMediaDevice, FS_FAT16, 0, 12), nullptr) << "dirty, and no media entry";
    FatMemoryDevice device(Fat16({{2, 3}, {3, 0xFFFF}, {4, 0xFFF8}}));
    auto table = CreateFatTable(&device, FS_FAT16, 0, 12);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetEntry(2), 3u);
    EXPECT_EQ(table->GetEntry(3), 0xFFFFFFFFu);
    EXPECT_EQ(table->GetEntry(4), 0x0FFFFFF8u);
    // 3072 is one past the last entry; the answer is 0, not a read beyond the table.
    EXPECT_EQ(table->GetEntry(12 * 256), 0u);
}

// A FAT32 table of the smallest size with the given entry 0 and 1 and a chain 2 -> 3 -> end.
std::vector<u8> Fat32(u32 entry0, u32 entry1, const std::vector<std::pair<u32, u32>>& entries = {}) {
    // 256 sectors of 128 entries make 32,768 clusters numbers, of which only the first few are
    // used.
    std::vector<u8> t(256 * 512, 0);
    StoreLE32(&t[0], entry0);
    StoreLE32(&t[4], entry1);
    StoreLE32(&t[8], 3);
    StoreLE32(&t[12], 0x0FFFFFFF);
    // Written after the default chain, so a case can add a fault such as 5 -> 5 or override the
    // chain itself.
    for (auto [i, v] : entries) StoreLE32(&t[i * 4], v);
    return t;
}

TEST(FatTable, Fat32MediaEntriesAndStatusFlags) {
    struct {
        const char* what;
        std::vector<u8> table;
        bool valid;
    } cases[] = {
        {"clean", Fat32(0x0FFFFFF8, 0x0FFFFFFF), true},
        {"top four bits of both entries ignored", Fat32(0xFFFFFFF8, 0xFFFFFFFF), true},
        // Entry 1's bits 0x08000000 (clean shutdown) and 0x04000000 (no disk error) are status
        // flags that Windows clears while the volume is mounted or after an error.
        {"not cleanly unmounted", Fat32(0x0FFFFFF8, 0x07FFFFFF), true},
        {"disk error noted", Fat32(0x0FFFFFF8, 0x0BFFFFFF), true},
        {"both flags cleared", Fat32(0x0FFFFFF8, 0x03FFFFFF), true},
        {"both flags cleared, top bits set", Fat32(0x0FFFFFF8, 0xF3FFFFFF), true},
        {"entry 1 wrong below the flags", Fat32(0x0FFFFFF8, 0x0FFFFF00), false},
        {"entry 1 free", Fat32(0x0FFFFFF8, 0), false},
        {"entry 1 only the flags", Fat32(0x0FFFFFF8, 0x0C000000), false},
        {"dirty, and entry 0 wrong", Fat32(0x0FFFFFF0, 0x07FFFFFF), false},
        {"dirty, and a cluster points to itself", Fat32(0x0FFFFFF8, 0x07FFFFFF, {{5, 5}}), false},
    };
    for (auto& c : cases) {
        FatMemoryDevice device(c.table);
        auto table = CreateFatTable(&device, FS_FAT32, 0, 256);
        EXPECT_EQ(table != nullptr, c.valid) << c.what;
        // Refused tables are null, so the entry is read only when there is a table.
        if (table) {
            EXPECT_EQ(table->GetEntry(2), 3u) << c.what;
        }
    }
}

// The largest FAT32 table, with one chain descending over every cluster: the chain check must
// stay linear (a check that re-walks the chain from every cluster never finishes here).
TEST(FatTable, LongestDescendingChainIsCheckedInLinearTime) {
    // 128,000 sectors of 128 entries make 16,384,000 entries in 65,536,000 bytes. Walking the
    // chain anew from each cluster would take about 1.3 x 10^14 steps.
    const u32 sectors = 128000, n = sectors * 128;
    std::vector<u8> t(static_cast<size_t>(sectors) * 512, 0);
    StoreLE32(&t[0], 0x0FFFFFF8);
    StoreLE32(&t[4], 0x0FFFFFFF);
    StoreLE32(&t[8], 0x0FFFFFFF);
    // Each cluster points to the one below it, down to cluster 2, which holds the end mark. A scan
    // upwards from 2 therefore meets every chain at its tail first.
    for (u32 i = 3; i < n; ++i) StoreLE32(&t[static_cast<size_t>(i) * 4], i - 1);
    FatMemoryDevice good(t);
    auto table = CreateFatTable(&good, FS_FAT32, 0, sectors);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetEntry(n - 1), n - 2);
    EXPECT_EQ(table->GetEntry(n), 0u);

    // Every cluster now has exactly one predecessor and no chain ends, so only following the links
    // reveals the loop.
    StoreLE32(&t[8], n - 1);  // close the chain into one loop over the whole table
    FatMemoryDevice loop(t);
    EXPECT_EQ(CreateFatTable(&loop, FS_FAT32, 0, sectors), nullptr);
}

TEST(FatTable, DoubleTableChoosesItsCopy) {
    const u32 spf = 12;
    // One sector in front, then the copies: sectors 1 to 12 and 13 to 24.
    std::vector<u8> disk(512 * (1 + 2 * spf), 0);
    // The copies differ on purpose in entry 2, an end mark in the first and 3 in the second, so
    // that entry tells which copy answered.
    std::vector<u8> first = Fat16({{2, 0xFFFF}}), second = Fat16({{2, 3}, {3, 0xFFFF}});
    std::memcpy(&disk[512], first.data(), first.size());
    std::memcpy(&disk[512 * (1 + spf)], second.data(), second.size());
    {
        FatMemoryDevice device(disk);
        // The last two arguments allow the first and the second copy. With both allowed the first
        // is preferred, and the second serves only if the first is refused.
        auto both = CreateDoubleFatTable(&device, 1, FS_FAT16, spf, 1, 1);
        EXPECT_EQ(both->GetEntry(2), 0xFFFFFFFFu);
        EXPECT_EQ(both->Second(), nullptr);
        EXPECT_EQ(device.readCount, 1u);  // the second copy is never read
        auto secondOnly = CreateDoubleFatTable(&device, 1, FS_FAT16, spf, 0, 1);
        EXPECT_EQ(secondOnly->GetEntry(2), 3u);
        // With neither copy allowed there is still an object to ask, and it answers 0.
        auto none = CreateDoubleFatTable(&device, 1, FS_FAT16, spf, 0, 0);
        EXPECT_EQ(none->GetEntry(2), 0u);
    }
    {
        FatMemoryDevice device(disk);  // the first copy cannot be read: zeros, rejected, second used
        // Sector 5 lies inside the first copy only, so the second stays readable.
        device.failingSectors.insert(5);
        auto both = CreateDoubleFatTable(&device, 1, FS_FAT16, spf, 1, 1);
        EXPECT_EQ(both->First(), nullptr);
        EXPECT_EQ(both->GetEntry(2), 3u);
    }
    {
        std::vector<u8> dirty = disk;  // a first copy of a volume not cleanly unmounted is used
        // Offset 512 + 2 is entry 1 of the first copy; only its 0x8000 flag is cleared.
        StoreLE16(&dirty[512 + 2], 0x7FFF);
        FatMemoryDevice device(dirty);
        auto both = CreateDoubleFatTable(&device, 1, FS_FAT16, spf, 1, 1);
        EXPECT_NE(both->First(), nullptr);
        EXPECT_EQ(both->GetEntry(2), 0xFFFFFFFFu);
    }
    {
        std::vector<u8> bad = disk;  // a first copy whose entry 1 is wrong is rejected, the second used
        // Here bits below the two flags are cleared as well, which the flags can't explain.
        StoreLE16(&bad[512 + 2], 0x7F00);
        FatMemoryDevice device(bad);
        auto both = CreateDoubleFatTable(&device, 1, FS_FAT16, spf, 1, 1);
        EXPECT_EQ(both->First(), nullptr);
        EXPECT_EQ(both->GetEntry(2), 3u);
    }
}

}  // namespace
