// The archive and font analysers on real archives from zip, tar, gzip, gcab and chmcmd and on the
// installed DejaVu font, and on RAR 4 and LZH archives built by hand to their block layouts.
#include <gtest/gtest.h>

#include <memory>

#include "filesystems/ScanOptions.h"
#include "scan/carving/DocumentAnalysers.h"
#include "tests/carving/DocumentTestSupport.h"

namespace {

using namespace doc_test;

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A folder with a subfolder, an empty file and two files with data: the archivers write entries
// of size 0 for the folders and the empty file.
const char kMakeTree[] =
    "mkdir -p d/sub/deeper && printf 'hello\\n' > d/a.txt && : > d/empty && "
    "head -c 3000 /dev/urandom > d/sub/b.bin && printf 'x' > d/sub/deeper/c.txt && "
    "printf '[OPTIONS]\\nCompiled file=h.chm\\nDefault topic=index.html\\nTitle=T\\n\\n[FILES]\\nindex.html\\n' > h.hhp && "
    "printf '<html><body>help</body></html>\\n' > index.html";

TEST(Archives, RealArchivesMeasureExactlyOrAsTheirRulesSay) {
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && " + kMakeTree + " && zip -qr z.zip d && "
                        "zip -q - d/a.txt d/sub/b.bin | cat > piped.zip && tar -cf t.tar d && tar -b 1 -cf t1.tar d && "
                        "gzip -c d/sub/b.bin > b.gz && gcab -c c.cab d/a.txt d/sub/b.bin && "
                        "chmcmd h.hhp >/dev/null 2>&1 && test -s h.chm"));
    const std::vector<u8> piped = ReadWholeFile(folder.File("piped.zip"));
    ASSERT_GT(piped.size(), 30u);
    ASSERT_EQ(LoadLE16(piped.data() + 6) & 8, 8) << "a zip written into a pipe must use data descriptors";
    ASSERT_EQ(LoadLE32(piped.data() + 18), 0u);
    const u64 firstLocalHeader = 30 + LoadLE16(piped.data() + 26) + LoadLE16(piped.data() + 28);
    const u64 exactTar = ReadWholeFile(folder.File("t1.tar")).size();
    ASSERT_LT(exactTar, ReadWholeFile(folder.File("t.tar")).size()) << "the default tar must be padded";

    struct Case {
        const char* file;
        std::unique_ptr<IRawFileAnalyser> analyser;
        u32 type;
        u64 length;  // 0: the file's size
    };
    Case cases[] = {
        {"z.zip", std::make_unique<FileZIPAnalyser>(), RawTypeId("ZIP"), 0},
        // The sizes sit in data descriptors: the walk ends after the first local header.
        {"piped.zip", std::make_unique<FileZIPAnalyser>(), RawTypeId("ZIP"), firstLocalHeader},
        // Folders and the empty file are walked past; the end is the first zero block and the one
        // after it, so the default tar's padding to 10 KiB is not carved.
        {"t.tar", std::make_unique<FileTARAnalyser>(), RawTypeId("TAR"), exactTar},
        {"t1.tar", std::make_unique<FileTARAnalyser>(), RawTypeId("TAR"), 0},
        // A deflate stream is not inflated: the largest carved size.
        {"b.gz", std::make_unique<FileGZAnalyser>(), RawTypeId("GZ"), MaxCarvedSize()},
        {"c.cab", std::make_unique<FileCABAnalyser>(), RawTypeId("CAB"), 0},
        {"h.chm", std::make_unique<FileCHMAnalyser>(), RawTypeId("CHM"), 0},
        {kFont, std::make_unique<FileTTFAnalyser>(), RawTypeId("TTF"), 0},
    };
    for (Case& c : cases) {
        const std::vector<u8> file = ReadWholeFile(c.file[0] == '/' ? std::string(c.file) : folder.File(c.file));
        ASSERT_GT(file.size(), 100u) << c.file;
        for (const bool zeros : {false, true}) {
            const Measured m = Measure(*c.analyser, file, zeros ? ZeroTail() : RandomTail());
            EXPECT_EQ(m.accepted, 1) << c.file;
            EXPECT_EQ(m.type, c.type) << c.file;
            EXPECT_EQ(m.length, c.length != 0 ? c.length : file.size()) << c.file << (zeros ? " before zeros" : " before random bytes");
        }
    }
}

TEST(Archives, TarSizesAreOctalAndSixtyFourBit) {
    // A header whose size field holds the largest 11-digit value: the position passes the largest
    // carved size at 8 GiB + 512 and is kept whole, not cut to 32 bits.
    std::vector<u8> tar(kSectorSize, 0);
    PutText(tar, 0, "big");
    PutText(tar, 124, "77777777777");
    PutText(tar, 257, "ustar");
    FileTARAnalyser analyser;
    EXPECT_EQ(Measure(analyser, tar, RandomTail()).length, 8589934592ull + 512);
    // Non-digits count 0: " 1 0" reads as octal 100 (64 bytes, one data block).
    std::vector<u8> odd = tar;
    PutText(odd, 124, "        1 0");
    std::vector<u8> file = odd;
    file.resize(2 * kSectorSize, 'd');
    EXPECT_EQ(Measure(analyser, file, ZeroTail()).length, 2 * kSectorSize + 1024u);
    // A block that is neither a header nor zeros ends the archive before it.
    EXPECT_EQ(Measure(analyser, file, RandomTail()).length, 2 * kSectorSize);
}

