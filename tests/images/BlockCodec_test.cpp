// The three block codecs in the writer's calling pattern, over blocks of zeros, random bytes,
// text and a real JPEG, checked against zlib's, bzip2's and Python's own decoders and encoders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "storage/BlockCodec.h"
#include "storage/Bzip2Codec.h"
#include "storage/LzmaCodec.h"
#include "storage/ZlibCodec.h"
#include "tests/images/ImageTestData.h"
#include "tests/support/ScratchFolder.h"

namespace {

// One full image block is 256 sectors of 512 bytes.
constexpr u32 kBlock = 131072;
// The output area is 262 bytes larger than a block, so a block that grows slightly still fits,
// while one that grows by more counts as not compressible.
constexpr u32 kArea = 131334;
// This equals the 8 << 20 given to Python's filter further down. A raw LZMA stream has no header
// to carry the dictionary size, so encoder and decoder must be told it separately.
constexpr int kDictionary = 0x800000;

// What one compression in the writer's calling pattern answered.
struct Calls {
    // A negative entry can only be the last one, since CompressPattern leaves its loop on it.
    std::vector<int> running;  // the Compress(false) results
    int finish = 0;            // the first Compress(true)
    int after = 0;             // one more call after the finishing one (see the test)
    // Zero means the area was filled to its end, which the tests treat as a block that did not
    // fit.
    u32 availOut = 0;          // after the finishing call
    std::vector<u8> out;       // the stream, area size minus GetAvailOut
};

// Hands over the whole block at once, calls Compress(false) until the input is used up, then
// finishes with Compress(true). The bytes are copied out before the extra call, so whatever that
// call does cannot change the stream under test. afterIsFinish chooses whether the extra call is
// another finishing one.
Calls CompressPattern(ICompressor& c, int level, const std::vector<u8>& data, bool afterIsFinish) {
    Calls calls;
    std::vector<u8> area(kArea);
    EXPECT_EQ(c.Init(level, kDictionary), 0);
    c.SetInput(data.data(), static_cast<u32>(data.size()));
    u8* next = area.data();
    u32 avail = kArea;
    // Empty input skips this loop, so running stays empty and only the finishing calls are made.
    while (c.GetAvailIn() != 0) {
        // Each round resumes where the codec stopped writing, which keeps the stream contiguous in
        // the area.
        c.SetOutput(next, avail);
        const int rc = c.Compress(false);
        calls.running.push_back(rc);
        if (rc < 0) break;
        next = static_cast<u8*>(c.GetNextOut());
        avail = c.GetAvailOut();
        // Stops a codec that reports success but consumes nothing; without this limit the test
        // would hang instead of failing.
        if (calls.running.size() > 1000) break;
    }
    calls.finish = c.Compress(true);
    calls.availOut = c.GetAvailOut();
    // The size is what is no longer free: with 131000 bytes left of 131334, the stream is the
    // first 334 bytes.
    calls.out.assign(area.begin(), area.begin() + (kArea - calls.availOut));
    calls.after = c.Compress(afterIsFinish);
    c.End();
    return calls;
}

// Tells DecodeBlock to expect at most one block, although the buffer is the larger area size. The
// raw result goes to produced, so callers can tell a failure (-1) from an empty block (0); both
// return an empty vector.
std::vector<u8> Decode(IDecompressor& d, const std::vector<u8>& stored, i64* produced) {
    std::vector<u8> out(kArea);
    *produced = DecodeBlock(d, stored.data(), static_cast<u32>(stored.size()), out.data(), kBlock);
    out.resize(*produced > 0 ? static_cast<size_t>(*produced) : 0);
    return out;
}

struct CodecCase {
    u32 method;
    const char* name;
};

const CodecCase kCodecs[] = {{COMPRESSION_ZLIB, "zlib"}, {COMPRESSION_BZIP2, "bzip2"}, {COMPRESSION_LZMA, "lzma"}};
const TestData kKinds[] = {TestData::Zeros, TestData::Random, TestData::Text, TestData::Jpeg};

}  // namespace

