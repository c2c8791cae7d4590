// The analysers of audio, video and RIFF containers on real files of ffmpeg, sox, lame and
// abc2midi, on reshaped copies of them, and on hand-built headers where a case needs one field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "filesystems/FileNode.h"
#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/BufferStorageDevice.h"
#include "storage/ImageFileDevice.h"
#include "tests/carving/CarvingTestSupport.h"
#include "tests/carving/MediaFiles.h"
#include "tests/support/MemoryDevice.h"

namespace {

struct Identified {
    bool accepted = false;
    u32 type = 0;
    u32 analyser = 0;  // own id of the analyser that accepted the file
    u64 length = 0;
};

// What carving makes of a file at sector 0 of a device that holds it and then `zeroSectors`
// blank sectors: the first analyser of the full list that accepts its first sector gives the
// type, and the length from the header or else from that analyser's walk.
Identified Identify(const std::vector<u8>& file, u64 zeroSectors = 8) {
    RawFileAnalyserList list;
    CreateAllRawFileAnalysers(list);
    std::vector<u8> disk = file;
    disk.resize((disk.size() + kSectorSize - 1) / kSectorSize * kSectorSize + zeroSectors * kSectorSize, 0);
    if (disk.size() < kSectorSize) disk.resize(kSectorSize, 0);
    MemoryDevice device(disk);
    Identified out;
    for (IRawFileAnalyser* analyser : list.Items()) {
        CRawFileInfo record;
        if (!analyser->CheckHeader(device.Data(), &record)) continue;
        out.accepted = true;
        out.analyser = analyser->GetOwnTypeId();
        if (record.m_u64Length == 0) analyser->ComputeLength(&record, &device);
        out.type = record.m_dwTypeId;
        out.length = record.m_u64Length;
        break;
    }
    return out;
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = GetScanOptions().m_raw; }
    void TearDown() override { GetScanOptions().m_raw = m_saved; }
    RawScanOptions m_saved;
};

std::string Ff(const std::string& rest) { return std::string(kFfmpeg) + rest; }

// The made files and what carving must make of them: the type, and the length as the file's
// size unless the rule gives another value by design.
struct MadeCase {
    const char* name;
    std::string command;  // run in the folder, makes `file`; empty for a file built by hand
    const char* file;
    std::function<std::vector<u8>(const std::vector<u8>&)> reshape;  // none: the file as made
    u32 type;                                                          // 0: nobody accepts it
    std::function<u64(const std::vector<u8>& made, const std::vector<u8>& carved)> length;  // none: its size
};

