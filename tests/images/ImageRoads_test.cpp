// End to end: a FAT32 card made by mkfs.vfat and mtools, with photos made by ImageMagick and some
// of them deleted, imaged with every codec over several slices. Every sector reads back equal,
// and the driver's roads read the index file as they read the raw image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "storage/BlockCodec.h"
#include "storage/CompressController.h"
#include "storage/ImageFileDeviceWithDecompress.h"
#include "storage/MemoryDevice.h"
#include "tests/images/ImageTestData.h"
#include "tests/support/DriverRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The name is more than a label: it is also the word that selects the codec on the driver's
// command line.
struct Codec {
    u32 method;
    const char* name;
};
const Codec kCodecs[] = {
    {COMPRESSION_NONE, "none"}, {COMPRESSION_ZLIB, "zlib"}, {COMPRESSION_BZIP2, "bzip2"}, {COMPRESSION_LZMA, "lzma"}};

// Nothing inside is escaped, so the text must not contain a single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The part of a "deleted" totals line that does not depend on time.
std::string Counts(const std::string& line) {
    // "files 2 bytes 300000 tree_ms 4 recover_ms 9" becomes "files 2 bytes 300000". A line of
    // another shape comes back whole behind a question mark, so the failure message shows what the
    // driver printed.
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(R"((files \d+ bytes \d+) tree_ms \d+ recover_ms \d+)"))) return "?" + line;
    return m[1];
}

// The card is costly to build, so it is made once and shared. The tests only read it and keep
// their images in folders of their own.
class ImageRoads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        s_dir = std::make_unique<ScratchFolder>("sv_image_roads_");
        s_card = s_dir->File("card.img");
        const std::string dcim = s_card + "@@0";
        // 64 MiB gives 131072 sectors. The steps are chained, so the first tool that is missing or
        // fails stops the rest and leaves ok false.
        bool ok = RunProgram({"truncate", "-s", "64M", s_card}) &&
                  RunProgram({"mkfs.vfat", "-F", "32", "-n", "CARD", "-i", "1234ABCD", s_card}) &&
                  RunProgram({"mmd", "-i", s_card, "::/DCIM"});
        // The seeds 10 to 14 give five different pictures that stay the same from run to run.
        for (int i = 0; ok && i < 5; ++i) {
            const std::string photo = s_dir->File("p" + std::to_string(i) + ".jpg");
            ok = RunProgram({"convert", "-seed", std::to_string(10 + i), "-size", "640x480", "plasma:", "-quality", "85",
                             photo}) &&
                 RunProgram({"mcopy", "-i", s_card, photo, "::/DCIM/P" + std::to_string(i) + ".JPG"});
        }
        // Deleting on FAT marks the directory entry and frees the clusters but leaves the photo's
        // data in place. P1 and P3 are therefore the two files that the deleted road has to find.
        ok = ok && RunProgram({"mdel", "-i", s_card, "::/DCIM/P1.JPG"}) &&
             RunProgram({"mdel", "-i", s_card, "::/DCIM/P3.JPG"});
        s_made = ok;
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override {
        if (!s_made) GTEST_SKIP() << "mkfs.vfat, mtools or ImageMagick are missing";
    }

    static std::unique_ptr<ScratchFolder> s_dir;
    static std::string s_card;
    static bool s_made;
};

std::unique_ptr<ScratchFolder> ImageRoads::s_dir;
std::string ImageRoads::s_card;
bool ImageRoads::s_made = false;

// Takes the raw card as the reference, then for each codec compares the image with it sector by
// sector and, where the driver was built, by what the deleted road recovers.
TEST_F(ImageRoads, EveryCodecOverSeveralSlicesReadsBackEveryByteAndTheDeletedRoadAgrees) {
    MemoryDevice card(ReadWholeFile(s_card));
    ASSERT_EQ(card.GetSectorCount(), 131072u);
    const std::string driver = DriverPath();
    // Without the driver only the road comparison is dropped; the sector comparison still runs.
    const bool haveDriver = !driver.empty() && ::access(driver.c_str(), X_OK) == 0;
    std::string rawCounts;
    if (haveDriver) {
        ScratchFolder out;
        int rc = -1;
        rawCounts = Counts(LastLineOf(RunDriver(Quote(driver) + " deleted " + Quote(s_card) + " " + Quote(out.File("o")), &rc)));
        EXPECT_EQ(rc, 0);
        // This is a starts-with test, and the space after the 2 keeps a count such as 20 from
        // passing.
        EXPECT_EQ(rawCounts.rfind("files 2 ", 0), 0u) << rawCounts;
    }
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        ScratchFolder dir;
        // First the whole card in one slice, to learn its stored size; then slices of about a
        // quarter of it, so that every codec makes several.
        u64 stored = 0;
        {
            CCompressController probe;
            probe.SetSource(&card, "card", 0, card.GetSectorCount(), 255);
            probe.SetImagePath(dir.File("probe.vmk").c_str());
            probe.SetCompressionMethod(codec.method);
            probe.SetCompressionLevel(5);
            // The limit is far above the card's 131072 sectors, so the slice size cannot split
            // this first image.
            probe.SetSliceSize(8388600);
            ASSERT_EQ(probe.WriteImage(nullptr), 1);
            stored = probe.GetStoredBytes();
        }
        // An uncompressed card stores 67108864 bytes, which gives slices of 32768 sectors. The
        // floor of 300 keeps room for one raw block of 256 sectors however well the card
        // compresses.
        const u32 slice = static_cast<u32>(std::max<u64>(300, stored / 4 / 512));
        const std::string index = dir.File("card.vmk");
        CCompressController writer;
        writer.SetSource(&card, "card", 0, card.GetSectorCount(), 255);
        writer.SetImagePath(index.c_str());
        writer.SetCompressionMethod(codec.method);
        writer.SetCompressionLevel(5);
        writer.SetSliceSize(slice);
        ASSERT_EQ(writer.WriteImage(nullptr), 1);
        EXPECT_GE(writer.GetSliceCount(), 3u);
        // Cutting into slices must not change what is stored for the blocks, so both runs add up
        // to the same size.
        EXPECT_EQ(writer.GetStoredBytes(), stored);

        CImageFileDeviceWithDecompress image(index.c_str());
        ASSERT_TRUE(image.CheckSliceFiles());
        ASSERT_EQ(image.GetSectorCount(), card.GetSectorCount());
        std::vector<u8> buffer(1000 * kSectorSize);
        // Reads of 1000 sectors do not line up with the 256-sector blocks, so they cross block and
        // slice borders. The last one covers the remaining 72 sectors.
        for (u64 s = 0; s < card.GetSectorCount(); s += 1000) {
            const u64 n = std::min<u64>(1000, card.GetSectorCount() - s);
            ASSERT_TRUE(image.ReadSectors(buffer.data(), s, n));
            ASSERT_EQ(std::memcmp(buffer.data(), card.Sector(s), n * kSectorSize), 0) << "at sector " << s;
        }

        if (haveDriver) {
            ScratchFolder out;
            int rc = -1;
            const std::string line =
                LastLineOf(RunDriver(Quote(driver) + " deleted " + Quote(index) + " " + Quote(out.File("o")), &rc));
            EXPECT_EQ(rc, 0);
            // Equal counts mean that the driver found the same number of files and bytes through
            // the compressed image as on the raw card.
            EXPECT_EQ(Counts(line), rawCounts);
        }
    }
}

