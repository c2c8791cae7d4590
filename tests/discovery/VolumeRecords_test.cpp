// The stored layout of volume records, their sort, the overlap test and the file-system names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DeviceDiscovery.h"
#include "storage/FileSystemNames.h"
#include "storage/MemoryDevice.h"
#include "discovery/PartitionDeviceRecord.h"

namespace {

// Writes a PartitionDeviceRecord to bytes, checks the values at fixed offsets and reads the record
// back. Further tests cover the order of a PartitionDeviceList and the lookup by drive letter, the
// overlap test on disk extents, and the maps from type numbers to names and from MBR types to file
// systems. The tests share no state. The memory devices serve as distinct disk identities, and
// their sectors are not read.
TEST(PartitionDeviceRecordLayout, FieldsLandAtTheirOffsets) {
    MemoryDevice disk(10), window(5);
    PartitionDeviceRecord r;
    r.device = &window;
    r.dynamic = 1;
    r.fileSystemType = 3;
    r.driveLetter = 'K';
    std::strcpy(r.label, "Holiday");
    r.floppy = 0;
    r.usb = 1;
    // All eight bytes of the start differ, so a wrong byte order or a truncated store would show.
    r.extents[0] = {0x1122334455667788ull, 0x99, &disk, 0};
    r.extents[1] = {500, 600, &disk, 0};
    std::strcpy(r.text, "Vendor  Product  USB Disk Device");
    r.linuxName = "/media/k";

    u8 bytes[kPartitionDeviceRecordSize + 1];
    bytes[kPartitionDeviceRecordSize] = 0xCC;  // nothing is written past the record
    WritePartitionDeviceRecord(r, bytes);
    EXPECT_EQ(bytes[kPartitionDeviceRecordSize], 0xCC);
    EXPECT_EQ(LoadLE32(bytes + 0), 0u);
    EXPECT_EQ(LoadLE32(bytes + 4), 1u);  // a device is present; no address is stored
    EXPECT_EQ(LoadLE32(bytes + 8), 1u);
    EXPECT_EQ(LoadLE32(bytes + 12), 3u);
    EXPECT_EQ(bytes[16], 'K');
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 17), "Holiday");
    EXPECT_EQ(LoadLE32(bytes + 117), 0u);
    EXPECT_EQ(LoadLE32(bytes + 121), 1u);
    // Extents begin at 125 and take 20 bytes each: start, count and a 4-byte mark that a disk is
    // present. The second is therefore at 145 with its mark at 161, and the unused bytes begin at
    // 165. The text field follows at 765, which is 125 + 32 * 20.
    EXPECT_EQ(LoadLE64(bytes + 125), 0x1122334455667788ull);
    EXPECT_EQ(LoadLE64(bytes + 133), 0x99u);
    EXPECT_EQ(LoadLE32(bytes + 141), 1u);
    EXPECT_EQ(LoadLE64(bytes + 145), 500u);
    EXPECT_EQ(LoadLE64(bytes + 153), 600u);
    for (u32 i = 165; i < 765; ++i) ASSERT_EQ(bytes[i], 0) << "unused extent byte " << i;
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 765), "Vendor  Product  USB Disk Device");

    // The stored form holds a mark in place of a device pointer. The slots tell the caller which
    // extents had a disk, while the device pointer comes back null.
    bool slots[kMaxMemberExtents];
    const PartitionDeviceRecord back = ReadPartitionDeviceRecord(bytes, slots);
    EXPECT_EQ(back.fileSystemType, 3u);
    EXPECT_EQ(back.driveLetter, 'K');
    EXPECT_STREQ(back.label, "Holiday");
    EXPECT_EQ(back.usb, 1u);
    EXPECT_EQ(back.extents[1].sectorCount, 600u);
    EXPECT_TRUE(slots[0] && slots[1] && !slots[2]);
    EXPECT_STREQ(back.text, r.text);
    EXPECT_EQ(back.device, nullptr);
}

TEST(PartitionDeviceRecordLayout, OverlongTextsStayTerminatedInTheirFields) {
    PartitionDeviceRecord r;
    // Neither array has a terminator now, so the writer must supply one. The label loses its last
    // byte, at 17 + 99. The text loses only byte 511, and byte 510 keeps its T.
    std::memset(r.label, 'L', sizeof r.label);
    std::memset(r.text, 'T', sizeof r.text);
    u8 bytes[kPartitionDeviceRecordSize];
    WritePartitionDeviceRecord(r, bytes);
    EXPECT_EQ(bytes[17 + 99], 0);
    EXPECT_EQ(bytes[765 + 511], 0);
    EXPECT_EQ(bytes[765 + 510], 'T');
}

// The label is copied without a length check and has to fit the field with its terminator.
PartitionDeviceRecord Rec(char letter, const char* label) {
    PartitionDeviceRecord r;
    r.driveLetter = letter;
    std::strcpy(r.label, label);
    return r;
}