// Runs each codec over each kind of data twice, once call by call and once through EncodeBlock,
// and decodes the stream from the first run. The same compressor object serves both runs, so it
// also has to be reusable after End.
TEST(BlockCodec, RoundTripsEveryKindOfBlockInTheWritersPattern) {
    ScratchFolder dir;
    for (const CodecCase& codec : kCodecs) {
        for (TestData kind : kKinds) {
            SCOPED_TRACE(std::string(codec.name) + " " + TestDataName(kind));
            const std::vector<u8> data = MakeTestData(kind, kBlock, dir.Path());
            if (data.empty()) {
                // A missing ImageMagick is reported as a failure of this one combination, and the
                // other kinds still run.
                ADD_FAILURE() << "ImageMagick's convert made no JPEG";
                continue;
            }
            auto c = CreateCompressor(codec.method);
            ASSERT_TRUE(c);
            EXPECT_STREQ(c->GetName(), codec.name);
            // Only bzip2 gets a second finishing call, because it needs one more to report its
            // end; the others are probed with Compress(false).
            const Calls calls = CompressPattern(*c, 5, data, codec.method == COMPRESSION_BZIP2);
            for (int rc : calls.running) EXPECT_GE(rc, 0);
            if (kind == TestData::Random && codec.method != COMPRESSION_ZLIB) {
                // bzip2's and LZMA's worst cases exceed the area: the writer then stores the
                // block raw.
                if (calls.availOut == 0) {
                continue;
            }
            }
            // A usable stream leaves at least one byte free, because a full area cannot be told
            // from a stream that was cut off.
            ASSERT_GT(calls.availOut, 0u);
            switch (codec.method) {
            // zlib reports the end of the stream at once with 1. What it answers to a further call
            // is not checked.
            case COMPRESSION_ZLIB: EXPECT_EQ(calls.finish, 1); break;
            case COMPRESSION_BZIP2:
                // 0 here means that finishing is under way, not that it is complete. Code that
                // takes 1 as the end has to call again.
                EXPECT_EQ(calls.finish, 0);
                EXPECT_EQ(calls.after, 1);  // a second finishing call
                break;
            case COMPRESSION_LZMA:
                EXPECT_EQ(calls.finish, 1);
                EXPECT_EQ(calls.after, -1);  // Compress(false) after the end
                break;
            }
            if (kind == TestData::Zeros) {
                EXPECT_LT(calls.out.size(), 1000u);
            }
            auto d = CreateDecompressor(codec.method);
            ASSERT_TRUE(d);
            i64 produced = 0;
            const std::vector<u8> back = Decode(*d, calls.out, &produced);
            // Both the length and the bytes are checked, so a decoder that stops early or runs on
            // is caught as well.
            EXPECT_EQ(produced, static_cast<i64>(kBlock));
            EXPECT_TRUE(back == data);
            // The helper the writer uses gives the same stream size.
            std::vector<u8> area(kArea);
            EXPECT_EQ(EncodeBlock(*c, 5, kDictionary, data.data(), kBlock, area.data(), kArea),
                      static_cast<i64>(calls.out.size()));
        }
    }
}

// Deflate shrinks data by at most about 1032 to 1, so 131072 zeros need roughly 127 bytes or more.
// The lower bound of 50 catches a stream that ended too soon, the upper one a level that hardly
// compresses.
TEST(BlockCodec, ZlibZerosAtLevelOneEndInAFewHundredBytes) {
    std::vector<u8> zeros(kBlock);
    CZlibCompressor c;
    const Calls calls = CompressPattern(c, 1, zeros, true);
    EXPECT_EQ(calls.finish, 1);
    EXPECT_GT(calls.out.size(), 50u);
    EXPECT_LT(calls.out.size(), 1000u);
}

