// Compressed NTFS files made by ntfs-3g: a real volume is made with mkntfs, mounted with ntfs-3g
// (FUSE, needs root), files are written into a folder that has the compression attribute, and the
// writer must give back exactly what was written. The runs come from ntfsinfo, so nothing of our
// own NTFS reading is involved.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <sys/xattr.h>

#include "filesystems/Lznt1.h"
#include "storage/ImageFileDevice.h"
#include "tests/writer/WriterFixtures.h"

using namespace writer_test;

namespace {

// "0x810": directory + compressed, the attribute ntfs-3g shows as system.ntfs_attrib.
constexpr u32 kCompressedFolderAttrib = 0x810;

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The rows of ntfsinfo's "Runlist:" table: VCN, LCN (or <HOLE>), length, all in hexadecimal.
std::vector<DataRun> ParseRunlist(const std::string& text) {
    std::vector<DataRun> runs;
    size_t at = text.find("Runlist:");
    if (at == std::string::npos) return runs;
    std::istringstream in(text.substr(at + 8));
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string vcn, lcn, length;
        row >> vcn >> lcn >> length;
        if (first && vcn == "VCN") {
            first = false;
            continue;
        }
        first = false;
        if (vcn.rfind("0x", 0) != 0 || length.rfind("0x", 0) != 0) break;
        i64 start = lcn == "<HOLE>" ? kHoleStart : static_cast<i64>(std::stoull(lcn, nullptr, 16));
        runs.push_back({start, static_cast<i64>(std::stoull(length, nullptr, 16))});
    }
    return runs;
}

struct MadeFile {
    std::string name;
    std::string content;
};

// Text that compresses well, random bytes that do not (stored units), a gap written as nothing
// (sparse units), and an end inside a unit.
std::vector<MadeFile> Contents() {
    std::mt19937 rng(7);
    const char* words[] = {"alpha", "beta", "gamma", "photo", "image", "deleted", "cluster", "\n"};
    auto text = [&](size_t n) {
        std::string s;
        while (s.size() < n) {
            s += words[rng() % 8];
            s += ' ';
        }
        s.resize(n);
        return s;
    };
    auto noise = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    };
    std::vector<MadeFile> files;
    files.push_back({"mixed.txt", text(150000) + noise(200000) + std::string(200000, '\0') + text(33333)});
    files.push_back({"short.txt", text(5000)});
    files.push_back({"pattern.bin", std::string(100000, 'A') + text(12345)});
    return files;
}

class NtfsCompressed : public ::testing::TestWithParam<int> {};

