// User signature scripts: which texts are scripts and what patterns they give, the folder they are
// read from (sorted, only regular files, read-only ones too), the type ids their names get, and
// the analyser the factory makes for ids outside the built-in ones.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

#include "scan/carving/CustomFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"
#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/TmpfsMount.h"

namespace {

// The name is in lower case while the tests expect "ABC": loading turns names to upper case. The
// closing CR LF lets a test put its next line directly behind.
const std::string kName = "FILEINFO: EXTNAME=\"abc\"\r\n";
// Has no line end of its own, because a CR LF at the end of a script leaves an empty line and gets
// the whole text rejected.
const std::string kSign = "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x4D,0x5A";

// A script padded with a REMARK line to exactly size bytes.
std::string PaddedTo(size_t size) {
    // The size must be at least the length of the text up to here, or the subtraction below wraps
    // round to a huge count.
    std::string text = kName + kSign + "\r\nREMARK: ";
    text.append(size - text.size(), 'x');
    return text;
}

// What a script gave: "" when it was rejected, else the name and each record as
// "offset:hex bytes".
std::string Loaded(const std::string& text) {
    // Each text gets a fresh header, so nothing from an earlier case can show up in the result. An
    // accepted script without patterns gives its name alone, which keeps it apart from a rejected
    // one.
    CCustomHeader header;
    if (!header.LoadBytes(reinterpret_cast<const u8*>(text.data()), text.size())) return "";
    std::string out = header.Name();
    for (const SignatureRecord& r : header.Records()) {
        char piece[16];
        // Offsets are printed in decimal, so 0x1F0 shows up as 496 in the expected strings.
        std::snprintf(piece, sizeof(piece), " %u:", r.offset);
        out += piece;
        for (u32 i = 0; i < r.length; ++i) {
            std::snprintf(piece, sizeof(piece), "%02X", r.value[i]);
            out += piece;
        }
    }
    return out;
}

TEST(CustomScripts, TextsAreAcceptedOrRejectedWhole) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        // A std::string and not a char pointer, because two cases carry a zero byte inside the
        // text and a pointer would lose what follows it.
        std::string text;
        const char* loaded;  // "" for rejected
    };
    // Near misses sit next to accepted texts. Offset 0x1F0 leaves exactly 16 bytes of a 512-byte
    // sector, the longest pattern; 0x1F1 is refused even for a one-byte pattern. Extra digits pass
    // in an item before the last (0x0004D) but not in the last (0x05A). With a lone LF the whole
    // text is a single FILEINFO line, so the name is read but no pattern.
    const Case cases[] = {
        {"two bytes", kName + kSign, "ABC 0:4D5A"},
        {"a final CR LF leaves an empty line", kName + kSign + "\r\n", ""},
        {"an empty line inside", kName + "\r\n" + kSign, ""},
        {"nothing at all", "", ""},
        {"1024 bytes", PaddedTo(1024), "ABC 0:4D5A"},
        {"1025 bytes", PaddedTo(1025), ""},
        {"remark in any case", kName + "Remark: x\r\nremark:\r\n" + kSign, "ABC 0:4D5A"},
        {"kinds in any case, blanks around", "\tfileinfo : EXTNAME = \"Jp\"\r\n  FileSign:OFFSET=0x6\tTYPE=char VALUE=\"JFIF\"  ",
         "JP 6:4A464946"},
        {"an unknown kind", kName + "FILESIZE: 1\r\n" + kSign, ""},
        {"a line without a colon", kName + "REMARK\r\n" + kSign, ""},
        {"a lower-case key is missing", kName + "FILESIGN: offset=0x0 TYPE=BYTE VALUE=0x4D", ""},
        {"offset 0x1F0", kName + "FILESIGN: OFFSET=0X1f0 TYPE=BYTE VALUE=0x55", "ABC 496:55"},
        {"offset 0x1F1", kName + "FILESIGN: OFFSET=0x1F1 TYPE=BYTE VALUE=0x55", ""},
        {"offset of 9 digits", kName + "FILESIGN: OFFSET=0x000000000 TYPE=BYTE VALUE=0x55", ""},
        {"offset without digits", kName + "FILESIGN: OFFSET=0x TYPE=BYTE VALUE=0x55", ""},
        {"a trailing comma", kName + kSign + ",", ""},
        {"a space after the comma", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x4D, 0x5A", ""},
        {"a byte above 255", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x100", ""},
        {"a long item but the last", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x0004D,0x5A", "ABC 0:4D5A"},
        {"a long last item", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x4D,0x05A", ""},
        {"an empty item", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x4D,,0x5A", ""},
        {"16 bytes", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x1,0x2,0x3,0x4,0x5,0x6,0x7,0x8,0x9,0xA,0xB,0xC,0xD,0xE,0xF,0x10",
         "ABC 0:0102030405060708090A0B0C0D0E0F10"},
        {"17 bytes", kName + "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x1,0x2,0x3,0x4,0x5,0x6,0x7,0x8,0x9,0xA,0xB,0xC,0xD,0xE,0xF,0x10,0x11",
         ""},
        {"CHAR of 16", kName + "FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"0123456789ABCDEF\"",
         "ABC 0:30313233343536373839414243444546"},
        {"CHAR of 17", kName + "FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"0123456789ABCDEFG\"", ""},
        {"CHAR runs to the last quote", kName + "FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"a b\" REMARK=\"c\"",
         "ABC 0:612062222052454D41524B3D2263"},
        {"CHAR unquoted", kName + "FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=abc", ""},
        {"CHAR of a lone quote", kName + "FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"", ""},
        {"CHAR of two quotes", kName + "FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"\"", ""},
        {"EXTNAME of a lone quote", "FILEINFO: EXTNAME=\"\r\n" + kSign, ""},
        {"EXTNAME of 16", "FILEINFO: EXTNAME=\"abcdefghijklmnop\"\r\n" + kSign, "ABCDEFGHIJKLMNOP 0:4D5A"},
        {"EXTNAME of 17", "FILEINFO: EXTNAME=\"abcdefghijklmnopq\"\r\n" + kSign, ""},
        {"only the first FILEINFO names", kName + "FILEINFO: EXTNAME=\"xyz\"\r\n" + kSign, "ABC 0:4D5A"},
        {"every FILEINFO must be valid", kName + "FILEINFO: EXTNAME=\"\"\r\n" + kSign, ""},
        {"no FILEINFO", kSign, ""},
        {"no FILESIGN", kName + "REMARK: none", "ABC"},
        {"an unknown type", kName + "FILESIGN: OFFSET=0x0 TYPE=WORD VALUE=0x4D", ""},
        {"a key met first inside another value", kName + "FILESIGN: TYPE=CHAR VALUE=\"OFFSET\" OFFSET=0x10", ""},
        {"text between a key and its equals sign", kName + "FILESIGN: OFFSET x=0x0 TYPE=BYTE VALUE=0x4D", ""},
        {"a lone LF ends no line", "FILEINFO: EXTNAME=\"abc\"\n" + kSign, "ABC"},
        {"the text ends at a zero byte", kName + kSign + "\0\r\nnot a line"s, "ABC 0:4D5A"},
        {"a zero byte right after CR LF", kName + kSign + "\r\n\0REMARK: x"s, ""},
    };
    // Compares the whole result at once, so a rejected text must leave neither a name nor a part
    // of its patterns. The case's description is printed on a mismatch, since the texts are hard
    // to tell apart.
    for (const Case& c : cases) EXPECT_EQ(Loaded(c.text), c.loaded) << c.what;
}

TEST(CustomScripts, APatternMatchesOnlyWhereItIs) {
    CCustomHeaderManage manage;
    // This script has two patterns, and both must match. The one at the end of the sector comes
    // first in the text, so a match on 4D 5A alone must not be enough.
    const std::string first = kName + "FILESIGN: OFFSET=0x1F0 TYPE=CHAR VALUE=\"0123456789ABCDEF\"\r\n" + kSign;
    const std::string second = "FILEINFO: EXTNAME=\"Two\"\r\n" + kSign;
    ASSERT_TRUE(manage.AddBytes(reinterpret_cast<const u8*>(first.data()), first.size()));
    ASSERT_TRUE(manage.AddBytes(reinterpret_cast<const u8*>(second.data()), second.size()));
    u8 sector[512] = {};
    std::string name;
    EXPECT_EQ(manage.Match(sector, name), 0);
    sector[0] = 0x4D;
    sector[1] = 0x5A;
    ASSERT_EQ(manage.Match(sector, name), 1);
    // Both scripts want 4D 5A at offset 0, but the first also wants its 16 characters at 0x1F0,
    // which are still zeros, so the second one answers.
    EXPECT_EQ(name, "TWO");
    std::memcpy(sector + 0x1F0, "0123456789ABCDEF", 16);  // the last 16 bytes of the sector
    // Now both scripts match and the one added first wins.
    ASSERT_EQ(manage.Match(sector, name), 1);
    EXPECT_EQ(name, "ABC");
    // Changes the last 'F' to lower case. The first script fails on this single byte and the match
    // falls back to the second.
    sector[511] = 'f';  // exact comparison
    ASSERT_EQ(manage.Match(sector, name), 1);
    EXPECT_EQ(name, "TWO");
}

void Write(const std::string& path, const std::string& text) {
    WriteWholeFile(path, std::vector<u8>(text.begin(), text.end()));
}

TEST(CustomScripts, AFolderIsReadInNameOrderSkippingWhatIsNoScript) {
    TempFolder dir;
    const std::string folder = dir.File("CustomFileScript");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Every file matches the same sector; the first name in order wins.
    const std::string sign = "\r\nFILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"MZ\"";
    // The files are made out of name order, so the order of creation cannot pass for the sorted
    // one.
    Write(folder + "/b.fhs", "FILEINFO: EXTNAME=\"bbb\"" + sign);
    Write(folder + "/A.FHS", "FILEINFO: EXTNAME=\"aaa\"" + sign);
    Write(folder + "/0.txt", "FILEINFO: EXTNAME=\"txt\"" + sign);
    Write(folder + "/C.fhs", "FILEINFO: EXTNAME=\"ccc\"" + sign + "\r\n");  // invalid
    // A script the user cannot write is read all the same.
    Write(folder + "/d.fhs", "FILEINFO: EXTNAME=\"ddd\"" + sign);
    ASSERT_EQ(::chmod((folder + "/d.fhs").c_str(), 0444), 0);
    Write(folder + "/E.fhs", PaddedTo(1025));
    // The largest size accepted. Its name comes from kName, which is why "ABC" closes the expected
    // list.
    Write(folder + "/f.fhs", PaddedTo(1024));
    // A FIFO that no one writes to would block a plain open or read; a folder cannot be read.
    ASSERT_EQ(::mkfifo((folder + "/0.fhs").c_str(), 0644), 0);
    // Its name ends like a script's, so only the check for a regular file keeps it out. The same
    // goes for the FIFO, which sorts ahead of the scripts.
    ASSERT_EQ(::mkdir((folder + "/x.fhs").c_str(), 0755), 0);

    // Declared before the analyser, which is given its address, so it is destroyed after it.
    UserRawTypeNames names;
    CustomFileAnalyser analyser(folder, &names);
    std::vector<std::string> loaded;
    for (const CCustomHeader* header : analyser.Headers().Headers()) loaded.push_back(header->Name());
    // Left out are 0.txt for its ending, C.fhs for its empty last line, E.fhs for its 1025 bytes,
    // and the FIFO and the folder. A.FHS shows that the ending counts in any case.
    EXPECT_EQ(loaded, (std::vector<std::string>{"AAA", "BBB", "DDD", "ABC"}));

    u8 sector[512] = {'M', 'Z'};
    CRawFileInfo record;
    ASSERT_EQ(analyser.CheckHeader(sector, &record), 1);
    EXPECT_EQ(record.m_dwTypeId, 1000u);
    EXPECT_EQ(names.Name(1000), "AAA");
    EXPECT_EQ(record.m_u64Length, 0u);
    // A script says nothing about a file's length, so the walk answers 0 and leaves the record
    // alone; it gets by here without a device.
    EXPECT_EQ(analyser.ComputeLength(&record, nullptr), 0);
    EXPECT_EQ(record.m_u64Length, 0u);
    std::bitset<256> first;
    analyser.GetFirstBytes(first);
    // All four loaded scripts begin with 'M' (0x4D) at offset 0, so their first bytes fall
    // together into a single bit.
    EXPECT_EQ(first.count(), 1u);
    EXPECT_TRUE(first.test('M'));

    // A missing folder, and an empty one, recognise nothing.
    CustomFileAnalyser missing(dir.File("none"), &names);
    EXPECT_TRUE(missing.Headers().Headers().empty());
    EXPECT_EQ(missing.CheckHeader(sector, &record), 0);
    // The set still holds 'M' from the analyser above. It is cleared in the same call, so that
    // none() speaks for the missing folder alone.
    missing.GetFirstBytes(first.reset());
    EXPECT_TRUE(first.none());
}

// Root may write any file whatever its mode, but not on a read-only mount: a script there must be
// read all the same.
TEST(CustomScripts, AScriptOnAReadOnlyMountIsRead) {
    TempFolder dir;
    TmpfsMount mount(dir.File("ro"), "1m");
    if (!mount.Mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
    // The script has to be written before the remount, while the mount still takes writes.
    Write(mount.Path() + "/only.fhs", kName + kSign);
    if (::mount(nullptr, mount.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "the tmpfs could not be made read-only";
    // Makes sure the mount really refuses writing, for root as well; otherwise the test would pass
    // without testing anything.
    ASSERT_LT(::open((mount.Path() + "/only.fhs").c_str(), O_RDWR), 0);
    UserRawTypeNames names;
    CustomFileAnalyser analyser(mount.Path(), &names);
    ASSERT_EQ(analyser.Headers().Headers().size(), 1u);
    EXPECT_EQ(analyser.Headers().Headers()[0]->Name(), "ABC");
}

TEST(CustomScripts, ANameKeepsItsTypeIdAndTheThousandAndFirstGets2000) {
    UserRawTypeNames names;
    // Two scripts of one name (in any case) share an id.
    TempFolder dir;
    const std::string sign = "\r\nFILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"";
    Write(dir.File("1.fhs"), "FILEINFO: EXTNAME=\"raw\"" + sign + "R1\"");
    Write(dir.File("2.fhs"), "FILEINFO: EXTNAME=\"Pic\"" + sign + "P\"");
    Write(dir.File("3.fhs"), "FILEINFO: EXTNAME=\"RAW\"" + sign + "R2\"");
    CustomFileAnalyser analyser(dir.Path(), &names);
    ASSERT_EQ(analyser.Headers().Headers().size(), 3u);
    // Gives the type id for a sector that begins with the text and is zero after it, or 0 when no
    // script matches. Each call uses a fresh record, so an id from an earlier call cannot leak in.
    auto idOf = [&](const char* start) {
        u8 sector[512] = {};
        std::memcpy(sector, start, std::strlen(start));
        CRawFileInfo record;
        return analyser.CheckHeader(sector, &record) ? record.m_dwTypeId : 0u;
    };
    EXPECT_EQ(idOf("R2"), 1000u);
    EXPECT_EQ(idOf("P"), 1001u);
    // The first and third scripts are named "raw" and "RAW", which become one name, so both starts
    // give id 1000.
    EXPECT_EQ(idOf("R1"), 1000u);
    EXPECT_EQ(idOf("Q"), 0u);

    // The two script names hold 1000 and 1001; these 998 names take 1002 to 1999 and use up the
    // range.
    for (u32 i = 2; i < 1000; ++i) EXPECT_EQ(names.Assign("N" + std::to_string(i)), 1000 + i);
    // Names beyond the thousand get 2000, an id with no name of its own. A name that is already
    // known keeps its id even when the range is full, as "pic" shows below.
    EXPECT_EQ(names.Assign("ONE MORE"), 2000u);
    EXPECT_EQ(names.Name(2000), "");
    EXPECT_EQ(names.Assign("pic"), 1001u);
    EXPECT_EQ(names.Name(1999), "N999");
    EXPECT_EQ(names.Name(999), "");
}

TEST(CustomScripts, TheFactoryMakesTheCustomAnalyserForIdsOutsideTheBuiltInOnes) {
    // The ids lie on both sides of the built-in ones: 0 and -1 below, 69 just past the last one,
    // 68, then both ends of the user range and one far above it.
    for (i32 id : {0, -1, 69, 1000, 1999, 5000}) {
        RawFileAnalyserList list;
        CreateRawFileAnalysersForType(id, list);
        ASSERT_EQ(list.Items().size(), 1u) << id;
        EXPECT_NE(dynamic_cast<CustomFileAnalyser*>(list.Items()[0]), nullptr) << id;
        EXPECT_EQ(list.Items()[0]->GetOwnTypeId(), 0xFFFFFFFFu);
    }
    RawFileAnalyserList builtIn;
    CreateRawFileAnalysersForType(68, builtIn);
    ASSERT_EQ(builtIn.Items().size(), 1u);
    // The cast gives null for an object of another class, so a built-in id must not end up with
    // the script analyser.
    EXPECT_EQ(dynamic_cast<CustomFileAnalyser*>(builtIn.Items()[0]), nullptr);
    // Only the last part of the path is compared, because the folder above it depends on where the
    // program runs.
    EXPECT_EQ(DefaultCustomScriptFolder().substr(DefaultCustomScriptFolder().rfind('/')), "/CustomFileScript");
}

}  // namespace