TEST(BlockCodec, ShortBlocksAndEmptyInputRoundTrip) {
    // The last block of an image holds fewer sectors; LZMA's decoder then runs out of input
    // before its output is full, which is the normal end of a stream without an end mark.
    ScratchFolder dir;
    for (const CodecCase& codec : kCodecs) {
        // 232 sectors is the tail of a 1000-sector image (1000 - 3 * 256). The other two sizes are
        // a single sector and no data at all.
        for (u32 size : {512u * 232, 512u, 0u}) {
            SCOPED_TRACE(std::string(codec.name) + " " + std::to_string(size));
            const std::vector<u8> data = MakeTestData(TestData::Text, size, dir.Path());
            auto c = CreateCompressor(codec.method);
            std::vector<u8> area(kArea);
            const i64 stored = EncodeBlock(*c, 5, kDictionary, data.data(), size, area.data(), kArea);
            // Even empty input must give a stream of at least one byte, so a size of 0 is no valid
            // answer here.
            ASSERT_GT(stored, 0);
            area.resize(static_cast<size_t>(stored));
            auto d = CreateDecompressor(codec.method);
            // Starts at a value that none of the sizes equals; 0 would already match the empty
            // case.
            i64 produced = -2;
            const std::vector<u8> back = Decode(*d, area, &produced);
            EXPECT_EQ(produced, static_cast<i64>(size));
            EXPECT_TRUE(back == data);
        }
    }
}

// A result of -1 is how a caller learns that stored bytes are not one whole stream, which is what
// lets raw blocks be told from compressed ones.
TEST(BlockCodec, RawBytesAndCutStreamsDoNotCountAsDecoded) {
    ScratchFolder dir;
    const std::vector<u8> text = MakeTestData(TestData::Text, kBlock, dir.Path());
    const std::vector<u8> random = MakeTestData(TestData::Random, kBlock, dir.Path());
    for (const CodecCase& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        // One decompressor takes all the bad inputs in turn, so a failed block must not stop the
        // next from being tried.
        auto d = CreateDecompressor(codec.method);
        i64 produced = 0;
        Decode(*d, text, &produced);
        EXPECT_EQ(produced, -1);
        Decode(*d, random, &produced);
        EXPECT_EQ(produced, -1);

        // A valid stream followed by bytes that are not part of it.
        auto c = CreateCompressor(codec.method);
        std::vector<u8> area(kArea);
        const i64 stored = EncodeBlock(*c, 5, kDictionary, text.data(), kBlock, area.data(), kArea);
        ASSERT_GT(stored, 0);
        std::vector<u8> padded(area.begin(), area.begin() + stored);
        // The front part alone is a complete block, so the only thing wrong is the input left over
        // behind it. A decoder that checked just the produced size would accept this.
        padded.resize(padded.size() + 700, 0x5A);
        Decode(*d, padded, &produced);
        EXPECT_EQ(produced, -1);
        // LZMA is left out because running out of input early is a normal end for it, so a cut
        // stream cannot be recognised this way.
        if (codec.method != COMPRESSION_LZMA) {
            // A stream cut short never reaches its end.
            std::vector<u8> cut(area.begin(), area.begin() + stored / 2);
            Decode(*d, cut, &produced);
            EXPECT_EQ(produced, -1);
        }
    }
}