TEST_F(MediaTest, RealFilesGiveTheirTypeAndLength) {
    TempFolder folder;
    const auto sizeOfMade = [](const std::vector<u8>& made, const std::vector<u8>&) { return u64{made.size()}; };
    const std::vector<MadeCase> cases = {
        {"ffmpeg AVI", Ff("-f lavfi -i testsrc=s=64x48:r=10 -f lavfi -i sine=r=8000 -t 1 -c:v mpeg4 -c:a pcm_s16le a.avi"), "a.avi", {}, 8, {}},
        {"ffmpeg WAV", Ff("-f lavfi -i sine=f=440:r=8000 -t 1 a.wav"), "a.wav", {}, 63, {}},
        {"sox WAV", "sox -n -r 8000 b.wav synth 0.5 sine 440", "b.wav", {}, 63, {}},
        {"ffmpeg MP4", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v mpeg4 a.mp4"), "a.mp4", {}, 42, {}},
        {"ffmpeg M4V", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v mpeg4 -f ipod a.m4v"), "a.m4v", {}, 42, {}},
        {"ffmpeg 3GP", Ff("-f lavfi -i testsrc=s=176x144:r=10 -t 1 -c:v h263 a.3gp"), "a.3gp", {}, 2, {}},
        {"ffmpeg 3G2", Ff("-f lavfi -i testsrc=s=176x144:r=10 -t 1 -c:v h263 a.3g2"), "a.3g2", {}, 2, {}},
        {"ffmpeg ASF", Ff("-f lavfi -i testsrc=s=64x48:r=10 -f lavfi -i sine=r=22050 -t 1 -c:v wmv2 -c:a wmav2 a.asf"), "a.asf", {}, 6, {}},
        {"ASF without its index", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v wmv2 b.asf"), "b.asf", WithoutAsfIndex, 6, {}},
        {"ffmpeg AU", Ff("-f lavfi -i sine=r=8000 -t 1 a.au"), "a.au", {}, 7, {}},
        {"sox AU", "sox -n -r 8000 b.au synth 0.5 sine 440", "b.au", {}, 7, {}},
        {"ffmpeg SWF", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 a.swf"), "a.swf", {}, 58, {}},
        // By design: a compressed movie is carved with its uncompressed size.
        {"compressed SWF", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 b.swf"), "b.swf", CompressFlash, 58, sizeOfMade},
        {"ffmpeg MP3, ID3 2.3 and 1", Ff("-f lavfi -i sine=r=44100 -t 1 -id3v2_version 3 -write_id3v1 1 -metadata title=T a.mp3"), "a.mp3", {}, 41, {}},
        {"ffmpeg MP3, ID3 2.4", Ff("-f lavfi -i sine=r=44100 -t 1 b.mp3"), "b.mp3", {}, 41, {}},
        {"ID3 2.4 with a footer", Ff("-f lavfi -i sine=r=32000 -t 1 c.mp3"), "c.mp3", AddId3Footer, 41, {}},
        {"ID3 2.2", Ff("-f lavfi -i sine=r=48000 -t 1 -id3v2_version 3 d.mp3"), "d.mp3",
         [](const std::vector<u8>& f) { std::vector<u8> v = f; v[3] = 2; return v; }, 41, {}},
        {"MPEG-2 layer III", Ff("-f lavfi -i sine=r=16000 -t 1 e.mp3"), "e.mp3", {}, 41, {}},
        {"MPEG-2.5 layer III", Ff("-f lavfi -i sine=r=8000 -t 1 -write_id3v1 1 f.mp3"), "f.mp3", {}, 41, {}},
        {"lame MPEG-1 layer III", "sox -n -r 44100 -c 2 g.wav synth 0.7 sine 440 && lame --quiet --add-id3v2 --tt T g.wav g.mp3", "g.mp3", {}, 41, {}},
        {"lame MPEG-2.5 layer III", "sox -n -r 11025 -c 1 h.wav synth 0.7 sine 440 && lame --quiet --add-id3v2 --tt T h.wav h.mp3", "h.mp3", {}, 41, {}},
        {"MPEG-1 layer II", Ff("-f lavfi -i sine=r=48000 -t 1 -c:a mp2 -b:a 192k -f mp2 i.mp2"), "i.mp2",
         [](const std::vector<u8>& f) { return WithEmptyId3Tag(f, 3); }, 41, {}},
        {"MPEG-2 layer II", Ff("-f lavfi -i sine=r=22050 -t 1 -c:a mp2 -b:a 64k -f mp2 j.mp2"), "j.mp2",
         [](const std::vector<u8>& f) { return WithEmptyId3Tag(f, 4); }, 41, {}},
        {"MOV cut to begin with its data", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v mpeg4 -f mov a.mov"), "a.mov", CutToMovieData, 40, {}},
        // As specified: a movie that begins with its file-type atom is not recognised.
        {"MOV as ffmpeg writes it", Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v mpeg4 -f mov b.mov"), "b.mov", {}, 0, {}},
        // Hand-built: the RIFF forms no Debian tool writes.
        {"RIFF ANI", "", "", [](const std::vector<u8>&) { return HandBuiltRiff("ACON", "LIST", 2000, 1); }, 4, {}},
        {"RIFF CMX", "", "", [](const std::vector<u8>&) { return HandBuiltRiff("CMX1", "cont", 2100, 2, "{Corel Binary Meta File}"); }, 14, {}},
        {"RIFF CLK", "", "", [](const std::vector<u8>&) { return HandBuiltRiff("CARC", "vrsn", 2200, 3); }, 13, {}},
        {"RIFF CSL", "", "", [](const std::vector<u8>&) { return HandBuiltRiff("CSL2", "vrsn", 2300, 4); }, 17, {}},
        {"RIFF CDR", "", "", [](const std::vector<u8>&) { return HandBuiltRiff("CDRA", "vrsn", 2400, 5); }, 11, {}},
        {"abc2midi MID", "printf 'X:1\\nT:t\\nM:4/4\\nL:1/8\\nK:C\\nCDEF GABc|cBAG FEDC|\\n' > t.abc && abc2midi t.abc -o t.mid", "t.mid", {}, 36, {}},
    };
    for (const MadeCase& c : cases) {
        const std::vector<u8> made = c.command.empty() ? std::vector<u8>{} : MakeWithTool(folder.Path(), c.command, c.file);
        if (!c.command.empty()) {
            ASSERT_GT(made.size(), 64u) << c.name << ": " << c.command;
        }
        const std::vector<u8> file = c.reshape ? c.reshape(made) : made;
        ASSERT_GT(file.size(), 64u) << c.name;
        const Identified out = Identify(file);
        if (c.type == 0) {
            EXPECT_FALSE(out.accepted) << c.name << " was taken by analyser " << out.analyser;
            continue;
        }
        EXPECT_TRUE(out.accepted) << c.name;
        EXPECT_EQ(out.type, c.type) << c.name;
        const u64 expected = c.length ? c.length(made, file) : file.size();
        EXPECT_EQ(out.length, expected) << c.name << " (" << file.size() << " bytes)";
    }
}

TEST_F(MediaTest, ReshapedFixturesAreWhatTheyClaim) {
    TempFolder folder;
    const std::vector<u8> mov = MakeWithTool(folder.Path(), Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v mpeg4 -f mov a.mov"), "a.mov");
    ASSERT_GT(mov.size(), 64u);
    EXPECT_EQ(std::memcmp(mov.data() + 4, "ftyp", 4), 0);
    const std::vector<u8> cut = CutToMovieData(mov);
    ASSERT_GT(cut.size(), 64u);
    EXPECT_EQ(std::memcmp(cut.data() + 4, "mdat", 4), 0);
    const std::vector<u8> mp3 = MakeWithTool(folder.Path(), Ff("-f lavfi -i sine=r=44100 -t 1 b.mp3"), "b.mp3");
    ASSERT_GT(mp3.size(), 64u);
    EXPECT_EQ(mp3[3], 4) << "ffmpeg's default tag is version 2.4";
    const std::vector<u8> asf = MakeWithTool(folder.Path(), Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v wmv2 c.asf"), "c.asf");
    EXPECT_LT(WithoutAsfIndex(asf).size() + 24, asf.size()) << "ffmpeg writes an index object";
}

u32 FrameHeader(u32 version, u32 layerBits, u32 bitrateIndex, u32 rateIndex, u32 padding) {
    return 0xFFE00000u | version << 19 | layerBits << 17 | 1u << 16 | bitrateIndex << 12 | rateIndex << 10 | padding << 9;
}

TEST(MpegAudio, FrameLengthsFollowTheTablesOfEveryVersionAndLayer) {
    // Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5. Layer bits: 3 layer I, 2 layer II, 1 layer III.
    struct Case {
        u32 version, layer, bitrate, rate, padding, length;
    };
    const Case cases[] = {
        {3, 3, 12, 1, 0, 384},   // MPEG-1 I, 384 kbit/s, 48 kHz: 12 × 384000 / 48000 × 4
        {3, 3, 12, 1, 1, 388},   // ... padded by one 4-byte slot
        {3, 3, 14, 2, 0, 672},   // 448 kbit/s, 32 kHz
        {3, 3, 1, 0, 0, 32},     // 32 kbit/s, 44.1 kHz: 8 slots (8.7 cut)
        {2, 3, 14, 2, 0, 768},   // MPEG-2 I, 256 kbit/s, 16 kHz
        {0, 3, 1, 2, 1, 196},    // MPEG-2.5 I, 32 kbit/s, 8 kHz
        {3, 2, 14, 1, 0, 1152},  // MPEG-1 II, 384 kbit/s, 48 kHz
        {3, 2, 1, 0, 1, 105},    // 32 kbit/s, 44.1 kHz, padded
        {2, 2, 14, 0, 0, 1044},  // MPEG-2 II, 160 kbit/s, 22.05 kHz
        {0, 2, 1, 0, 0, 104},    // MPEG-2.5 II, 8 kbit/s, 11.025 kHz
        {3, 1, 9, 0, 0, 417},    // MPEG-1 III, 128 kbit/s, 44.1 kHz
        {3, 1, 9, 0, 1, 418},
        {3, 1, 14, 1, 0, 960},   // 320 kbit/s, 48 kHz
        {2, 1, 14, 1, 0, 480},   // MPEG-2 III, 160 kbit/s, 24 kHz: 72 × B / F
        {0, 1, 1, 2, 0, 72},     // MPEG-2.5 III, 8 kbit/s, 8 kHz
        {0, 1, 14, 1, 0, 960},   // 160 kbit/s, 12 kHz
        {1, 1, 9, 0, 0, 0},      // reserved version
        {3, 0, 9, 0, 0, 0},      // reserved layer
        {3, 1, 0, 0, 0, 0},      // free bitrate
        {3, 1, 15, 0, 0, 0},     // bad bitrate
        {3, 1, 9, 3, 0, 0},      // reserved sample rate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MpegAudioFrameLength(FrameHeader(c.version, c.layer, c.bitrate, c.rate, c.padding)), c.length)
            << c.version << " " << c.layer << " " << c.bitrate << " " << c.rate << " " << c.padding;
    }
    EXPECT_EQ(MpegAudioFrameLength(FrameHeader(3, 1, 9, 0, 0) & 0xFFDFFFFFu), 0u) << "the 11 sync bits are needed";
}

std::vector<u8> LayerOneFile(u32 frames) {
    std::vector<u8> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < frames; ++i) {
        const u32 padding = i % 3 == 1 ? 1 : 0;
        const u32 header = FrameHeader(3, 3, 12, 1, padding);
        std::vector<u8> frame(MpegAudioFrameLength(header), 0x55);
        frame[0] = static_cast<u8>(header >> 24);
        frame[1] = static_cast<u8>(header >> 16);
        frame[2] = static_cast<u8>(header >> 8);
        frame[3] = static_cast<u8>(header);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

TEST(MpegAudio, WalkFollowsFramesResyncsByOneByteAndTakesTheTrailingTag) {
    // Layer I frames that no Debian tool writes.
    std::vector<u8> file = LayerOneFile(10);
    EXPECT_EQ(Identify(file).length, file.size());
    // One stray byte between two frames is stepped over; two end the frames.
    std::vector<u8> stray = file;
    stray.insert(stray.begin() + 10 + 384, 0x00);
    EXPECT_EQ(Identify(stray).length, stray.size());
    std::vector<u8> gap = file;
    gap.insert(gap.begin() + 10 + 384, 2, 0x00);
    EXPECT_EQ(Identify(gap).length, 10u + 384);
    // A version 1 tag ("TAG", 128 bytes) right after the frames or one or two bytes on is part of
    // the file; three bytes on it is not.
    for (u32 shift = 0; shift < 4; ++shift) {
        std::vector<u8> tagged = file;
        tagged.insert(tagged.end(), shift, 0x00);
        std::vector<u8> tag(128, ' ');
        std::memcpy(tag.data(), "TAG", 3);
        tagged.insert(tagged.end(), tag.begin(), tag.end());
        EXPECT_EQ(Identify(tagged).length, shift < 3 ? tagged.size() : file.size()) << shift;
    }
    // Zero padding after the tag, up to 512 bytes, is skipped.
    std::vector<u8> padded = file;
    padded.insert(padded.begin() + 10, 512, 0x00);
    EXPECT_EQ(Identify(padded).length, padded.size());
    padded.insert(padded.begin() + 10, 1, 0x00);
    EXPECT_EQ(Identify(padded).length, 10u + 512) << "the 513th zero is where the frames should be";
}

TEST(MpegAudio, TagVersionsAndSizeField) {
    const std::vector<u8> file = LayerOneFile(4);
    for (u8 version : {2, 3, 4}) {
        std::vector<u8> v = file;
        v[3] = version;
        EXPECT_EQ(Identify(v).length, v.size()) << int{version};
    }
    for (u8 version : {1, 5}) {
        std::vector<u8> v = file;
        v[3] = version;
        EXPECT_EQ(Identify(v).length, 0u) << int{version};
    }
    std::vector<u8> revision = file;
    revision[4] = 1;
    EXPECT_EQ(Identify(revision).length, 0u);
    std::vector<u8> badSize = file;
    badSize[8] = 0x80;  // a size byte with its top bit set is no syncsafe size
    EXPECT_EQ(Identify(badSize).length, 0u);
    // The footer flag counts 10 more bytes only for version 2.4.
    std::vector<u8> footer = file;
    footer[3] = 4;
    footer[5] = 0x10;
    footer.insert(footer.begin() + 10, {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0});
    EXPECT_EQ(Identify(footer).length, footer.size());
    std::vector<u8> notFooter = file;
    notFooter[5] = 0x10;  // version 2.3: the flag means something else
    EXPECT_EQ(Identify(notFooter).length, notFooter.size());
}

TEST(MpegAudio, FileFillingTheDeviceToItsLastByteKeepsItsLength) {
    // Zeros inside the tag (counted by its size field) bring the file to a sector boundary, and
    // the device ends with it: the read after the last frame fails there.
    const std::vector<u8> frames = LayerOneFile(4);
    const u32 tagSize = static_cast<u32>(kSectorSize * 4 - frames.size());
    std::vector<u8> file = frames;
    file.insert(file.begin() + 10, tagSize, 0);
    file[6] = static_cast<u8>((tagSize >> 21) & 0x7F);
    file[7] = static_cast<u8>((tagSize >> 14) & 0x7F);
    file[8] = static_cast<u8>((tagSize >> 7) & 0x7F);
    file[9] = static_cast<u8>(tagSize & 0x7F);
    ASSERT_EQ(file.size(), 4 * kSectorSize);
    EXPECT_EQ(Identify(file, 0).length, file.size());
    EXPECT_EQ(Identify(file, 3).length, file.size());
}

TEST(RiffForms, TheFormAndFirstChunkGiveTheKind) {
    struct Case {
        const char* form;
        const char* chunk;
        const char* text;
        u32 type;
    };
    const Case cases[] = {
        {"WAVE", "fmt ", nullptr, 63},
        {"WAVE", "LIST", nullptr, 55},  // a wave form whose first chunk is not "fmt "
        {"wave", "FMT ", nullptr, 63},
        {"AVI ", "LIST", nullptr, 8},
        {"avi ", "list", nullptr, 8},
        {"AVI ", "JUNK", nullptr, 55},
        {"ACON", "LIST", nullptr, 4},
        {"ACON", "anih", nullptr, 4},
        {"ACON", "rate", nullptr, 55},
        {"CMX1", "cont", "{Corel Binary Meta File}", 14},
        {"CMX1", "cont", "{corel binary meta file}", 55},  // the text is exact
        {"cmx1", "cont", "{Corel Binary Meta File}", 55},  // and so is its form
        {"CARC", "vrsn", nullptr, 13},
        {"CSL2", "VRSN", nullptr, 17},
        {"CDR7", "vrsn", nullptr, 11},
        {"cdr8", "vrsn", nullptr, 11},
        {"CDR9", "vrsn", nullptr, 11},
        {"CDRA", "vrsn", nullptr, 11},
        {"CDRB", "vrsn", nullptr, 11},
        {"cdrc", "vrsn", nullptr, 11},
        {"CDR6", "vrsn", nullptr, 55},
        {"CDR9", "LIST", nullptr, 55},
        {"WEBP", "VP8 ", nullptr, 55},
    };
    u32 seed = 1;
    for (const Case& c : cases) {
        const std::vector<u8> file = HandBuiltRiff(c.form, c.chunk, 3000 + seed * 7, seed, c.text);
        ++seed;
        const Identified out = Identify(file);
        EXPECT_TRUE(out.accepted) << c.form << " " << c.chunk;
        EXPECT_EQ(out.analyser, 55u) << c.form << " " << c.chunk;
        EXPECT_EQ(out.type, c.type) << c.form << " " << c.chunk;
        EXPECT_EQ(out.length, file.size()) << c.form << " " << c.chunk;
    }
    std::vector<u8> lower = HandBuiltRiff("WAVE", "fmt ", 600, 3);
    std::memcpy(lower.data(), "riff", 4);
    EXPECT_FALSE(Identify(lower).accepted) << "the RIFF mark itself is exact";
}

TEST(HeaderSizes, SumsOfThirtyTwoBitFieldsDoNotWrap) {
    std::vector<u8> riff = HandBuiltRiff("AVI ", "LIST", 600, 4);
    StoreLE32(riff.data() + 4, 0xFFFFFFFF);
    EXPECT_EQ(Identify(riff).length, 0x100000007ULL);

    std::vector<u8> au(600, 0);
    std::memcpy(au.data(), ".snd", 4);
    const auto putBE = [&](size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) au[at + i] = static_cast<u8>(v >> (24 - 8 * i));
    };
    putBE(4, 0xFFFFFFF0);
    putBE(8, 0xFFFFFFFE);
    EXPECT_EQ(Identify(au).length, 0xFFFFFFF0ULL + 0xFFFFFFFEULL);
    putBE(8, 0xFFFFFFFF);  // an unknown data size
    EXPECT_FALSE(Identify(au).accepted);
    putBE(8, 100);
    putBE(4, 23);  // the data cannot begin inside the 24-byte header
    EXPECT_FALSE(Identify(au).accepted);
    putBE(4, 24);
    EXPECT_EQ(Identify(au).length, 124u);
}

// An ASF file by hand: a header object of `headerSize` bytes, a data object, and an index.
std::vector<u8> HandBuiltAsf(u64 headerSize, u64 dataSize, bool index) {
    static const u8 kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const u8 kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const u8 kIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    const u64 dataBytes = dataSize < (1u << 20) ? dataSize : 4096;  // larger sizes are only claimed
    std::vector<u8> file = RandomBytes(headerSize + dataBytes + (index ? 64 : 0), 7);
    std::memcpy(file.data(), kHeader, 16);
    StoreLE64(file.data() + 16, headerSize);
    std::memcpy(file.data() + headerSize, kData, 16);
    StoreLE64(file.data() + headerSize + 16, dataSize);
    if (index) {
        std::memcpy(file.data() + headerSize + dataBytes, kIndex, 16);
        StoreLE64(file.data() + headerSize + dataBytes + 16, 64);
    }
    return file;
}

TEST(AsfObjects, HeaderDataAndIndexAcrossSectorBoundaries) {
    // The data object's 24-byte header at every place near a sector's end: from 489 on it runs
    // into the next sector, and its size must still be read whole.
    for (u64 headerSize : {100u, 488u, 489u, 490u, 495u, 496u, 505u, 511u, 512u}) {
        const std::vector<u8> file = HandBuiltAsf(headerSize, 1000, true);
        EXPECT_EQ(Identify(file).length, file.size()) << headerSize;
        const std::vector<u8> noIndex = HandBuiltAsf(headerSize, 1000, false);
        EXPECT_EQ(Identify(noIndex).length, noIndex.size()) << headerSize;
        // A file without index that fills the device to its end still ends after its data.
        EXPECT_EQ(Identify(noIndex, 0).length, noIndex.size()) << headerSize;
    }
    // A size whose every byte counts, read across the boundary: the walk then passes the maximum
    // carved size and stops with the position reached.
    for (u64 headerSize = 489; headerSize < 512; ++headerSize) {
        const u64 dataSize = 0x0000010203040506ULL;
        EXPECT_EQ(Identify(HandBuiltAsf(headerSize, dataSize, false)).length, headerSize + dataSize) << headerSize;
    }
    // Without a data object there is no length.
    std::vector<u8> noData = HandBuiltAsf(300, 1000, true);
    noData[300] ^= 0xFF;
    EXPECT_EQ(Identify(noData).length, 0u);
    // A 64-bit size that would wrap the position gives no length, not a small one.
    const std::vector<u8> wrapping = HandBuiltAsf(300, 0xFFFFFFFFFFFFFF00ULL, false);
    EXPECT_EQ(Identify(wrapping).length, 0u);
    // A size beyond the maximum carved size stops the walk there, with the length reached.
    const std::vector<u8> huge = HandBuiltAsf(300, 0x100000000ULL, true);
    EXPECT_EQ(Identify(huge).length, 300u + 0x100000000ULL);
}

std::vector<u8> Atom(const char* type, u32 size, u32 seed) {
    std::vector<u8> atom = RandomBytes(size, seed);
    atom[0] = static_cast<u8>(size >> 24);
    atom[1] = static_cast<u8>(size >> 16);
    atom[2] = static_cast<u8>(size >> 8);
    atom[3] = static_cast<u8>(size);
    std::memcpy(atom.data() + 4, type, 4);
    return atom;
}

TEST(Atoms, WalksTakeTheirAtomTypesAndStopWhereTheRulesSay) {
    std::vector<u8> ftyp = Atom("ftyp", 24, 1);
    std::memcpy(ftyp.data() + 8, "isom", 4);
    // ISO media: at most 500 atoms after the file-type atom.
    std::vector<u8> many = ftyp;
    for (int i = 0; i < 600; ++i) {
        const std::vector<u8> a = Atom(i % 2 ? "FREE" : "mdat", 8, 2);
        many.insert(many.end(), a.begin(), a.end());
    }
    EXPECT_EQ(Identify(many).length, 24u + 500 * 8);
    // An unknown atom ends the file; so does a size of 0.
    std::vector<u8> mixed = ftyp;
    for (const char* type : {"moov", "moof", "mfra", "skip", "mdat"}) {
        const std::vector<u8> a = Atom(type, 100, 3);
        mixed.insert(mixed.end(), a.begin(), a.end());
    }
    EXPECT_EQ(Identify(mixed).length, 24u + 300);
    // A movie that begins with its data: free, mdat, moov, pnot and wide atoms, exact case.
    std::vector<u8> movie;
    for (const char* type : {"mdat", "wide", "pnot", "free", "moov", "MOOV"}) {
        const std::vector<u8> a = Atom(type, 200, 4);
        movie.insert(movie.end(), a.begin(), a.end());
    }
    const Identified mov = Identify(movie);
    EXPECT_EQ(mov.type, 40u);
    EXPECT_EQ(mov.length, 1000u);
    // An atom of fewer than 8 bytes ends the movie; a movie filling the device ends there.
    std::vector<u8> tiny = movie;
    tiny.resize(600);
    tiny[400 + 3] = 7;
    EXPECT_EQ(Identify(tiny).length, 400u);
    std::vector<u8> full = Atom("moov", 1024, 5);
    EXPECT_EQ(Identify(full, 0).length, 1024u);
}

TEST(Midi, HeaderChecksAndTrackWalk) {
    std::vector<u8> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (const char* type : {"MTrk", "mtrk"}) {
        std::vector<u8> chunk = RandomBytes(58, 6);
        std::memcpy(chunk.data(), type, 4);
        StoreLE32(chunk.data() + 4, 0);
        chunk[7] = 50;  // big-endian length 50
        midi.insert(midi.end(), chunk.begin(), chunk.end());
    }
    std::vector<u8> file = midi;
    const std::vector<u8> other = Atom("XXXX", 100, 7);
    file.insert(file.end(), other.begin(), other.end());
    const Identified out = Identify(file);
    EXPECT_EQ(out.type, 36u);
    EXPECT_EQ(out.length, midi.size());
    std::vector<u8> format3 = file;
    format3[9] = 3;
    EXPECT_FALSE(Identify(format3).accepted);
    std::vector<u8> noTracks = file;
    noTracks[11] = 0;
    EXPECT_FALSE(Identify(noTracks).accepted);
}

// A walk over a file longer than the ring of recent steps must notice that it ran past the ring,
// so that the scan leaves the length to the tree rather than keep one cut at the ring's end.
TEST(RingOverrun, WalksOfFilesLongerThanTheRingNoteTheOverrun) {
    std::vector<u8> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    std::vector<u8> track = RandomBytes(40008, 8);
    std::memcpy(track.data(), "MTrk", 4);
    track[4] = 0;
    track[5] = 0;
    track[6] = 40000 >> 8;
    track[7] = 40000 & 0xFF;
    midi.insert(midi.end(), track.begin(), track.end());
    midi.insert(midi.end(), track.begin(), track.end());
    std::vector<u8> movie = Atom("mdat", 40000, 9);
    const std::vector<u8> moov = Atom("moov", 300, 10);
    movie.insert(movie.end(), moov.begin(), moov.end());
    std::vector<u8> mp4 = Atom("ftyp", 24, 11);
    std::memcpy(mp4.data() + 8, "mp42", 4);
    mp4.insert(mp4.end(), movie.begin(), movie.end());
    struct Case {
        const char* name;
        std::vector<u8> file;
    };
    const Case cases[] = {
        {"MP3", LayerOneFile(100)},
        {"MOV", movie},
        {"MP4", mp4},
        {"MID", midi},
        {"ASF", HandBuiltAsf(700, 40000, true)},
    };
    RawFileAnalyserList list;
    CreateAllRawFileAnalysers(list);
    for (const Case& c : cases) {
        ASSERT_GT(c.file.size(), 36000u) << c.name;
        std::vector<u8> disk = c.file;
        disk.resize(disk.size() / kSectorSize * kSectorSize + 4 * kSectorSize, 0);
        // The ring: 4 chunks of 8 sectors, holding the file's first 16 KB.
        CBufferStorageDevice ring;
        ring.Init(0, 8, 4);
        for (u64 s = 0; s < 32; s += 8) ring.AppendChunk(disk.data() + s * kSectorSize);
        MemoryDevice device(disk);
        bool measured = false;
        for (IRawFileAnalyser* analyser : list.Items()) {
            CRawFileInfo record;
            if (!analyser->CheckHeader(disk.data(), &record)) continue;
            CRawFileInfo fromRing = record;
            RingOverrunWatch watch(&ring);
            analyser->ComputeLength(&fromRing, &ring);
            EXPECT_TRUE(watch.Overran()) << c.name;
            analyser->ComputeLength(&record, &device);
            EXPECT_EQ(record.m_u64Length, c.file.size()) << c.name;
            measured = true;
            break;
        }
        EXPECT_TRUE(measured) << c.name;
    }
}

// A scan of an image holding every kind of this family, with all of their types selected: each
// file comes back whole from the carved-file tree, and a 12 MB video that runs past the ring of
// recent steps is left pending by the scan and measured by the tree.
TEST_F(MediaTest, ScanAndTreeCarveEveryKindWholeIncludingVideosLongerThanTheRing) {
    TempFolder folder;
    const std::string dir = folder.Path();
    struct Laid {
        std::vector<u8> bytes;
        const char* path;
        bool pending;  // longer than the ring holds, its length unknown after the scan
    };
    std::vector<Laid> files;
    const auto add = [&](std::vector<u8> bytes, const char* path, bool pending = false) {
        ASSERT_GT(bytes.size(), 64u) << path;
        files.push_back({std::move(bytes), path, pending});
    };
    add(MakeWithTool(dir, Ff("-f lavfi -i color=s=640x480:r=25,noise=alls=100:allf=t -frames:v 28 -c:v mpeg4 -q:v 1 big.mp4"), "big.mp4"),
        "MP4 Multimedia file/FILE001.MP4", true);
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=176x144:r=10 -t 1 -c:v h263 a.3gp"), "a.3gp"), "3GP Multimedia file/FILE001.3GP");
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v wmv2 a.asf"), "a.asf"), "Audio Streaming Format file/FILE001.ASF");
    add(MakeWithTool(dir, "sox -n -r 8000 a.au synth 0.5 sine 440", "a.au"), "AU file/FILE001.AU");
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=320x240:r=25 -frames:v 55 -c:v rawvideo -pix_fmt bgr24 big.avi"), "big.avi"),
        "Audio Video Interleave file/FILE001.AVI");
    add(CutToMovieData(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 2 -c:v mpeg4 -f mov a.mov"), "a.mov")),
        "MOV Multimedia file/FILE001.MOV");
    add(MakeWithTool(dir, Ff("-f lavfi -i sine=r=44100 -t 1 b.mp3"), "b.mp3"), "MP3 Music file/FILE001.MP3");
    add(MakeWithTool(dir, "printf 'X:1\\nT:t\\nM:4/4\\nL:1/8\\nK:G\\nGABc dedB|\\n' > t.abc && abc2midi t.abc -o t.mid", "t.mid"),
        "Musical Instrument Digital Interface file/FILE001.MID");
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 a.swf"), "a.swf"), "ShockWave Flash file/FILE001.SWF");
    add(MakeWithTool(dir, "sox -n -r 8000 a.wav synth 0.3 sine 440", "a.wav"), "WAVE Multimedia file/FILE001.WAV");
    add(HandBuiltRiff("ACON", "anih", 4000, 11), "ANI file/FILE001.ANI");
    add(HandBuiltRiff("CDR9", "vrsn", 30000, 12), "COREL Darw file/FILE001.CDR");
    add(HandBuiltRiff("CARC", "vrsn", 5000, 13), "Corel Draw Corel RAVE Image file/FILE001.CLK");
    add(HandBuiltRiff("CMX1", "cont", 6000, 14, "{Corel Binary Meta File}"), "Corel Draw Vector Image file/FILE001.CMX");
    add(HandBuiltRiff("CSL2", "vrsn", 7000, 15), "CSL file/FILE001.CSL");
    add(HandBuiltRiff("WEBP", "VP8 ", 8000, 16), "RIFF Multimedia file/FILE001.RIFF");
    add(MakeWithTool(dir, Ff("-f lavfi -i sine=r=16000 -t 1 -id3v2_version 3 -write_id3v1 1 c.mp3"), "c.mp3"), "MP3 Music file/FILE002.MP3");
    if (HasFatalFailure()) return;
    ASSERT_GT(files[0].bytes.size(), 21000u * kSectorSize) << "the big video must outgrow the ring";
    ASSERT_GT(files[4].bytes.size(), 21000u * kSectorSize);

    ImageBuilder image(21);
    image.RandomSectors(5);
    std::vector<u64> sectors;
    for (const Laid& laid : files) {
        sectors.push_back(image.Place(laid.bytes));
        image.ZeroSectors(4);  // the ends of MP3 and the atom walks hang on what follows
        image.RandomSectors(6);
        image.ZeroSectors(2);
    }
    WriteWholeFile(folder.File("disk.img"), image.Bytes());
    GetScanOptions().m_raw.m_vecRawTypeIds = {2, 4, 6, 7, 8, 11, 13, 14, 17, 36, 40, 41, 42, 55, 58, 63};

    CImageFileDevice device(folder.File("disk.img").c_str());
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    ASSERT_EQ(scan.Run(nullptr), 1);
    EXPECT_EQ(container.GetCount(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const CRawFileInfo* record = container.FindByStartSector(sectors[i]);
        ASSERT_NE(record, nullptr) << files[i].path;
        if (files[i].pending) {
            EXPECT_EQ(record->m_u64Length, 0u) << files[i].path << " must be left to the tree";
        }
    }

    CRawFileTreeBuilder builder;
    CFileSystemNode* root = builder.Run(nullptr, nullptr, container.GetIterator(), &device, true);
    ASSERT_NE(root, nullptr);
    const auto carved = CollectFiles(root);
    EXPECT_EQ(carved.size(), files.size());
    for (const Laid& laid : files) {
        const auto it = carved.find(laid.path);
        ASSERT_NE(it, carved.end()) << laid.path;
        const std::vector<u8> bytes = ReadNodeBytes(it->second, &device);
        EXPECT_EQ(bytes.size(), laid.bytes.size()) << laid.path;
        EXPECT_TRUE(bytes == laid.bytes) << laid.path;
    }
    FreeFileTree(root);
}

}  // namespace
