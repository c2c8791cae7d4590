// Documents, archives and fonts laid in a disk image between random and blank gaps come back from
// the complete scan and the carved-file tree with the lengths their rules give, in their type
// folders; archives longer than the ring of recent steps are measured on the device. The driver's
// "carve" road, with the default types, brings back the photos the JPEG walk now measures and the
// 3ds Max compound file, and shows nothing of the other types.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "filesystems/FileNode.h"
#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "scan/carving/RawTypeTable.h"
#include "storage/ImageFileDevice.h"
#include "tests/carving/DocumentTestSupport.h"
#include "tests/support/DriverRun.h"

namespace {

using namespace doc_test;

// Narrowing the carved types changes the scan options that the whole process shares, so the
// fixture keeps a copy and puts it back. TearDown also runs after a failed ASSERT has left the
// test body early, so later tests still see the earlier options.
class DocumentsCarve : public ::testing::Test {
protected:
    void SetUp() override { m_saved = GetScanOptions().m_raw; }
    void TearDown() override { GetScanOptions().m_raw = m_saved; }
    RawScanOptions m_saved;
};

// One expected result: where the tree must list the file, the image sector it starts at, and how
// many bytes must be carved from there. The length may differ from that of the source file.
struct Laid {
    std::string path;  // where the tree must show it
    u64 sector;
    u64 length;
};

// Builds the archive as a chain of blocks: a 7-byte marker, a 13-byte main header, a 37-byte file
// header, 3000 packed bytes and a 7-byte end block, 3064 bytes in all. The file header stores its
// own size (32 + 5 for the name) and the packed size, so a walk that adds both lands exactly on
// the end block. Changing the name or the data means changing these fields too.
std::vector<u8> RarArchive() {
    std::vector<u8> v = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    std::vector<u8> main = {0x11, 0x22, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    std::vector<u8> file(32 + 5, 0);
    PutBytes(file, 0, {0x33, 0x44, 0x74, 0x00, 0x80});
    Put16(file, 5, static_cast<u16>(file.size()));
    Put32(file, 7, 3000);
    Put32(file, 11, 5000);
    file[15] = 2;
    Put16(file, 26, 5);
    PutText(file, 32, "a.txt");
    v = Concat(Concat(Concat(v, main), file), RandomBytes(3000, 8));
    return Concat(v, {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});
}

TEST_F(DocumentsCarve, EveryFileComesBackInItsTypeFolderWithTheLengthOfItsRule) {
    TempFolder folder;
    WriteWholeFile(folder.File("big.bin"), RandomBytes(12000000, 31));
    // With "-b 1" tar pads to 512-byte records, not its usual 10240, so little follows the
    // end-of-archive blocks and the expected length can be the file size. "zip -0" stores the data
    // unpacked. The commands are joined by "&&", so one missing tool fails the test here.
    ASSERT_TRUE(RunTool("cd " + folder.Path() +
                        " && tar -b 1 -cf big.tar big.bin && zip -q -0 big.zip big.bin"
                        " && printf 'hello\\n' > a.txt && zip -q small.zip a.txt && gcab -c c.cab a.txt"
                        " && printf '<!DOCTYPE html>\\n<html>\\n<body>page</body>\\n</html>\\n' > p.html"
                        " && iconv -f UTF-8 -t UTF-16 p.html > u.html && gzip -c p.html > p.gz && pandoc -s -f html -t rtf -o r.rtf p.html"
                        " && gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=a.pdf"
                        " -c '/Helvetica findfont 12 scalefont setfont 72 720 moveto (Hi) show showpage'"));
    auto file = [&](const char* name) { return ReadWholeFile(folder.File(name)); };
    CompoundFileLayout word;
    word.names = {"1Table", "WordDocument", "Data"};
    CompoundFileLayout visio;
    visio.names = {"VisioDocument", "x", "y"};
    std::vector<u8> pst(kSectorSize, 0);
    PutText(pst, 0, "!BDN");
    pst[10] = 0x0E;
    // The size field must agree with the 4096 bytes the buffer grows to below, because the
    // expected length is taken from the buffer. The WPD header that follows does the same with
    // 1500.
    Put32(pst, 0xA8, 4096);
    pst.resize(4096, 0x5A);
    std::vector<u8> wpd;
    PutBytes(wpd, 0, {0xFF, 'W', 'P', 'C'});
    PutBytes(wpd, 8, {1, 0x0A, 2, 1});
    PutBytes(wpd, 14, {0, 2, 5, 0});
    Put32(wpd, 20, 1500);
    wpd.resize(1500, 0x20);

    struct Item {
        std::vector<u8> bytes;
        const char* type;   // short name
        i64 shorter;        // file size minus carved length; -1: the carved length is `fixed`
        u64 fixed;
        bool zeroGap;       // PDF's end depends on the bytes after it
    };
    // The order matters: the checks after the scan take laid[0] as the big tar and laid[2] as the
    // big zip, and files of one type are numbered in this order.
    std::vector<Item> items = {
        {file("big.tar"), "TAR", 0, 0, false},
        {file("small.zip"), "ZIP", 0, 0, false},
        {file("big.zip"), "ZIP", 0, 0, false},
        {file("c.cab"), "CAB", 0, 0, false},
        {file("p.html"), "HTM", 1, 0, false},
        {file("u.html"), "HTM", 0, 0, false},
        {file("r.rtf"), "RTF", 1, 0, false},
        {file("a.pdf"), "PDF", 0, 0, true},
        {ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "TTF", 0, 0, false},
        {MakeCompoundFile(word), "DOC", 0, 0, false},
        {MakeCompoundFile(visio), "VSD", -1, 0, false},
        {RarArchive(), "RAR", 0, 0, false},
        {pst, "PST", 0, 0, false},
        {wpd, "WPD", 0, 0, false},
        {file("p.gz"), "GZ", -1, 0, false},  // last: its length runs to the device end
    };
    ImageBuilder image(21);
    image.RandomSectors(5);
    std::map<u32, u32> counts;
    std::vector<Laid> laid;
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        // Catches a tool that succeeded but wrote an empty or stub file, before it is laid in the
        // image.
        ASSERT_GT(item.bytes.size(), 40u) << item.type;
        const u64 sector = image.Place(item.bytes);
        // A negative "shorter" takes nothing off here; the VSD and GZ items that use it get their
        // lengths replaced below.
        u64 length = item.bytes.size() - static_cast<u64>(item.shorter > 0 ? item.shorter : 0);
        // The Visio rule adds 1024 bytes: the 13-sector file of 6656 bytes is carved as 7680. The
        // extra two sectors come out of the six random ones laid behind it.
        if (std::string(item.type) == "VSD") length = item.bytes.size() + 1024;
        const u32 type = [&] {
            for (const RawTypeRow& row : kRawTypeRows) {
                if (std::string(row.name) == item.type) return row.id;
            }
            return 0u;
        }();
        // Zero stands for a short name that the table lacks; stopping here keeps it from being
        // used as an index below.
        ASSERT_NE(type, 0u) << item.type;
        char name[32];
        // Each type has its own counter, so small.zip becomes FILE001.ZIP and big.zip FILE002.ZIP.
        std::snprintf(name, sizeof name, "/FILE%03u.%s", ++counts[type], item.type);
        // The id also serves as the index into the table, which relies on each row standing at the
        // position of its id.
        laid.push_back({std::string(kRawTypeRows[type].description) + name, sector, length});
        if (i + 1 == items.size()) break;
        // Random bytes straight after a PDF could pass for more of its text and move its end, so
        // only blank sectors follow it.
        if (item.zeroGap) {
            image.ZeroSectors(4);
        } else {
            image.RandomSectors(6);
            image.ZeroSectors(2);
        }
    }
    // The gzip stream is given the largest carved size, which the device's end cuts.
    laid.back().length = (image.Sectors() - laid.back().sector) * kSectorSize;
    WriteWholeFile(folder.File("disk.img"), image.Bytes());

    std::vector<i32> types;
    // ZIP and HTM are named once although two items use each, so 13 ids cover the 15 items.
    for (const char* name : {"TAR", "ZIP", "CAB", "HTM", "RTF", "PDF", "TTF", "DOC", "VSD", "RAR", "PST", "WPD", "GZ"}) {
        for (const RawTypeRow& row : kRawTypeRows) {
            if (std::string(row.name) == name) types.push_back(static_cast<i32>(row.id));
        }
    }
    GetScanOptions().m_raw.m_vecRawTypeIds = types;

    CImageFileDevice device(folder.File("disk.img").c_str());
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &device;
    scan.AddController(&raw);
    // Must come after AddController, since it hands the container to the controllers already in
    // the list.
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    ASSERT_EQ(scan.Run(nullptr), 1);
    // An equal count also shows that nothing in the random gaps or inside the archives was taken
    // for a further file.
    EXPECT_EQ(container.GetCount(), items.size());
    // The archives of 12 MB run past the ring: the scan leaves them to the tree.
    EXPECT_EQ(container.FindByStartSector(laid[0].sector)->m_u64Length, 0u);
    EXPECT_EQ(container.FindByStartSector(laid[2].sector)->m_u64Length, 0u);

    CRawFileTreeBuilder builder;
    CFileSystemNode* root = builder.Run(nullptr, nullptr, container.GetIterator(), &device, false);
    ASSERT_NE(root, nullptr);
    const auto files = CollectFiles(root);
    // Together with the lookup of each path below, the equal count rules out extra files in the
    // tree.
    EXPECT_EQ(files.size(), laid.size());
    for (const Laid& l : laid) {
        const auto it = files.find(l.path);
        ASSERT_NE(it, files.end()) << l.path;
        const std::vector<u8> carved = ReadNodeBytes(it->second, &device);
        ASSERT_EQ(carved.size(), l.length) << l.path;
        // The bytes are compared with the image and not with the source file, because the VSD and
        // GZ results run on into what lies behind them. The size check above must come first, as
        // it bounds the range read from the image.
        EXPECT_TRUE(std::equal(carved.begin(), carved.end(), image.Bytes().begin() + static_cast<i64>(l.sector * kSectorSize)))
            << l.path;
    }
    // The collected entries point at nodes of this tree, so it is freed only after the last of
    // them has been read.
    FreeFileTree(root);
}

// Needs no fixture: the driver runs as a separate process, and this test leaves the options of its
// own process alone.
TEST(DocumentsRoad, DefaultTypesBringBackTheNewPhotosAndTheMaxFileOnly) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    TempFolder folder;
    // The fixed seeds make the plasma pictures repeatable. One photo is progressive, the other has
    // a single gray channel.
    ASSERT_TRUE(RunTool("cd " + folder.Path() +
                        " && convert -seed 8 -size 320x240 plasma: -interlace JPEG prog.jpg"
                        " && convert -seed 9 -size 200x100 plasma: -colorspace Gray gray.jpg"
                        " && printf 'hello\\n' > a.txt && zip -q a.zip a.txt"
                        " && gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=a.pdf"
                        " -c '/Helvetica findfont 12 scalefont setfont 72 720 moveto (Hi) show showpage'"));
    CompoundFileLayout max;
    // "Scene" as the first stream name is what types this compound file as MAX; otherwise it has
    // the same layout as the Word one.
    max.names = {"Scene", "Config", "ClassData"};
    CompoundFileLayout word;
    word.names = {"1Table", "WordDocument", "Data"};
    const std::vector<u8> prog = ReadWholeFile(folder.File("prog.jpg"));
    const std::vector<u8> gray = ReadWholeFile(folder.File("gray.jpg"));
    const std::vector<u8> maxFile = MakeCompoundFile(max);
    ImageBuilder image(4);
    image.RandomSectors(10);
    image.Place(prog);
    image.ZeroSectors(3);
    image.Place(MakeCompoundFile(word));  // typed DOC, which the defaults do not show
    image.RandomSectors(5);
    image.Place(ReadWholeFile(folder.File("a.pdf")));
    image.ZeroSectors(5);
    image.Place(maxFile);
    image.RandomSectors(5);
    image.Place(ReadWholeFile(folder.File("a.zip")));
    image.RandomSectors(5);
    image.Place(gray);
    WriteWholeFile(folder.File("disk.img"), image.Bytes());

    int rc = -1;
    const std::string out =
        RunDriver("'" + driver + "' carve '" + folder.File("disk.img") + "' '" + folder.File("out") + "'", &rc);
    EXPECT_EQ(rc, 0);
    // The byte total leaves room for just the two photos and the Max file, so a DOC, PDF or ZIP
    // that slipped through would break the match. Only the timings may vary.
    const std::regex line("files 3 bytes " + std::to_string(prog.size() + gray.size() + maxFile.size()) +
                          " scan_ms [0-9]+ tree_ms [0-9]+ recover_ms [0-9]+");
    EXPECT_TRUE(std::regex_match(LastLineOf(out), line)) << out;
    // The progressive photo lies before the gray one in the image, hence FILE001 and FILE002.
    // Comparing whole files also proves that each carved end is exact.
    EXPECT_EQ(ReadWholeFile(folder.File("out/JPEG Graphics file/FILE001.JPG")), prog);
    EXPECT_EQ(ReadWholeFile(folder.File("out/JPEG Graphics file/FILE002.JPG")), gray);
    EXPECT_EQ(ReadWholeFile(folder.File("out/3d Studio Max file/FILE001.MAX")), maxFile);
}

}  // namespace