TEST_P(NtfsCompressed, FilesThatNtfs3gCompressedComeBackExactly) {
    const int clusterBytes = GetParam();
    if (geteuid() != 0 || !Shell("command -v mkntfs") || !Shell("command -v ntfs-3g") ||
        !Shell("command -v ntfsinfo"))
        GTEST_SKIP() << "needs root, mkntfs, ntfs-3g and ntfsinfo";
    TempDir dir;
    const std::string img = dir.Path() + "/n.img";
    const std::string mnt = dir.Path() + "/mnt";
    ASSERT_TRUE(Shell("truncate -s 24M '" + img + "' && mkntfs -F -f -q -c " + std::to_string(clusterBytes) +
                      " '" + img + "'"));
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    if (!Shell("ntfs-3g -o compression '" + img + "' '" + mnt + "'")) GTEST_SKIP() << "FUSE mount failed";
    std::vector<MadeFile> files = Contents();
    bool written = mkdir((mnt + "/c").c_str(), 0755) == 0;
    u8 attrib[4];
    StoreLE32(attrib, kCompressedFolderAttrib);
    written = written && setxattr((mnt + "/c").c_str(), "system.ntfs_attrib", attrib, 4, 0) == 0;
    for (const MadeFile& f : files) {
        int fd = ::open((mnt + "/c/" + f.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        written = written && fd >= 0 && ::write(fd, f.content.data(), f.content.size()) ==
                                            static_cast<ssize_t>(f.content.size());
        if (fd >= 0) ::close(fd);
    }
    Shell("umount '" + mnt + "'");
    ASSERT_TRUE(written);

    CImageFileDevice dev(img.c_str());
    Tree tree(0, static_cast<u32>(clusterBytes / 512));
    for (const MadeFile& f : files) {
        SCOPED_TRACE(f.name);
        std::string info = Capture("ntfsinfo -v -F /c/" + f.name + " '" + img + "' 2>/dev/null");
        ASSERT_NE(info.find("COMPRESSED"), std::string::npos);
        std::vector<DataRun> runs = ParseRunlist(info);
        ASSERT_FALSE(runs.empty());
        bool anyHole = false, anyStoredUnit = false;
        for (const DataRun& r : runs) {
            anyHole |= r.s64Start == kHoleStart;
            anyStoredUnit |= r.s64Start != kHoleStart && r.s64Length >= 16;
        }
        EXPECT_TRUE(anyHole) << "ntfs-3g did not compress " << f.name;
        // The random part cannot be compressed: it is kept in stored units of 16 clusters.
        if (f.name == "mixed.txt") {
            EXPECT_TRUE(anyStoredUnit);
        }

        CFileNode* node = tree.File(tree.Root(), f.name, f.content.size(), runs, FILE_ATTR_COMPRESSED);
        RecoveryContext ctx;
        ctx.pDevice = &dev;
        std::string out = dir.Path() + "/" + f.name;
        ASSERT_EQ(RecoverFileCore(ctx, node, out.c_str()), RECOVER_OK);
        std::string got = ReadWholeFile(out);
        ASSERT_EQ(got.size(), f.content.size());
        EXPECT_TRUE(got == f.content) << "first difference at "
                                      << std::mismatch(got.begin(), got.end(), f.content.begin()).first - got.begin();
    }

    // The decoder alone, on the first unit of the first file: its data clusters hold the chunks.
    std::vector<DataRun> runs = ParseRunlist(Capture("ntfsinfo -v -F /c/mixed.txt '" + img + "' 2>/dev/null"));
    ASSERT_GE(runs.size(), 2u);
    ASSERT_NE(runs[0].s64Start, kHoleStart);
    ASSERT_LT(runs[0].s64Length, 16);
    std::vector<u8> in(static_cast<size_t>(runs[0].s64Length) * clusterBytes);
    ASSERT_TRUE(dev.ReadSectors(in.data(), static_cast<u64>(runs[0].s64Start) * (clusterBytes / 512),
                                in.size() / 512));
    std::vector<u8> unit(16 * static_cast<size_t>(clusterBytes));
    ASSERT_EQ(DecodeLznt1(in.data(), in.size(), unit.data(), unit.size()), unit.size());
    EXPECT_EQ(0, std::memcmp(unit.data(), files[0].content.data(), unit.size()));
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsCompressed, ::testing::Values(4096, 2048, 512));

// Hostile chunk streams: the decoder stays inside its buffers and keeps its promises.
TEST(Lznt1, DamagedChunksStayInBoundsAndKeepPositions) {
    // A stored chunk of 4096 bytes, then a compressed chunk that back-references before its start.
    std::vector<u8> in;
    in.push_back(0xFF);
    in.push_back(0x3F);  // stored, 0xFFF + 3 bytes including the header
    for (int i = 0; i < 4096; ++i) in.push_back(static_cast<u8>(i));
    in.push_back(0x03);
    in.push_back(0xB0);  // compressed, 6 bytes: header, flags, 'x', a token
    in.push_back(0x02);  // item 0 literal, item 1 reference
    in.push_back('x');
    in.push_back(0x00);
    in.push_back(0xF0);  // offset far before the chunk start, length 3
    in.push_back(0x00);
    in.push_back(0x00);  // end
    std::vector<u8> out(3 * 4096, 0xEE);
    size_t n = DecodeLznt1(in.data(), in.size(), out.data(), out.size());
    // The compressed chunk ends the data, so it is not padded: 4096 + 1 + 3.
    ASSERT_EQ(n, 4096u + 4);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out[i], static_cast<u8>(i));
    EXPECT_EQ(out[4096], 'x');
    EXPECT_EQ(out[4097], 0);
    EXPECT_EQ(out[4099], 0);
    EXPECT_EQ(out[4100], 0xEE);

    // A run of one byte repeated by an overlapping reference: "ab" then copy 10 from offset 2.
    const u8 rep[] = {0x04, 0xB0, 0x04, 'a', 'b', 0x07, 0x10};
    u8 small[64] = {};
    n = DecodeLznt1(rep, sizeof rep, small, sizeof small);
    ASSERT_EQ(n, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 12), "abababababab");

    // Random input never reads or writes outside the buffers (the sanitizer build checks this).
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        std::vector<u8> junk(rng() % 9000);
        for (u8& b : junk) b = static_cast<u8>(rng());
        std::vector<u8> dst(rng() % 70000 + 1);
        EXPECT_LE(DecodeLznt1(junk.data(), junk.size(), dst.data(), dst.size()), dst.size());
    }
}

}  // namespace
