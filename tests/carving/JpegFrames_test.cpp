// The JPEG length walk on progressive, extended and grayscale files from ImageMagick, and on
// marker chains that leave the file: a photo header followed by zeros gives no file at all.
#include <gtest/gtest.h>

#include "filesystems/FileNode.h"
#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/ImageFileDevice.h"
#include "tests/carving/DocumentTestSupport.h"

namespace {

using namespace doc_test;

// The offset of the first marker FF xx with the given code in the segment chain before the scan.
size_t FindMarker(const std::vector<u8>& jpeg, u8 code) {
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        if (jpeg[p + 1] == code) return p;
        if (jpeg[p + 1] == 0xDA) break;
        p += 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3]);
    }
    return 0;
}

size_t CountScans(const std::vector<u8>& jpeg) {
    size_t scans = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) scans += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
    return scans;
}

TEST(JpegFrames, ProgressiveExtendedAndGrayscaleFilesMeasureExactly) {
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() +
                        " && convert -seed 3 -size 300x200 plasma: -interlace JPEG progressive.jpg"
                        " && convert -seed 4 -size 120x90 plasma: -colorspace Gray gray.jpg"
                        " && convert -seed 4 -size 120x90 plasma: -colorspace Gray -interlace JPEG grayprog.jpg"
                        " && convert -seed 5 -size 100x80 plasma: baseline.jpg"
                        " && convert -seed 6 -size 64x64 plasma: -colorspace CMYK cmyk.jpg"));
    const std::vector<u8> progressive = ReadWholeFile(folder.File("progressive.jpg"));
    ASSERT_NE(FindMarker(progressive, 0xC2), 0u);
    ASSERT_GE(CountScans(progressive), 6u) << "the progressive file must have many scans";
    const std::vector<u8> gray = ReadWholeFile(folder.File("gray.jpg"));
    const size_t grayFrame = FindMarker(gray, 0xC0);
    ASSERT_NE(grayFrame, 0u);
    ASSERT_EQ(gray[grayFrame + 9], 1) << "a grayscale frame has one component";
    std::vector<u8> extended = ReadWholeFile(folder.File("baseline.jpg"));
    const size_t frame = FindMarker(extended, 0xC0);
    ASSERT_NE(frame, 0u);
    extended[frame + 1] = 0xC1;
    const std::vector<u8> cmyk = ReadWholeFile(folder.File("cmyk.jpg"));

    struct Case {
        const char* what;
        std::vector<u8> file;
    } cases[] = {
        {"progressive", progressive},
        {"grayscale", gray},
        {"progressive grayscale", ReadWholeFile(folder.File("grayprog.jpg"))},
        {"extended", extended},
    };
    for (const Case& c : cases) {
        FileJPGAnalyser jpeg;
        for (const bool zeros : {false, true}) {
            const Measured m = Measure(jpeg, c.file, zeros ? ZeroTail() : RandomTail());
            EXPECT_EQ(m.accepted, 1) << c.what;
            EXPECT_EQ(m.length, c.file.size()) << c.what;
        }
    }
    // ImageMagick's CMYK files open with an Adobe segment (FF D8 FF EE), which is not a start
    // the analyser takes.
    ASSERT_EQ(cmyk[3], 0xEE);
    FileJPGAnalyser jpeg;
    EXPECT_EQ(Measure(jpeg, cmyk, RandomTail()).accepted, 0);
}

TEST(JpegFrames, MarkerChainsThatLeaveTheFileGiveNoLength) {
    // A JFIF start: SOI, then APP0 of 16 bytes.
    std::vector<u8> head;
    PutBytes(head, 0, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    const size_t next = head.size();
    FileJPGAnalyser jpeg;
    // Zeros after the header: the next marker does not begin with FF.
    EXPECT_EQ(Measure(jpeg, head, ZeroTail()).length, 0u);
    // A marker whose segment length is 0 or 1 would walk in steps of 2.
    for (const u16 length : {0, 1}) {
        std::vector<u8> bad = head;
        PutBytes(bad, next, {0xFF, 0xFE});
        PutBE16(bad, next + 2, length);
        bad.resize(next + 4 + 64, 0xFF);
        EXPECT_EQ(Measure(jpeg, bad, ZeroTail()).length, 0u) << length;
    }
    // Fill bytes before a marker are skipped: a 1x1 image with a fill byte before its frame.
    std::vector<u8> tiny = head;
    PutBytes(tiny, next, {0xFF, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0});
    const size_t scan = tiny.size();
    PutBytes(tiny, scan, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    PutBytes(tiny, tiny.size(), {0x12, 0xFF, 0xD9});
    EXPECT_EQ(Measure(jpeg, tiny, RandomTail()).length, tiny.size());
    // Five components in the frame are more than a JFIF file has.
    std::vector<u8> five = tiny;
    five[next + 10] = 5;
    EXPECT_EQ(Measure(jpeg, five, RandomTail()).length, 0u);
}

class JpegHeaderSectors : public ::testing::Test {
protected:
    void SetUp() override { m_saved = GetScanOptions().m_raw; }
    void TearDown() override { GetScanOptions().m_raw = m_saved; }
    RawScanOptions m_saved;
};

// One photo header sector on a card of zeros used to come back as a 50,000,000-byte "JPEG".
TEST_F(JpegHeaderSectors, AHeaderFollowedByZerosGivesNoFile) {
    TempFolder folder;
    ImageBuilder image(3);
    image.ZeroSectors(10);
    std::vector<u8> head;
    PutBytes(head, 0, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    image.Place(head);
    image.ZeroSectors(30000);
    image.Place(head);  // and one in the last steps, measured only by the tree
    image.ZeroSectors(50);
    WriteWholeFile(folder.File("card.img"), image.Bytes());

    CImageFileDevice device(folder.File("card.img").c_str());
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    ASSERT_EQ(scan.Run(nullptr), 1);
    EXPECT_EQ(container.GetCount(), 2u);
    CRawFileTreeBuilder builder;
    CFileSystemNode* root = builder.Run(nullptr, nullptr, container.GetIterator(), &device, false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(CollectFiles(root).empty());
    FreeFileTree(root);
}

}  // namespace
