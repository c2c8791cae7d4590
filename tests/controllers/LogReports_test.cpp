// The log's account of a run, line by line: the banners, the device lines and the two tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controllers/LogReports.h"
#include "discovery/DiskDeviceRecord.h"
#include "discovery/PartitionDeviceRecord.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "platform/Log.h"
#include "scan/LostPartitionSearch.h"

namespace {

// Runs write with the log captured and returns the lines logged meanwhile. The capture starts
// afresh for each call, so a test can compare the complete result and an extra line fails it.
template <class Write>
std::vector<std::string> Logged(Write write) {
    StartLogCapture();
    write();
    return StopLogCapture();
}

TEST(LogReports, EveryBannerCode) {
    // The index is the banner code. The leading line break of some texts stays inside the one
    // captured line, so each code yields a single entry.
    const char* const texts[] = {
        "\r\nPerforming Deleted File Recovery...",
        "\r\nPerforming Complete File Recovery...",
        "\r\nPerforming Partition Recovery...",
        "User abort.",
        "Found nothing.",
        "Completely search the selected device.",
        "Displaying directory tree.",
        "Restoring files...",
        "Restoring last recovery...",
        "Failed to restore last recovery.",
        "Completely restore last recovery.",
        "Did not find any possible partition. Building RAW file tree.",
        "Did not find any lost partition. Performing intelligent search.",
        "Did not find any RAWfiles",
        "\r\nPerforming Deleted File Recovery...",  // 14: outside the table
    };
    for (int code = 0; code <= 14; ++code)
        EXPECT_EQ(Logged([&] { LogOperationBanner(code); }), std::vector<std::string>{texts[code]}) << code;
    // A negative code gets the text of code 0, just as 14 does above the table's end.
    EXPECT_EQ(Logged([] { LogOperationBanner(-7); }), std::vector<std::string>{texts[0]});
}

// Three candidates of different classes share one table, numbered from 0 in list order. Fields
// left unset print as 0, so this also relies on the records' initial values. The suggestion is
// rounded to two decimals: 0.875 prints as 0.88 and 12345.678 as 12345.68.
TEST(LogReports, SearchedPartitionTable) {
    CSearchedNTFSPartitionInfo ntfs;
    ntfs.m_dwFileSystemType = FS_NTFS;
    ntfs.m_dSuggestion = 0.875;
    ntfs.m_u64MFiles = 1234567;
    ntfs.m_u64MFolders = 89;
    ntfs.m_u64StartSect = 2048;
    ntfs.m_u64DtAreaSect = 2048;
    ntfs.m_bClstSize = 8;
    ntfs.SetTotalSectors((1ULL << 31) + 1);  // 1 TiB and a sector: no longer a positive int
    CSearchedPartitionInfo odd;
    // A type outside the known ones prints as UNKNOWN and its row is still listed. The start of
    // 2^40 fills all 13 digits, 1099511627776, so a narrower number would show up here.
    odd.m_dwFileSystemType = 42;
    odd.m_dSuggestion = 12345.678;
    odd.m_u64StartSect = (1ULL << 40);
    odd.SetTotalSectors((1ULL << 33) + 5);  // beyond the stored 32 bits, kept whole in memory
    CFATSearchedPartitionInfo fat;
    fat.m_dwFileSystemType = FS_FAT16;
    fat.m_bClstSize = 64;
    fat.SetTotalSectors(100);

    // The rule closes the table as well as opening it, and its 96 dashes are part of the expected
    // text. Changing a column's width means changing the header, the rows and this count together.
    const std::string rule(96, '-');
    EXPECT_EQ(Logged([&] { LogSearchedPartitionList({&ntfs, &odd, &fat}); }),
              (std::vector<std::string>{
                  "Searched partition list:",
                  rule,
                  " NO.       FS  Suggestion  MFiles  MFolders     StartSect    DtAreaSect  ClstSize     TotalSect",
                  "   0     NTFS        0.88  1234567        89          2048          2048         8    2147483649",
                  "   1  UNKNOWN    12345.68       0         0  1099511627776             0         0    8589934597",
                  "   2    FAT16        0.00       0         0             0             0        64           100",
                  rule,
              }));
    // An empty list gives a single sentence, with no title, header or rule.
    EXPECT_EQ(Logged([] { LogSearchedPartitionList({}); }),
              std::vector<std::string>{"Did not find any possible partition."});
}

// The shorter table for records found by the lost-partition search, with a rule of 45 dashes. A
// count of 2^32 + 1 must print as 4294967297; cut to 32 bits it would read 1. The third record
// sets just its type, so its numbers print as 0.
TEST(LogReports, LostPartitionTable) {
    LostPartitionRecord fat;
    fat.firstSector = 63;
    fat.sectorCount = 80256;
    fat.fileSystemType = FS_FAT32;
    LostPartitionRecord ntfs;
    ntfs.firstSector = 96390;
    ntfs.sectorCount = (1ULL << 32) + 1;
    ntfs.fileSystemType = FS_NTFS;
    LostPartitionRecord other;
    other.fileSystemType = 77;
    const std::string rule(45, '-');
    EXPECT_EQ(Logged([&] { LogLostPartitionList({&fat, &ntfs, &other}); }),
              (std::vector<std::string>{
                  "Lost partition list:",
                  rule,
                  " NO.       FS     StartSect     TotalSect",
                  "   0    FAT32            63         80256",
                  "   1     NTFS         96390    4294967297",
                  "   2  UNKNOWN             0             0",
                  rule,
              }));
    EXPECT_EQ(Logged([] { LogLostPartitionList({}); }), std::vector<std::string>{"Did not find any lost partition."});
}

// The padding is part of each returned text: names are right-aligned to seven characters, the
// length of "UNKNOWN". The tables depend on that width to keep their later columns in line. Types
// 0 to 6 have names and 7 is the first without one.
TEST(LogReports, FileSystemColumn) {
    const char* const columns[] = {"  FAT12", "  FAT16", "  FAT32", "   NTFS", "   EXT2", "   EXT3", "    RAW", "UNKNOWN"};
    for (u32 type = 0; type < 8; ++type) {
        EXPECT_STREQ(FileSystemColumnText(type), columns[type]) << type;
        EXPECT_EQ(std::string(FileSystemColumnText(type)).size(), 7u);
    }
    // The largest value checks that a type far past the names is not used as an index.
    EXPECT_STREQ(FileSystemColumnText(0xFFFFFFFFu), "UNKNOWN");
}

// A volume line is built as letter, colon, label and type in brackets. A letter that is 0 or lower
// case becomes "*". Type 6 reads UNKNOWN here although the table column calls it RAW, so the two
// ways of naming a type are not interchangeable. An image line uses the caption and the path
// instead and ignores the letter, label and type.
TEST(LogReports, EveryDeviceLineForm) {
    struct VolumeCase {
        u32 kind;
        char letter;
        u32 type;
        const char* label;
        const char* prefix;
        const char* line;
    };
    const VolumeCase volumes[] = {
        {kRecordVolume, 'C', FS_FAT32, "PHOTOS", "Quick searching", "Quick searching partition device - C:PHOTOS(FAT32)"},
        {kRecordVolume, 'E', FS_NTFS, "", "Intelligent searching", "Intelligent searching partition device - E:(NTFS)"},
        {kRecordVolume, 0, FS_EXT3, "home", "Intelligent searching", "Intelligent searching partition device - *:home(EXT3)"},
        {kRecordVolume, 'c', 6, "raw", "Quick searching", "Quick searching partition device - *:raw(UNKNOWN)"},
        {kRecordVolume, 'Z', 9, "x", "Quick searching", "Quick searching partition device - Z:x(UNKNOWN)"},
        {kRecordImage, 'C', FS_FAT32, "", "Intelligent searching",
         "Intelligent searching image file device - Card 8 GB at /images/card.vmk"},
    };
    for (const VolumeCase& c : volumes) {
        PartitionDeviceRecord r;
        r.kind = c.kind;
        r.driveLetter = c.letter;
        r.fileSystemType = c.type;
        // Each record gets all the texts, whatever its kind, so a line that took the wrong field
        // for its kind would differ from the expected one.
        SetRecordText(r.label, c.label);
        SetRecordText(r.caption, "Card 8 GB");
        SetRecordText(r.imagePath, "/images/card.vmk");
        EXPECT_EQ(Logged([&] { LogPartitionDevice(&r, c.prefix); }), std::vector<std::string>{c.line}) << c.line;
    }

    // The usb mark changes the wording for a real disk but not for an image: the last case sets it
    // and still reads "image file". A disk is named by rowName, an image by its caption and path.
    struct DiskCase {
        u32 kind;
        u32 usb;
        const char* prefix;
        const char* line;
    };
    const DiskCase disks[] = {
        {kDiskRecordDisk, 0, "Quick searching", "Quick searching disk device - ACME  Disk  SATA"},
        {kDiskRecordDisk, 1, "Intelligent searching", "Intelligent searching usb disk device - ACME  Disk  SATA"},
        {kDiskRecordImage, 1, "Quick searching", "Quick searching image file - Old disk at /images/disk.vmk"},
    };
    for (const DiskCase& c : disks) {
        DiskDeviceRecord r;
        r.kind = c.kind;
        r.usb = c.usb;
        SetRecordText(r.rowName, "ACME  Disk  SATA");
        SetRecordText(r.caption, "Old disk");
        SetRecordText(r.imagePath, "/images/disk.vmk");
        EXPECT_EQ(Logged([&] { LogDiskDevice(&r, c.prefix); }), std::vector<std::string>{c.line}) << c.line;
    }
    // A record without a device logs nothing.
    EXPECT_TRUE(Logged([] { LogPartitionDevice(nullptr, "Quick searching"); }).empty());
    EXPECT_TRUE(Logged([] { LogDiskDevice(nullptr, "Quick searching"); }).empty());
}

}  // namespace
