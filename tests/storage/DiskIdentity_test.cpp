/*
 * Tests the disk identity record and the text rules that feed it. Texts are trimmed, stored in
 * fixed 260-byte fields and turned into a flat byte record by ToBytes, which FromBytes reverses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/DiskIdentity.h"

namespace {

TEST(DiskIdentity, TrimIdentityText) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"WDC WD10EZEX-08W", "WDC WD10EZEX-08W"},
        {"ATA     ", "ATA "},                        // cut at the second blank of the padding
        {"ST1000DM003-1CH1  X", "ST1000DM003-1CH1 "},
        {"      WD-WCC4E1234567", "WD-WCC4E1234567"},  // right-aligned serial keeps its digits
        {"  VBOX  HARDDISK", "VBOX "},
        {" A B C", "A B C"},
        {"    ", ""},
        {"", ""},
    };
    // Leading blanks go, single blanks inside stay, and the text ends after the first blank of a
    // double one. So two blanks, VBOX, two blanks and HARDDISK become VBOX and one blank.
    for (const Case& c : cases) EXPECT_EQ(TrimIdentityText(c.in), c.out) << '"' << c.in << '"';
}

TEST(DiskIdentity, RecordLayoutAndRoundTrip) {
    DiskIdentity id;
    id.busType = 7;
    SetIdentityText(id.vendor, "Generic ");
    SetIdentityText(id.product, "Flash Disk ");
    SetIdentityText(id.revision, "8.07");
    SetIdentityText(id.serial, std::string(300, 'S'));  // cut to 259 bytes and a NUL
    SetIdentityText(id.busTypeText, BusTypeText(id.busType));

    // The nonzero fill exposes any byte that ToBytes does not write.
    std::vector<u8> bytes(kDiskIdentitySize, 0xCC);
    id.ToBytes(bytes.data());
    EXPECT_EQ(LoadLE32(bytes.data()), 7u);
    struct Field {
        size_t offset;
        const char* text;
    };
    // The fields follow the four-byte bus type in steps of 260: 4, 264, 524, 784 and 1044. The
    // serial at 784 is checked separately because it fills its field.
    const Field fields[] = {{4, "Generic "}, {264, "Flash Disk "}, {524, "8.07"}, {1044, "USB Device"}};
    for (const Field& f : fields) {
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + f.offset), f.text) << f.offset;
        // Zero after the text up to the end of its field.
        for (size_t i = f.offset + std::strlen(f.text); i < f.offset + 260; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 784)), std::string(259, 'S'));

    DiskIdentity back = DiskIdentity::FromBytes(bytes.data());
    std::vector<u8> again(kDiskIdentitySize);
    back.ToBytes(again.data());
    // Comparing whole records also covers the padding, not just the texts.
    EXPECT_EQ(again, bytes);

    // A stored record without terminators still gives bounded texts.
    std::vector<u8> hostile(kDiskIdentitySize, 'x');
    DiskIdentity h = DiskIdentity::FromBytes(hostile.data());
    // The last of the 260 bytes is forced to zero, leaving 259 characters.
    EXPECT_EQ(std::strlen(h.vendor), 259u);
    EXPECT_EQ(std::strlen(h.busTypeText), 259u);
}

TEST(DiskIdentity, BusTypeTexts) {
    const char* expected[] = {"",         "SCSI Disk Device", "ATAPI Bus",         "ATA Bus",          "1394 Disk Device",
                              "SSA Disk Device", "FIBER Disk Device", "USB Device", "RAID Disk Device", ""};
    // Codes 0 and 9 have no text and give an empty string, never null.
    for (u32 code = 0; code < 10; ++code) EXPECT_STREQ(BusTypeText(code), expected[code]) << code;
    EXPECT_STREQ(BusTypeText(17), "");
}

}  // namespace