std::vector<u8> RarBlock(int type, u16 flags, std::vector<u8> rest) {
    std::vector<u8> block = {0x12, 0x34, static_cast<u8>(type)};
    block.push_back(static_cast<u8>(flags & 0xFF));
    block.push_back(static_cast<u8>(flags >> 8));
    const u16 size = static_cast<u16>(7 + rest.size());
    block.push_back(static_cast<u8>(size & 0xFF));
    block.push_back(static_cast<u8>(size >> 8));
    block.insert(block.end(), rest.begin(), rest.end());
    return block;
}

std::vector<u8> RarFile(const std::string& name, u32 packed, u32 unpacked, u8 host = 2) {
    std::vector<u8> rest(25, 0);
    Put32(rest, 0, packed);
    Put32(rest, 4, unpacked);
    rest[8] = host;
    Put16(rest, 19, static_cast<u16>(name.size()));
    PutText(rest, 25, name);
    return Concat(RarBlock(0x74, 0x8000, rest), RandomBytes(packed, 3));
}

TEST(Archives, HandBuiltRarBlocks) {
    const std::vector<u8> mark = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    const std::vector<u8> main = RarBlock(0x73, 0, std::vector<u8>(6, 0));
    const std::vector<u8> end = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    const std::vector<u8> body = Concat(Concat(Concat(mark, main), RarFile("a.txt", 700, 1000)), RarFile("b.bin", 40, 40));
    FileRARAnalyser rar;
    // With the end-of-archive block: up to its end.
    const std::vector<u8> whole = Concat(body, end);
    EXPECT_EQ(Measure(rar, whole, RandomTail()).length, whole.size());
    // Without it: after the last block that parses.
    EXPECT_EQ(Measure(rar, body, ZeroTail()).length, body.size());
    // A file block packed larger than unpacked, or from an unknown host, is not a block.
    const std::vector<u8> firstPart = Concat(Concat(mark, main), RarFile("a.txt", 700, 1000));
    EXPECT_EQ(Measure(rar, Concat(firstPart, RarFile("c", 50, 10)), ZeroTail()).length, firstPart.size());
    EXPECT_EQ(Measure(rar, Concat(firstPart, RarFile("c", 5, 10, 5)), ZeroTail()).length, firstPart.size());
    // A first block that does not parse gives no length.
    EXPECT_EQ(Measure(rar, Concat(mark, RarBlock(0x79, 0, {})), ZeroTail()).length, 0u);
}

std::vector<u8> LzhMember(const std::string& name, const std::vector<u8>& data) {
    std::vector<u8> header(24 + name.size(), 0);
    header[0] = static_cast<u8>(22 + name.size());
    PutText(header, 2, "-lh0-");
    Put32(header, 7, static_cast<u32>(data.size()));
    Put32(header, 11, static_cast<u32>(data.size()));
    header[21] = static_cast<u8>(name.size());
    PutText(header, 22, name);
    return Concat(header, data);
}

TEST(Archives, HandBuiltLzhMembersAndAStepThatCannotAdvance) {
    FileLZHAnalyser lzh;
    const std::vector<u8> members = Concat(LzhMember("a.txt", RandomBytes(900, 1)), LzhMember("b.txt", RandomBytes(40, 2)));
    // The archive's closing zero byte is not a member: the walk ends before it.
    EXPECT_EQ(Measure(lzh, Concat(members, {0}), ZeroTail()).length, members.size());
    // A header whose signed size byte is negative with no packed data: the walk would stand still
    // or step back. It ends where it stands.
    for (const u8 sizeByte : {0xFE, 0x80}) {
        std::vector<u8> stuck(24, 0);
        stuck[0] = sizeByte;
        PutText(stuck, 2, "-lh5-");
        EXPECT_EQ(Measure(lzh, Concat(members, stuck), ZeroTail()).length, members.size()) << int(sizeByte);
        EXPECT_EQ(Measure(lzh, stuck, ZeroTail()).length, 0u) << int(sizeByte);
    }
}

TEST(Fonts, TableDirectoryShareOfKnownTagsAndPaddedSizes) {
    auto font = [](std::initializer_list<const char*> tags) {
        std::vector<u8> v;
        PutBytes(v, 0, {0, 1, 0, 0});
        PutBE16(v, 4, static_cast<u16>(tags.size()));
        size_t at = 12;
        u32 length = 5;
        for (const char* tag : tags) {
            PutText(v, at, tag);
            PutBE32(v, at + 12, length);
            length += 4;
            at += 16;
        }
        return v;
    };
    FileTTFAnalyser ttf;
    // Exactly half of the tags known is enough; less is not.
    const Measured half = Measure(ttf, font({"cmap", "glyf", "zzz1", "zzz2"}), RandomTail());
    EXPECT_EQ(half.accepted, 1);
    EXPECT_EQ(half.length, 12 + 4 * 16 + 8 + 12 + 16 + 20u);  // 5, 9, 13, 17 rounded up to 4
    EXPECT_EQ(Measure(ttf, font({"cmap", "zzz1", "zzz2"}), RandomTail()).accepted, 0);
    // Table lengths near 4 GiB are summed in 64 bits.
    std::vector<u8> huge = font({"cmap", "glyf"});
    PutBE32(huge, 12 + 12, 0xFFFFFFFF);
    PutBE32(huge, 28 + 12, 0xFFFFFFFF);
    EXPECT_EQ(Measure(ttf, huge, RandomTail()).length, 12 + 32 + 2 * 0x100000000ull);
    // No tables, or more than fit in the first sector: not a font.
    EXPECT_EQ(Measure(ttf, font({}), RandomTail()).accepted, 0);
    std::vector<u8> many = font({"cmap"});
    PutBE16(many, 4, 32);
    EXPECT_EQ(Measure(ttf, many, RandomTail()).accepted, 0);
}

}  // namespace
