/*
 * Checks the on-disk section format from both sides: states are written and read back through
 * CRSDataEx, and the raw bytes are also parsed or patched directly, so that a matching mistake in
 * writer and reader would still show. A file is a file header followed by sections, each a section
 * header and its stored bytes, which CRSDataEx splits into chunks with two-byte headers. A writer
 * needs Open and then BeginSection before Write, and the tests finish with it before a reader
 * opens the same path. Every test works in its own ScratchFolder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "state/RSDataFile.h"
#include "tests/support/ScratchFolder.h"

namespace {

const GUID kSectionA{0x409B6394, 0xF681, 0x4E88, {0xA2, 0x0F, 0x5D, 0x63, 0x57, 0x82, 0xED, 0x75}};
const GUID kSectionB{0x0F1F07F2, 0xA023, 0x4DEF, {0x94, 0x0E, 0x2C, 0xE8, 0x0A, 0x7A, 0x8D, 0x3D}};

u32 CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const IRSException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

// The fixed seed makes each run use the same bytes. Random data does not shrink under compression,
// which is how the tests force chunks to be stored as they are.
std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 random(seed);
    std::vector<u8> bytes(n);
    for (u8& b : bytes) b = static_cast<u8>(random());
    return bytes;
}

// Writes a state: header with version 1, then each payload in its own section.
void WriteState(const std::string& path, const std::vector<std::pair<GUID, std::vector<u8>>>& sections,
                u32 version = 1) {
    // The ASSERT macros return from the enclosing function, which must therefore return void. That
    // is why this helper reports no result.
    CRSDataEx writer(RS_MODE_WRITE);
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    writer.SetVersion(version);
    for (const auto& [id, payload] : sections) {
        writer.BeginSection(id);
        // An empty payload skips Write altogether, so its section consists of BeginSection and
        // EndSection and has a stored length of 0.
        if (!payload.empty()) writer.Write(payload.data(), static_cast<u32>(payload.size()));
        writer.EndSection();
    }
    writer.Close();
}

// The caller states how many bytes to expect. If the section holds fewer, Read throws and the test
// fails instead of comparing a partial result.
std::vector<u8> ReadSection(const std::string& path, const GUID& id, u32 length) {
    CRSDataEx reader(RS_MODE_READ);
    EXPECT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(id);
    std::vector<u8> bytes(length);
    if (length > 0) reader.Read(bytes.data(), length);
    return bytes;
}

// The chunk headers of the first section of a file.
struct StoredSection {
    u32 storedLength = 0;
    std::vector<u16> chunkHeaders;
};

// Walks the chunks without using the reader under test. The low 12 bits of a chunk header hold the
// body length minus one, so a full raw chunk of 4096 bytes has 0xFFF there and the walk advances 2
// + 4095 + 1 = 4098 bytes to the next header.
StoredSection FirstSectionOf(const std::vector<u8>& file) {
    StoredSection s;
    // A file too short for both headers yields a zero length and no chunks, which keeps the
    // fixed-offset load below inside the vector.
    if (file.size() < kRSFileHeaderSize + kRSSectionHeaderSize) return s;
    s.storedLength = LoadLE32(&file[kRSFileHeaderSize + 32]);
    size_t pos = kRSFileHeaderSize + kRSSectionHeaderSize;
    const size_t end = pos + s.storedLength;
    // Both limits are needed: the stored length comes from the file and may reach past its real
    // end, and a header takes two bytes.
    while (pos + 2 <= end && pos + 2 <= file.size()) {
        const u16 h = LoadLE16(&file[pos]);
        s.chunkHeaders.push_back(h);
        pos += 2 + (h & 0xFFF) + 1;
    }
    return s;
}

TEST(RSDataFile, EdgeCasesOfTheFormat) {
    ScratchFolder dir;
    const std::vector<u8> zeros(10000, 0);
    const std::vector<u8> random = RandomBytes(10000, 7);
    struct Case {
        const char* name;
        std::vector<u8> payload;
        // Data is cut every 4096 bytes, so 10,000 bytes make three chunks. Stored uncompressed,
        // each adds only its two-byte header, giving 10,006 bytes, and a single full chunk gives
        // 4098.
        size_t chunks;
        bool compressed;
        u32 storedLength;  // 0: not checked
    } cases[] = {
        {"empty section", {}, 0, false, 0},
        {"10,000 zero bytes", zeros, 3, true, 0},
        {"10,000 random bytes", random, 3, false, 10000 + 3 * 2},
        {"exactly one chunk", RandomBytes(4096, 1), 1, false, 4098},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("case.rdf");
        WriteState(path, {{kSectionA, c.payload}});
        const std::vector<u8> file = ReadWholeFile(path);
        const StoredSection s = FirstSectionOf(file);
        // The only section must end exactly where the file ends, so no padding or trailer may
        // follow it.
        EXPECT_EQ(file.size(), kRSFileHeaderSize + kRSSectionHeaderSize + s.storedLength) << c.name;
        ASSERT_EQ(s.chunkHeaders.size(), c.chunks) << c.name;
        for (u16 h : s.chunkHeaders) {
            EXPECT_EQ((h & kRSChunkCompressed) != 0, c.compressed) << c.name;
            // Bits 12 to 14 of a chunk header must stay clear. DamagedChunksRaiseError5 sets one
            // of them and expects the reader to refuse the chunk.
            EXPECT_EQ(h & 0x7000, 0) << c.name;
        }
        if (c.storedLength != 0) {
            EXPECT_EQ(s.storedLength, c.storedLength) << c.name;
        }
        if (c.payload.empty()) {
            EXPECT_EQ(s.storedLength, 0u) << c.name;
        }
        EXPECT_EQ(ReadSection(path, kSectionA, static_cast<u32>(c.payload.size())), c.payload) << c.name;
        // One byte more than the section holds.
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        reader.BeginSection(kSectionA);
        std::vector<u8> all(c.payload.size() + 1);
        // The whole request fails even though all but its last byte exist. For the empty section
        // this is a one-byte read from nothing.
        EXPECT_EQ(CodeOf([&] { reader.Read(all.data(), static_cast<u32>(all.size())); }), RS_ERROR_SHORT_SECTION)
            << c.name;
    }
    // The zero chunks hold 4096, 4096 and 1808 bytes of data.
    {
        const std::string path = dir.File("zeros.rdf");
        WriteState(path, {{kSectionA, zeros}});
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        reader.BeginSection(kSectionA);
        std::vector<u8> part(4096 + 4096 + 1808);
        reader.Read(part.data(), static_cast<u32>(part.size()));
        u8 more;
        // Here the section is first drained exactly, so the failure comes from reading at its end
        // and not from a request that crosses it.
        EXPECT_EQ(CodeOf([&] { reader.Read(&more, 1); }), RS_ERROR_SHORT_SECTION);
    }
}

TEST(RSDataFile, SectionsAreFoundByGuidFirstMatchAndAfterAMiss) {
    ScratchFolder dir;
    const std::string path = dir.File("two.rdf");
    // The same GUID is stored twice with different payloads, so the bytes read back tell which of
    // the two sections was found.
    WriteState(path, {{kSectionA, {1, 2, 3}}, {kSectionB, {9}}, {kSectionA, {4, 5, 6}}});
    CRSDataEx reader(RS_MODE_READ);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_TRUE(reader.IsValidFile());
    EXPECT_EQ(reader.GetVersion(), 1u);
    const GUID missing{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CodeOf([&] { reader.BeginSection(missing); }), RS_ERROR_NO_SUCH_SECTION);
    // The failed search must not leave the reader stuck at the end of the file, or this existing
    // section would be missed.
    reader.BeginSection(kSectionB);
    EXPECT_EQ(RSRead<u8>(&reader), 9);
    // This section lies before the one just read, so the search has to start again from the front.
    // Continuing from the current place would find the later copy, whose first byte is 4.
    reader.BeginSection(kSectionA);
    u8 three[3];
    reader.Read(three, 3);
    EXPECT_EQ(three[0], 1) << "the first section with the GUID";
    reader.EndSection();
    EXPECT_EQ(CodeOf([&] { reader.Read(three, 1); }), RS_ERROR_NO_SECTION);
    EXPECT_EQ(CodeOf([&] { reader.GetSectionLength(); }), RS_ERROR_NO_SECTION);
    EXPECT_EQ(CodeOf([&] { reader.Write(three, 1); }), RS_ERROR_WRONG_MODE);
    EXPECT_EQ(CodeOf([&] { reader.SetVersion(2); }), RS_ERROR_WRONG_MODE);
}

TEST(RSDataFile, HeaderVersionsAndDescriptions) {
    ScratchFolder dir;
    const std::string path = dir.File("header.rdf");
    {
        CRSDataEx writer(RS_MODE_WRITE);
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        // Mode errors work in both directions: a writer cannot query the version, just as a reader
        // cannot set it.
        EXPECT_EQ(CodeOf([&] { writer.GetVersion(); }), RS_ERROR_WRONG_MODE);
        u8 byte = 0;
        EXPECT_EQ(CodeOf([&] { writer.Write(&byte, 1); }), RS_ERROR_NO_SECTION);
        // Version 0 can be stored and read back, yet it makes IsValidFile answer false. A version
        // of 5, patched in further down, makes GetVersion itself throw.
        writer.SetVersion(0);
        writer.SetDescription(std::string(50, 'd').c_str());
    }
    {
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        EXPECT_FALSE(reader.IsValidFile()) << "version 0";
        EXPECT_EQ(reader.GetVersion(), 0u);
        char small[10];
        ASSERT_TRUE(reader.GetDescription(small, sizeof small));
        // A short buffer gets a cut text, not a failure: ten bytes hold nine characters and the
        // terminator.
        EXPECT_EQ(std::string(small), std::string(9, 'd'));
        EXPECT_FALSE(reader.GetDescription(nullptr, 10));
        EXPECT_FALSE(reader.GetDescription(small, 0));
    }
    // A description is cut at 100 bytes; a version of 5 or a length past 100 is refused.
    {
        CRSDataEx writer(RS_MODE_WRITE);
        // Passing false opens the file already there, and the setters replace its header values.
        // Version 4 is the highest one this test expects to be accepted.
        ASSERT_TRUE(writer.Open(path.c_str(), false));
        writer.SetVersion(4);
        writer.SetDescription(std::string(150, 'x').c_str());
    }
    {
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        EXPECT_TRUE(reader.IsValidFile());
        char all[200];
        ASSERT_TRUE(reader.GetDescription(all, sizeof all));
        EXPECT_EQ(std::string(all).size(), 100u);
    }
    std::vector<u8> file = ReadWholeFile(path);
    // The header is patched by hand because SetDescription cuts its text and could not store a
    // length of 101. The version lies at offset 16 and the description length at offset 20, both
    // little-endian.
    StoreLE32(&file[16], 5);
    StoreLE32(&file[20], 101);
    WriteWholeFile(path, file);
    CRSDataEx reader(RS_MODE_READ);
    // Open still succeeds on the bad header. The error is raised only when the damaged field is
    // asked for.
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_FALSE(reader.IsValidFile());
    EXPECT_EQ(CodeOf([&] { reader.GetVersion(); }), RS_ERROR_BAD_HEADER);
    char buffer[10];
    EXPECT_EQ(CodeOf([&] { reader.GetDescription(buffer, sizeof buffer); }), RS_ERROR_BAD_HEADER);
}

// Payloads that fill the 512 KiB buffer exactly once and twice: the flush of an empty buffer at
// the section's end is nothing to write, not a failure.
TEST(RSDataFile, PayloadsOfWholeBuffers) {
    ScratchFolder dir;
    for (size_t size : {size_t{kRSIoBufferSize}, size_t{2 * kRSIoBufferSize}}) {
        const std::string path = dir.File("buffers.rdf");
        std::vector<u8> payload = RandomBytes(size, static_cast<u32>(size));
        // With both kinds of chunk in one payload, the stored size differs from the payload size,
        // so the buffer boundaries in memory do not line up with those in the file.
        std::fill(payload.begin(), payload.begin() + size / 2, 0);  // half compresses, half not
        WriteState(path, {{kSectionA, payload}, {kSectionB, {}}});
        EXPECT_EQ(ReadSection(path, kSectionA, static_cast<u32>(size)), payload) << size;
        // The empty section sits behind the large one, so finding it also proves that the stored
        // length of the first was recorded correctly.
        EXPECT_TRUE(ReadSection(path, kSectionB, 0).empty()) << size;
        const StoredSection s = FirstSectionOf(ReadWholeFile(path));
        // Whole buffers divide evenly into chunks, 128 for one buffer and 256 for two. An extra
        // empty chunk from the final flush would raise the count.
        EXPECT_EQ(s.chunkHeaders.size(), size / kRSChunkSize) << size;
    }
}

// Damage in the stored bytes is reported as a short section, never served as data.
TEST(RSDataFile, DamagedChunksRaiseError5) {
    ScratchFolder dir;
    const std::string path = dir.File("damage.rdf");
    const std::vector<u8> zeros(10000, 0);
    WriteState(path, {{kSectionA, zeros}});
    const std::vector<u8> good = ReadWholeFile(path);
    const size_t firstChunk = kRSFileHeaderSize + kRSSectionHeaderSize;
    // Each function damages one thing in the raw file. Offset firstChunk + 1 is the high byte of
    // the little-endian chunk header, so setting 0x10 there sets bit 12. The truncation leaves the
    // stored length as it was, so the section then claims three bytes that are gone.
    struct Case {
        const char* name;
        std::function<void(std::vector<u8>&)> damage;
    } cases[] = {
        {"corrupt compressed bytes", [&](std::vector<u8>& f) { f[firstChunk + 4] ^= 0x5A; }},
        {"reserved header bits", [&](std::vector<u8>& f) { f[firstChunk + 1] |= 0x10; }},
        {"truncated chunk", [&](std::vector<u8>& f) { f.resize(f.size() - 3); }},
        {"stored length past the end of the file",
         [&](std::vector<u8>& f) { StoreLE32(&f[kRSFileHeaderSize + 32], LoadLE32(&f[kRSFileHeaderSize + 32]) + 100); }},
    };
    for (const Case& c : cases) {
        // Every case starts from the intact bytes, so damage never adds up across cases.
        std::vector<u8> file = good;
        c.damage(file);
        WriteWholeFile(path, file);
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        // Finding the section succeeds in all cases, because only reading its chunks brings the
        // damage to light.
        reader.BeginSection(kSectionA);
        // With only the stored length raised, all three chunks are intact and 10,000 bytes would
        // read correctly. One byte more forces the reader to look for a chunk in the range that
        // does not exist.
        std::vector<u8> out(c.name == std::string("stored length past the end of the file") ? 10001 : 10000);
        EXPECT_EQ(CodeOf([&] { reader.Read(out.data(), static_cast<u32>(out.size())); }), RS_ERROR_SHORT_SECTION)
            << c.name;
    }
    // The plain container serves no short read either.
    {
        CRSData writer(RS_MODE_WRITE);
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        writer.SetVersion(1);
        writer.BeginSection(kSectionA);
        writer.Write("abc", 3);
        writer.EndSection();
    }
    CRSData reader(RS_MODE_READ);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(kSectionA);
    // CRSData reports the three bytes as written, with no chunk header counted in.
    EXPECT_EQ(reader.GetSectionLength(), 3u);
    char four[4];
    EXPECT_EQ(CodeOf([&] { reader.Read(four, 4); }), RS_ERROR_SHORT_SECTION);
}

// A sparse state whose first section ends beyond 4 GiB: the second section is found where it
// lies, not at an offset cut to 32 bits.
TEST(RSDataFile, SectionsBeyondFourGiB) {
    ScratchFolder dir;
    const std::string path = dir.File("sparse.rdf");
    const u32 firstLength = 0xFFFFFFF0u;
    {
        CRSDataEx writer(RS_MODE_WRITE);
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        writer.SetVersion(1);
    }
    // One operand is widened to 64 bits so that the sum can pass 4 GiB. Cut to 32 bits, it would
    // come out as the two header sizes minus 16, an offset near the start of the file.
    const u64 second = kRSFileHeaderSize + kRSSectionHeaderSize + static_cast<u64>(firstLength);
    {
        const int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        u8 header[kRSSectionHeaderSize];
        EncodeRSSectionHeader(kSectionA, firstLength, header);
        // Only the headers and the last chunk are really written. The gap between them stays a
        // hole that reads as zeros, so the test needs little disk space.
        ASSERT_EQ(pwrite(fd, header, sizeof header, kRSFileHeaderSize), static_cast<ssize_t>(sizeof header));
        EncodeRSSectionHeader(kSectionB, 3 + 2, header);
        ASSERT_EQ(pwrite(fd, header, sizeof header, static_cast<off_t>(second)), static_cast<ssize_t>(sizeof header));
        // The header value 2 means three body bytes with no compression flag, and with its own two
        // bytes the section's stored length is 5.
        const u8 chunk[5] = {2, 0, 'x', 'y', 'z'};
        ASSERT_EQ(pwrite(fd, chunk, sizeof chunk, static_cast<off_t>(second + kRSSectionHeaderSize)), 5);
        close(fd);
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_GT(static_cast<u64>(st.st_size), 0x100000000ull);
    CRSDataEx reader(RS_MODE_READ);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(kSectionB);
    char xyz[3];
    reader.Read(xyz, 3);
    EXPECT_EQ(std::string(xyz, 3), "xyz");
    // A section appended to that file starts after it.
    {
        CRSDataEx writer(RS_MODE_WRITE);
        ASSERT_TRUE(writer.Open(path.c_str(), false));
        writer.BeginSection(kSectionA);
        writer.Write("later", 5);
        writer.EndSection();
    }
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The final 7 is the two-byte chunk header plus the five bytes of the word. The 5 before it is
    // the stored length of the section that was already there.
    EXPECT_EQ(static_cast<u64>(st.st_size), second + kRSSectionHeaderSize + 5 + kRSSectionHeaderSize + 7);
}

// The writer makes a private file and never writes through a symbolic link; the reader takes
// regular files only.
TEST(RSDataFile, OpensOnlyRegularFilesOfItsOwn) {
    ScratchFolder dir;
    const std::string target = dir.File("target");
    WriteWholeFile(target, {1, 2, 3});
    const std::string link = dir.File("link.rdf");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    CRSDataEx writer(RS_MODE_WRITE);
    EXPECT_FALSE(writer.Open(link.c_str(), true));
    EXPECT_EQ(ReadWholeFile(target).size(), 3u) << "the link's target is untouched";
    EXPECT_FALSE(writer.Open("", true));
    EXPECT_FALSE(writer.Open(nullptr, true));
    const std::string fresh = dir.File("fresh.rdf");
    // The same writer object opens a file after three refused attempts, so a failed Open leaves it
    // usable.
    ASSERT_TRUE(writer.Open(fresh.c_str(), true));
    writer.Close();
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // Only the owner may read and write the new file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string fifo = dir.File("fifo.rdf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CRSDataEx reader(RS_MODE_READ);
    EXPECT_FALSE(reader.Open(fifo.c_str(), false)) << "a FIFO would hang the reader";
    EXPECT_FALSE(reader.Open(dir.Path().c_str(), false));
    // The link points to a regular file and is refused all the same, so the reader does not follow
    // links either.
    EXPECT_FALSE(reader.Open(link.c_str(), false));
}

}  // namespace