// The same number has a different text in each codec: -2 is a bad call for zlib, a bad parameter
// for bzip2 and a failed initialization for LZMA. Codes without a text of their own, such as
// zlib's -1, bzip2's -5 and LZMA's -6, give "unknown error".
TEST(BlockCodec, ErrorTexts) {
    struct Row {
        u32 method;
        int code;
        const char* text;
    };
    const Row rows[] = {
        {COMPRESSION_ZLIB, -2, "invalid stream - bad call"}, {COMPRESSION_ZLIB, -3, "data error"},
        {COMPRESSION_ZLIB, -4, "not enough memory"},         {COMPRESSION_ZLIB, -5, "buffer error - bad call"},
        {COMPRESSION_ZLIB, -6, "version error"},             {COMPRESSION_ZLIB, -1, "unknown error"},
        {COMPRESSION_BZIP2, -1, "sequence error - bad call"}, {COMPRESSION_BZIP2, -2, "parameter error - bad call"},
        {COMPRESSION_BZIP2, -3, "not enough memory"},        {COMPRESSION_BZIP2, -9, "config error"},
        {COMPRESSION_BZIP2, -5, "unknown error"},            {COMPRESSION_LZMA, -1, "bad call"},
        {COMPRESSION_LZMA, -2, "initialization failed"},     {COMPRESSION_LZMA, -3, "thread synchronization error"},
        {COMPRESSION_LZMA, -4, "input/output error"},        {COMPRESSION_LZMA, -5, "not enough memory"},
        {COMPRESSION_LZMA, -6, "unknown error"},
    };
    for (const Row& row : rows) {
        auto c = CreateCompressor(row.method);
        EXPECT_STREQ(c->GetErrorText(row.code), row.text) << c->GetName() << " " << row.code;
    }
    // Storing without compression has no codec object, so callers must handle null for it as they
    // do for an unknown method number.
    EXPECT_EQ(CreateCompressor(COMPRESSION_NONE), nullptr);
    EXPECT_EQ(CreateDecompressor(7), nullptr);
    EXPECT_STREQ(CreateZlibCompressor()->GetName(), "zlib");
}

// Runs the scenario on a second thread with a time limit, since a missed wake-up would show as a
// hang and not as a wrong value.
TEST(BlockCodec, LzmaEndWakesTheEncoderWhereverItWaits) {
    ScratchFolder dir;
    const std::vector<u8> data = MakeTestData(TestData::Random, kBlock, dir.Path());
    auto run = [&](bool finishing) {
        CLZMACompressor c;
        // 64 bytes are far too few for a block of random data, so the encoder is still in the
        // middle of its work when End comes.
        std::vector<u8> out(64);
        EXPECT_EQ(c.Init(5, kDictionary), 0);
        c.SetInput(data.data(), kBlock);
        c.SetOutput(out.data(), static_cast<u32>(out.size()));
        // Not finishing: the encoder waits for more input (or for room); finishing into a tiny
        // area: it waits for room to write.
        EXPECT_EQ(c.Compress(finishing), 0);
        c.End();
        // Reusable afterwards.
        std::vector<u8> area(kArea);
        EXPECT_GT(EncodeBlock(c, 5, kDictionary, data.data(), 4096, area.data(), kArea), 0);
        // Destruction in the middle of a run ends it too.
        EXPECT_EQ(c.Init(5, kDictionary), 0);
        c.SetInput(data.data(), kBlock);
        c.SetOutput(out.data(), static_cast<u32>(out.size()));
        // The compressor goes out of scope here without End, so its destructor has to stop the
        // waiting encoder.
        EXPECT_EQ(c.Compress(false), 0);
    };
    for (bool finishing : {false, true}) {
        auto done = std::async(std::launch::async, run, finishing);
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "End left the encoder waiting";
        // Passes on an exception thrown inside the scenario, which would otherwise be lost.
        done.get();
    }
}

// Random data does not shrink and LZMA adds some bytes of its own, so the result cannot fit an
// area of exactly one block. EncodeBlock must answer -1 and not a truncated size.
TEST(BlockCodec, LzmaOutputThatDoesNotFitFailsTheBlock) {
    ScratchFolder dir;
    const std::vector<u8> data = MakeTestData(TestData::Random, kBlock, dir.Path());
    CLZMACompressor c;
    std::vector<u8> area(kBlock);  // too small for random data
    EXPECT_EQ(EncodeBlock(c, 5, kDictionary, data.data(), kBlock, area.data(), kBlock), -1);
}

