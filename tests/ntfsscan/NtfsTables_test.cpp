// The built-in $AttrDef and $UpCase images against the files mkntfs writes on a volume made at
// test time, sector by sector, and the case-mapping rule on a few code points.
#include <gtest/gtest.h>

#include "filesystems/ntfs/NtfsTables.h"
#include "tests/ntfsscan/NtfsScanFixture.h"

namespace {

using namespace ntfsscan_test;

TEST(NtfsTables, MatchTheSystemFilesOfAFreshVolume) {
    if (!ntfs_test::HaveTool("mkntfs") || !ntfs_test::HaveTool("ntfscat")) GTEST_SKIP() << "mkntfs and ntfscat are needed";
    TempDir dir;
    const std::string img = dir.File("vol.img");
    ASSERT_TRUE(FormatNtfs(img, 16));
    struct File {
        const char* name;
        const u8* image;
        u32 size;
    } files[] = {
        {"$AttrDef", StandardAttrDefImage(), kNtfsAttrDefImageSize},
        {"$UpCase", StandardUpcaseImage(), kNtfsUpcaseImageSize},
    };
    for (const File& f : files) {
        const std::string out = dir.File(std::string(f.name + 1) + ".bin");
        const std::string cmd = "ntfscat '" + img + "' '" + f.name + "' > '" + out + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << f.name;
        const std::vector<u8> disk = ntfs_test::ReadFileBytes(out);
        ASSERT_GE(disk.size(), f.size) << f.name;
        for (u32 s = 0; s < f.size / kSectorSize; ++s) {
            EXPECT_EQ(std::memcmp(disk.data() + s * kSectorSize, f.image + s * kSectorSize, kSectorSize), 0)
                << f.name << " sector " << s;
        }
    }
}

TEST(NtfsTables, UpcaseMapsOnlyCasePairsOfUnicode51) {
    u32 changed = 0;
    for (u32 c = 0; c < 65536; ++c) changed += StandardUpcase(static_cast<u16>(c)) != c;
    EXPECT_EQ(changed, 973u);
    struct Case {
        u16 c, upper;
    } cases[] = {
        {u'a', u'A'},   {u'z', u'Z'},   {u'A', u'A'},   {0x00E9, 0x00C9}, {0x00FF, 0x0178},
        {0x0131, 0x0131},  // dotless i uppercases to I, which lowercases to i: kept
        {0x017F, 0x017F},  // long s, the same
        {0x00DF, 0x00DF},  // sharp s has no one-letter uppercase
        {0x2D00, 0x10A0},  // Georgian: the table's sector 0x2D starts with another high byte
        {0x2C65, 0x023A},  // assigned by Unicode 5.0
        {0xA641, 0xA640},  // Cyrillic Extended-B, Unicode 5.1
        {0xA7A1, 0xA7A1},  // assigned after 5.1: itself
        {0xFF41, 0xFF21},
    };
    for (const Case& c : cases) EXPECT_EQ(StandardUpcase(c.c), c.upper) << std::hex << c.c;
    // The $AttrDef image: 15 definitions and a zero entry.
    const u8* a = StandardAttrDefImage();
    EXPECT_EQ(LoadLE32(a + 128), 0x10u);
    EXPECT_EQ(LoadLE32(a + 14 * 160 + 128), 0x100u);
    for (u32 i = 15 * 160; i < kNtfsAttrDefImageSize; ++i) ASSERT_EQ(a[i], 0) << i;
}

}  // namespace
