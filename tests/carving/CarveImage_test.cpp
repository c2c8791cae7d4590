// Real image files made by ImageMagick, icotool and exiftool (one GIF given a comment after its
// image by hand), laid at sector boundaries in a disk image between random and blank gaps, come
// back byte for byte from the complete scan and the carved-file tree, each in its type folder
// under its number.
#include <gtest/gtest.h>

#include "filesystems/FileNode.h"
#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/ImageFileDevice.h"
#include "tests/carving/CarvingTestSupport.h"

namespace {

struct MadeFile {
    const char* file;
    const char* command;   // run in the folder; makes `file`
    const char* expected;  // where the tree must show it
};

// In the order they are laid out, so the numbers within a type follow it.
const MadeFile kMadeFiles[] = {
    {"photo.jpg", "convert -seed 7 -size 160x120 plasma:fractal photo.jpg", "JPEG Graphics file/FILE001.JPG"},
    {"pic.png", "convert -size 100x60 gradient:green-yellow pic.png", "Portable Network Graphic file/FILE001.PNG"},
    {"anim.gif", "convert -seed 2 -size 50x40 plasma: anim.gif", "GIF graphics file/FILE001.GIF"},
    {"exif.jpg", "exiftool -q -JFIF:all= -Make=TestCam -o exif.jpg photo.jpg", "JPEG Graphics file/FILE002.JPG"},
    {"pic.bmp", "convert -size 40x30 gradient:red-blue pic.bmp", "Bitmap file/FILE001.BMP"},
    {"pic.tif", "convert -size 80x60 gradient:white-black pic.tif", "Tagged Image File/FILE001.TIF"},
    {"strips.tif", "convert -seed 4 -size 120x90 plasma: -define tiff:rows-per-strip=8 strips.tif",
     "Tagged Image File/FILE002.TIF"},
    {"big.jpg", "convert -seed 3 -size 2400x2400 xc: +noise Random -quality 98 big.jpg", "JPEG Graphics file/FILE003.JPG"},
    {"rle.psd", "convert -seed 5 -size 64x48 plasma: -compress RLE rle.psd", "Adobe Photoshop file/FILE001.PSD"},
    {"raw.psd", "convert -size 64x48 gradient:blue-white -compress none raw.psd", "Adobe Photoshop file/FILE002.PSD"},
    {"pages.tif", "convert -size 30x20 xc:red -seed 3 -size 90x60 plasma: -size 20x20 xc:blue pages.tif",
     "Tagged Image File/FILE003.TIF"},
    {"note.gif",
     "convert -seed 6 -size 40x30 plasma: -colors 8 plain.gif && head -c -1 plain.gif > note.gif && "
     "printf '\\041\\376\\005hello\\000\\073' >> note.gif && test -s note.gif",
     "GIF graphics file/FILE002.GIF"},
    {"pic3.bmp", "convert -size 33x17 gradient: BMP3:pic3.bmp", "Bitmap file/FILE002.BMP"},
    {"icon.ico", "convert -size 32x32 gradient:red-white icon.ico", "Icon file/FILE001.ICO"},
    {"wide.ico", "convert -size 256x256 gradient:blue-white wide.png && icotool -c -o wide.ico wide.png",
     "Icon file/FILE002.ICO"},
    {"small.png", "convert -size 32x32 gradient:red-white small.png", "Portable Network Graphic file/FILE002.PNG"},
    {"pointer.cur", "icotool -c --cursor -o pointer.cur small.png", "Cursor file/FILE001.CUR"},
};

class CarveImageTest : public ::testing::Test {
protected:
    void SetUp() override { m_savedOptions = GetScanOptions().m_raw; }
    void TearDown() override { GetScanOptions().m_raw = m_savedOptions; }
    RawScanOptions m_savedOptions;
};

TEST_F(CarveImageTest, EveryFileComesBackWholeInItsTypeFolder) {
    TempFolder folder;
    std::map<std::string, std::vector<u8>> expected;
    ImageBuilder image(11);
    image.RandomSectors(3);  // a file is found in the very first step as well as later ones
    u64 bigSector = 0;
    for (const MadeFile& made : kMadeFiles) {
        ASSERT_TRUE(RunTool("cd " + folder.Path() + " && " + made.command)) << made.command;
        const std::vector<u8> bytes = ReadWholeFile(folder.File(made.file));
        ASSERT_GT(bytes.size(), 16u) << made.file;
        const u64 sector = image.Place(bytes);
        if (std::string(made.file) == "big.jpg") bigSector = sector;
        expected[made.expected] = bytes;
        // Gaps of random and blank sectors; one gap longer than the ring of recent steps.
        if (std::string(made.file) == "strips.tif") {
            image.ZeroSectors(25000);
        } else if (std::string(made.file) != "small.png") {
            image.RandomSectors(7);
            image.ZeroSectors(3);
        }
    }
    // The cursor ends the image: the last window of the device is short.
    ASSERT_GT(ReadWholeFile(folder.File("big.jpg")).size(), 20000u * kSectorSize) << "the big file must outgrow the ring";
    ASSERT_EQ(expected["JPEG Graphics file/FILE002.JPG"][3], 0xE1) << "exiftool must leave Exif first";
    ASSERT_EQ(PsdCompression(expected["Adobe Photoshop file/FILE001.PSD"]), 1) << "the RLE fixture must be RLE";
    ASSERT_EQ(expected["Icon file/FILE002.ICO"][6], 0) << "the wide icon must give its width as 0";
    const std::vector<u8>& note = expected["GIF graphics file/FILE002.GIF"];
    ASSERT_TRUE(note.size() > 10 && note[note.size() - 10] == 0x21 && note[note.size() - 9] == 0xFE)
        << "the GIF must end with a comment before its trailer";
    WriteWholeFile(folder.File("disk.img"), image.Bytes());

    std::vector<i32> types = m_savedOptions.m_vecRawTypeIds;
    types.push_back(32);
    types.push_back(18);
    GetScanOptions().m_raw.m_vecRawTypeIds = types;

    CImageFileDevice device(folder.File("disk.img").c_str());
    ASSERT_EQ(device.GetSectorCount(), image.Sectors());
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    ASSERT_EQ(scan.Run(nullptr), 1);
    EXPECT_EQ(scan.GetStatistics().FilesIdentified, std::size(kMadeFiles));

    // The big photo runs past what the ring holds, so the scan leaves its length to the tree.
    const CRawFileInfo* big = container.FindByStartSector(bigSector);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->m_u64Length, 0u);

    CRawFileTreeBuilder builder;
    FileTree tree(builder.Run(nullptr, nullptr, container.GetIterator(), &device, true));
    CFileSystemNode* root = tree.get();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(NodeName(root), "Raw Files");
    EXPECT_EQ(root->GetFileSystemType(), static_cast<u32>(FS_RAW));
    const auto files = CollectFiles(root);
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        const auto it = files.find(path);
        ASSERT_NE(it, files.end()) << path;
        const std::vector<u8> carved = ReadNodeBytes(it->second, &device);
        EXPECT_EQ(carved.size(), bytes.size()) << path;
        EXPECT_TRUE(carved == bytes) << path;
    }
}

}  // namespace