TEST(PartitionDeviceSort, ByLetterThenTheUnletteredInTheirOrder) {
    struct Case {
        std::vector<std::pair<char, const char*>> in;
        std::string out;  // labels in the resulting order
    };
    // Letter 0 means no letter and sorts last, although it is the lowest value. Records with equal
    // letters keep their order: both C records come first as b and d, then E and Z, then a and c
    // as they stood.
    const std::vector<Case> cases = {
        {{{'D', "d"}, {'C', "c"}, {0, "none"}}, "c d none "},
        {{{0, "a"}, {'C', "b"}, {0, "c"}, {'C', "d"}, {'Z', "e"}, {'E', "f"}}, "b d f e a c "},
        {{}, ""},
    };
    for (const Case& c : cases) {
        PartitionDeviceList list;
        for (const auto& [letter, label] : c.in) list.push_back(Rec(letter, label));
        SortPartitionDevices(list);
        std::string order;
        // Each label is followed by a space, which is why the expected strings end in one and the
        // empty list gives an empty string.
        for (const PartitionDeviceRecord& r : list) order += std::string(r.label) + " ";
        EXPECT_EQ(order, c.out);
    }
    // This list is deliberately left unsorted: the lookup does not depend on order and returns the
    // first of two records with the same letter.
    PartitionDeviceList list;
    list.push_back(Rec('D', "d"));
    list.push_back(Rec('C', "c"));
    list.push_back(Rec('D', "d2"));
    EXPECT_STREQ(FindPartitionDeviceRecord('D', list)->label, "d");
    EXPECT_EQ(FindPartitionDeviceRecord('Q', list), nullptr);
}

TEST(PartitionDeviceOverlap, SameDiskAndIntersectingRanges) {
    MemoryDevice disk0(1), disk1(1);
    struct Case {
        const char* name;
        std::vector<RecordExtent> a, b;
        BOOL overlap;
    };
    // A range ends before start + count: 100 with 50 covers 100 to 149, so a range at 150 only
    // touches it and one at 149 shares a sector. In the last case start + count exceeds 64 bits,
    // yet the range still lies far above sectors 10 to 19.
    const std::vector<Case> cases = {
        {"same range", {{100, 50, &disk0, 0}}, {{100, 50, &disk0, 0}}, TRUE},
        {"touching ends", {{100, 50, &disk0, 0}}, {{150, 10, &disk0, 0}}, FALSE},
        {"one sector shared", {{100, 50, &disk0, 0}}, {{149, 10, &disk0, 0}}, TRUE},
        {"inside", {{100, 50, &disk0, 0}}, {{120, 1, &disk0, 0}}, TRUE},
        {"other disk", {{100, 50, &disk0, 0}}, {{100, 50, &disk1, 1}}, FALSE},
        {"second member of a spanned volume",
         {{0, 10, &disk1, 1}, {500, 100, &disk0, 0}}, {{550, 10, &disk0, 0}}, TRUE},
        {"extents after an empty slot are not read", {{0, 10, &disk1, 1}, {0, 0, nullptr, -1}, {500, 100, &disk0, 0}},
         {{550, 10, &disk0, 0}}, FALSE},
        {"huge counts do not wrap", {{~0ull - 5, ~0ull, &disk0, 0}}, {{10, 10, &disk0, 0}}, FALSE},
    };
    for (const Case& c : cases) {
        PartitionDeviceRecord a, b;
        // Slots that are not assigned keep the record's defaults, which must read as empty for the
        // extent list to end there.
        for (size_t i = 0; i < c.a.size(); ++i) a.extents[i] = c.a[i];
        for (size_t i = 0; i < c.b.size(); ++i) b.extents[i] = c.b[i];
        EXPECT_EQ(DoPartitionDevicesOverlap(a, b), c.overlap) << c.name;
        // The answer must not depend on which record comes first, so each case also runs swapped.
        EXPECT_EQ(DoPartitionDevicesOverlap(b, a), c.overlap) << c.name << " (swapped)";
    }
}

TEST(FileSystemNames, NamesAndMbrTypes) {
    const char* names[] = {"FAT12", "FAT16", "FAT32", "NTFS", "EXT2", "EXT3", "UNKNOWN", "UNKNOWN", "UNKNOWN"};
    for (u32 t = 0; t < 8; ++t) {
        // The function is given no buffer size, so the caller must provide room for the longest
        // name, UNKNOWN, and its terminator.
        char out[16];
        GetFileSystemName(t, out);
        EXPECT_STREQ(out, names[t]) << t;
    }
    char out[16];
    GetFileSystemName(0xFFFFFFFF, out);
    EXPECT_STREQ(out, "UNKNOWN");

    // Types that differ by 0x10 map alike where both are listed, such as 0x07 and 0x17. Extended
    // (0x05, 0x0F), dynamic-disk (0x42) and GPT protective (0xEE) types hold no file system of
    // their own and give FS_NONE. The map sees only the type byte, so swap (0x82) is reported as
    // FS_EXT2 too.
    const std::vector<std::pair<std::vector<u8>, FileSystemType>> mbr = {
        {{0x01, 0x11}, FS_FAT12},
        {{0x04, 0x06, 0x0E, 0x14, 0x16, 0x1E}, FS_FAT16},
        {{0x0B, 0x0C, 0x1B}, FS_FAT32},
        {{0x07, 0x17}, FS_NTFS},
        {{0x82, 0x83, 0x85, 0x8E, 0x92, 0x93}, FS_EXT2},
        {{0x00, 0x05, 0x0F, 0x42, 0xEE, 0xFF, 0x8F}, FS_NONE},
    };
    for (const auto& [types, fs] : mbr)
        for (u8 t : types) EXPECT_EQ(MbrTypeToFileSystem(t), fs) << static_cast<int>(t);
}

}  // namespace