// Everything here goes through the driver, so without it the whole test is skipped. The images
// made in the loop stay in one folder because the later steps use the lzma, bzip2 and none ones
// again.
TEST_F(ImageRoads, TheImageRoadAndTheRoadsThatReadIndexFiles) {
    const std::string driver = DriverPath();
    if (driver.empty() || ::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    ScratchFolder dir;
    // Captures the sector, byte and slice counts and leaves the writing time out, as it changes
    // with each run.
    const std::regex totals(R"(sectors (\d+) bytes (\d+) slices (\d+) write_ms \d+)");
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const std::string index = dir.File(std::string(codec.name) + ".vmk");
        int rc = -1;
        const std::string line = LastLineOf(
            RunDriver(Quote(driver) + " image " + Quote(s_card) + " " + Quote(index) + " " + codec.name, &rc));
        EXPECT_EQ(rc, 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, totals)) << line;
        EXPECT_EQ(m[1], "131072");
        EXPECT_EQ(m[3], "1");
        // Without compression the stored size is exactly the card's. The codecs must get below a
        // quarter of it, which the mostly empty card makes easy.
        if (codec.method == COMPRESSION_NONE) {
            EXPECT_EQ(m[2], std::to_string(64u << 20));
        } else {
            EXPECT_LT(std::stoull(m[2]), 16ull << 20);
        }
        // The volumes road sees the same volume through the index.
        const std::string rawVolumes = RunDriver(Quote(driver) + " volumes " + Quote(s_card), &rc);
        EXPECT_EQ(RunDriver(Quote(driver) + " volumes " + Quote(index), &rc), rawVolumes);
        EXPECT_EQ(rc, 0);
    }
    // An index as the source of another image.
    int rc = -1;
    // The card is exactly 512 blocks long, so the first image has no padding and the second one
    // reports the same 131072 sectors.
    const std::string line = LastLineOf(RunDriver(
        Quote(driver) + " image " + Quote(dir.File("lzma.vmk")) + " " + Quote(dir.File("again.vmk")) + " zlib", &rc));
    EXPECT_EQ(rc, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, totals)) << line;
    EXPECT_EQ(m[1], "131072");
    // The other roads that take an image take the index too, and agree on their counts.
    struct RoadCase {
        const char* road;
        bool outDir;
    };
    // The flag says whether a road takes an output folder; lost is run without one.
    for (const RoadCase& c : {RoadCase{"lost", false}, RoadCase{"carve", true}, RoadCase{"complete", true},
                              RoadCase{"lostrecover", true}, RoadCase{"ext2", true}}) {
        SCOPED_TRACE(c.road);
        // Each run writes to its own folder, so the second cannot meet files left by the first.
        ScratchFolder outRaw, outIndex;
        const std::string rawLine =
            LastLineOf(RunDriver(Quote(driver) + " " + c.road + " " + Quote(s_card) +
                                     (c.outDir ? " " + Quote(outRaw.File("o")) : std::string()),
                                 &rc));
        EXPECT_EQ(rc, 0);
        const std::string indexLine =
            LastLineOf(RunDriver(Quote(driver) + " " + c.road + " " + Quote(dir.File("bzip2.vmk")) +
                                     (c.outDir ? " " + Quote(outIndex.File("o")) : std::string()),
                                 &rc));
        EXPECT_EQ(rc, 0);
        const std::regex times(R"(_ms \d+)");
        // Only the times are blanked, so the counts and the rest of the line must be identical.
        EXPECT_EQ(std::regex_replace(indexLine, times, "_ms"), std::regex_replace(rawLine, times, "_ms"));
    }
    // A sliced image with a missing slice is refused.
    ASSERT_EQ(::unlink(dir.File("none.part0.vmg").c_str()), 0);
    RunDriver(Quote(driver) + " volumes " + Quote(dir.File("none.vmk")), &rc);
    EXPECT_EQ(rc, 1);
}

}  // namespace
