// The driver's "carve" road on a corpus of audio and video files laid between random and blank
// gaps, with the default carving types: every file of a default type comes back byte for byte in
// its type folder, including a 12 MB video longer than the ring of recent steps and a file that
// ends at the device's last byte, and the files of other types are not shown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/carving/CarvingTestSupport.h"
#include "tests/carving/MediaFiles.h"
#include "tests/support/DriverRun.h"

namespace {

std::string Ff(const std::string& rest) { return std::string(kFfmpeg) + rest; }

TEST(CarveRoadMedia, EveryDefaultAudioAndVideoFileComesBackAndNothingElse) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    TempFolder folder;
    const std::string dir = folder.Path();
    struct Laid {
        std::vector<u8> bytes;
        std::string path;  // below the output folder; empty for a file that must not be shown
        bool zeroGap;      // its end depends on the bytes after it
    };
    std::vector<Laid> corpus;
    const auto add = [&](std::vector<u8> bytes, const std::string& path, bool zeroGap = false) {
        ASSERT_GT(bytes.size(), 64u) << path;
        corpus.push_back({std::move(bytes), path, zeroGap});
    };
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=320x240:r=25 -frames:v 55 -c:v rawvideo -pix_fmt bgr24 big.avi"), "big.avi"),
        "Audio Video Interleave file/FILE001.AVI");
    add(MakeWithTool(dir, "sox -n -r 8000 a.wav synth 0.4 sine 440", "a.wav"), "WAVE Multimedia file/FILE001.WAV");
    add(MakeWithTool(dir, Ff("-f lavfi -i sine=r=44100 -t 1 -id3v2_version 3 -write_id3v1 1 -metadata title=T a.mp3"), "a.mp3"),
        "MP3 Music file/FILE001.MP3", true);
    // Not default types: an MP4 as long as the AVI, a 3GP, an ASF, an AU, a cursor and a WebP.
    add(MakeWithTool(dir, Ff("-f lavfi -i color=s=640x480:r=25,noise=alls=100:allf=t -frames:v 28 -c:v mpeg4 -q:v 1 big.mp4"), "big.mp4"), "",
        true);
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=176x144:r=10 -t 1 -c:v h263 a.3gp"), "a.3gp"), "", true);
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v wmv2 a.asf"), "a.asf"), "");
    add(MakeWithTool(dir, "sox -n -r 8000 a.au synth 0.3 sine 440", "a.au"), "");
    add(HandBuiltRiff("ACON", "anih", 3000, 31), "");
    add(HandBuiltRiff("WEBP", "VP8 ", 5000, 32), "");
    // A movie that begins with its file-type atom is not recognised.
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 -c:v mpeg4 -f mov b.mov"), "b.mov"), "", true);
    add(CutToMovieData(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 2 -c:v mpeg4 -f mov a.mov"), "a.mov")),
        "MOV Multimedia file/FILE001.MOV", true);
    add(MakeWithTool(dir, "printf 'X:1\\nT:t\\nM:3/4\\nL:1/4\\nK:D\\nDEF|GAB|\\n' > t.abc && abc2midi t.abc -o t.mid", "t.mid"),
        "Musical Instrument Digital Interface file/FILE001.MID", true);
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -t 1 a.swf"), "a.swf"), "ShockWave Flash file/FILE001.SWF");
    add(HandBuiltRiff("CDR9", "vrsn", 40000, 33), "COREL Darw file/FILE001.CDR");
    add(MakeWithTool(dir, Ff("-f lavfi -i testsrc=s=64x48:r=10 -f lavfi -i sine=r=8000 -t 1 -c:v mpeg4 -c:a pcm_s16le b.avi"), "b.avi"),
        "Audio Video Interleave file/FILE002.AVI");
    add(MakeWithTool(dir, Ff("-f lavfi -i sine=r=22050 -t 1 -c:a pcm_u8 b.wav"), "b.wav"), "WAVE Multimedia file/FILE002.WAV");
    // Last, ending at the device's last byte: ffmpeg's default (ID3 2.4) MP3, its tag padded.
    add(PadTagToSectorEnd(MakeWithTool(dir, Ff("-f lavfi -i sine=r=32000 -t 1 b.mp3"), "b.mp3")), "MP3 Music file/FILE002.MP3");
    if (HasFatalFailure()) return;
    ASSERT_GT(corpus[0].bytes.size(), 21000u * kSectorSize) << "the AVI must outgrow the ring";
    ASSERT_GT(corpus[3].bytes.size(), 21000u * kSectorSize) << "the MP4 must outgrow the ring";
    ASSERT_EQ(corpus.back().bytes.size() % kSectorSize, 0u);
    ASSERT_EQ(corpus.back().bytes[3], 4) << "ffmpeg's default tag is version 2.4";

    ImageBuilder image(41);
    image.RandomSectors(9);
    std::map<std::string, const std::vector<u8>*> expected;
    u64 bytes = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const Laid& laid = corpus[i];
        image.Place(laid.bytes);
        if (!laid.path.empty()) {
            expected[laid.path] = &laid.bytes;
            bytes += laid.bytes.size();
        }
        if (i + 1 == corpus.size()) break;
        if (laid.zeroGap) image.ZeroSectors(3);
        image.RandomSectors(5 + i % 4);
        image.ZeroSectors(1 + i % 3);
    }
    WriteWholeFile(folder.File("disk.img"), image.Bytes());

    int rc = -1;
    const std::string out = RunDriver("'" + driver + "' carve '" + folder.File("disk.img") + "' '" + folder.File("out") + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    const std::regex line("files " + std::to_string(expected.size()) + " bytes " + std::to_string(bytes) +
                          " scan_ms [0-9]+ tree_ms [0-9]+ recover_ms [0-9]+");
    EXPECT_TRUE(std::regex_match(LastLineOf(out), line)) << out;

    std::map<std::string, std::vector<u8>> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.File("out"))) {
        if (!entry.is_regular_file()) continue;
        written[std::filesystem::relative(entry.path(), folder.File("out")).string()] = ReadWholeFile(entry.path().string());
    }
    for (const auto& [path, file] : expected) {
        const auto it = written.find(path);
        ASSERT_NE(it, written.end()) << path;
        EXPECT_EQ(it->second.size(), file->size()) << path;
        EXPECT_TRUE(it->second == *file) << path;
    }
    for (const auto& [path, file] : written) EXPECT_EQ(expected.count(path), 1u) << "shown but not expected: " << path;
}

}  // namespace