// The outside decoders and encoders: our LZMA blocks through Python's raw LZMA1 decoder and its
// blocks through ours; our bzip2 blocks through bzip2 -d.
TEST(BlockCodec, CrossChecksWithPythonAndBzip2) {
    if (!HaveProgram("python3") || !HaveProgram("bzip2")) GTEST_SKIP() << "python3 or bzip2 missing";
    ScratchFolder dir;
    // The first argument picks the direction, d to decode and c to encode; the others are the
    // input and output paths. The raw format stores no parameters, so lc, lp, pb and the
    // dictionary size must agree with what the codec under test uses.
    const char* kPython =
        "import lzma, sys\n"
        "f = [{'id': lzma.FILTER_LZMA1, 'dict_size': 8 << 20, 'lc': 3, 'lp': 0, 'pb': 2}]\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "if sys.argv[1] == 'd':\n"
        "    out = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=f).decompress(data)\n"
        "else:\n"
        "    out = lzma.compress(data, format=lzma.FORMAT_RAW, filters=f)\n"
        "open(sys.argv[3], 'wb').write(out)\n";
    const std::string script = dir.File("codec.py");
    WriteWholeFile(script, std::vector<u8>(kPython, kPython + std::strlen(kPython)));
    for (TestData kind : kKinds) {
        SCOPED_TRACE(TestDataName(kind));
        const std::vector<u8> data = MakeTestData(kind, kBlock, dir.Path());
        ASSERT_FALSE(data.empty());
        const std::string raw = dir.File("raw");
        WriteWholeFile(raw, data);

        // Ours through Python.
        CLZMACompressor lz;
        std::vector<u8> area(kArea);
        const i64 stored = EncodeBlock(lz, 5, kDictionary, data.data(), kBlock, area.data(), kArea);
        // Only random data may fail to fit the area; for the other kinds a failure is an error.
        if (kind != TestData::Random) {
            ASSERT_GT(stored, 0);
        }
        if (stored > 0) {
            area.resize(static_cast<size_t>(stored));
            // An LZMA range coder emits a zero as its first byte, so anything else means that the
            // stream does not start where it should.
            EXPECT_EQ(area[0], 0u);
            WriteWholeFile(dir.File("ours.lzma"), area);
            ASSERT_TRUE(RunProgram({"python3", script, "d", dir.File("ours.lzma"), dir.File("ours.out")}));
            EXPECT_TRUE(ReadWholeFile(dir.File("ours.out")) == data);
        }

        // Python's through ours.
        ASSERT_TRUE(RunProgram({"python3", script, "c", raw, dir.File("py.lzma")}));
        clzmadecompressor d;
        i64 produced = 0;
        // Python's output is not limited to the area, so the random block is decoded here even
        // when our own encoder gave up on it.
        const std::vector<u8> back = Decode(d, ReadWholeFile(dir.File("py.lzma")), &produced);
        EXPECT_EQ(produced, static_cast<i64>(kBlock));
        EXPECT_TRUE(back == data);

        // Ours through bzip2 -d.
        CBzip2Compressor bz;
        std::vector<u8> bzArea(kArea);
        // The bzip2 format has no dictionary size, so 0 serves as well as the value passed in the
        // other tests.
        const i64 bzStored = EncodeBlock(bz, 5, 0, data.data(), kBlock, bzArea.data(), kArea);
        if (kind == TestData::Random && bzStored < 0) continue;
        ASSERT_GT(bzStored, 0);
        bzArea.resize(static_cast<size_t>(bzStored));
        WriteWholeFile(dir.File("ours.bz2"), bzArea);
        // bzip2 replaces ours.bz2 with a file named ours; -f lets it overwrite the one left by the
        // previous kind.
        ASSERT_TRUE(RunProgram({"bzip2", "-d", "-f", dir.File("ours.bz2")}));
        EXPECT_TRUE(ReadWholeFile(dir.File("ours")) == data);
    }
}
