// Signature tests and length walks of the image analysers, on hand-made headers where a case needs
// a particular field and on real files where a tool writes the case.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "filesystems/ScanOptions.h"
#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/MemoryDevice.h"

namespace {

std::vector<u8> Bytes(std::initializer_list<int> list) {
    std::vector<u8> v;
    for (int b : list) v.push_back(static_cast<u8>(b));
    return v;
}

void Put(std::vector<u8>& v, size_t at, const std::vector<u8>& bytes) {
    if (v.size() < at + bytes.size()) v.resize(at + bytes.size(), 0);
    std::memcpy(v.data() + at, bytes.data(), bytes.size());
}
void PutText(std::vector<u8>& v, size_t at, const char* text) {
    Put(v, at, std::vector<u8>(text, text + std::strlen(text)));
}
void Put16(std::vector<u8>& v, size_t at, u16 x) { Put(v, at, Bytes({x & 0xFF, x >> 8})); }
void Put32(std::vector<u8>& v, size_t at, u32 x) { Put(v, at, Bytes({int(x & 0xFF), int((x >> 8) & 0xFF), int((x >> 16) & 0xFF), int(x >> 24)})); }
void PutBE16(std::vector<u8>& v, size_t at, u16 x) { Put(v, at, Bytes({x >> 8, x & 0xFF})); }
void PutBE32(std::vector<u8>& v, size_t at, u32 x) { Put(v, at, Bytes({int(x >> 24), int((x >> 16) & 0xFF), int((x >> 8) & 0xFF), int(x & 0xFF)})); }

std::vector<u8> Sector(const std::vector<u8>& head) {
    std::vector<u8> s(kSectorSize, 0);
    std::memcpy(s.data(), head.data(), std::min<size_t>(head.size(), kSectorSize));
    return s;
}

// The analyser's view of a file: its header test, then its length walk on a device holding the
// file followed by random sectors (so nothing past the file looks like its end by accident).
struct Outcome {
    int accepted = 0;
    u32 type = 0;
    u64 headerLength = 0;
    u64 length = 0;
};

Outcome Analyse(IRawFileAnalyser& analyser, const std::vector<u8>& file, size_t trailingSectors = 4) {
    Outcome out;
    CRawFileInfo record;
    const std::vector<u8> first = Sector(file);
    out.accepted = analyser.CheckHeader(first.data(), &record);
    out.type = record.m_dwTypeId;
    out.headerLength = record.m_u64Length;
    std::vector<u8> disk = file;
    disk.resize((disk.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    const std::vector<u8> tail = RandomBytes(trailingSectors * kSectorSize, 99);
    disk.insert(disk.end(), tail.begin(), tail.end());
    MemoryDevice device(disk);
    record.m_u64StartSector = 0;
    analyser.ComputeLength(&record, &device);
    out.length = record.m_u64Length;
    return out;
}

// The length walk on a device holding the file and then the given bytes.
u64 LengthBefore(IRawFileAnalyser& analyser, const std::vector<u8>& file, const std::vector<u8>& tail) {
    CRawFileInfo record;
    const std::vector<u8> first = Sector(file);
    analyser.CheckHeader(first.data(), &record);
    std::vector<u8> disk = file;
    disk.insert(disk.end(), tail.begin(), tail.end());
    disk.resize((disk.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    MemoryDevice device(disk);
    record.m_u64StartSector = 0;
    record.m_u64Length = 0;
    analyser.ComputeLength(&record, &device);
    return record.m_u64Length;
}

TEST(ImageAnalyserHeaders, SignaturesAcceptAndRejectAsTheirFormatsSay) {
    std::vector<u8> ico = Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0});
    Put32(ico, 14, 1000);
    Put32(ico, 18, 22);
    std::vector<u8> hugeIco = ico;
    Put32(hugeIco, 14, 1048576);  // 6 + 16 + 1,048,576 passes the 1 MiB limit
    std::vector<u8> cur = ico;
    cur[2] = 2;
    std::vector<u8> wideIcon = ico;
    wideIcon[6] = 0;  // width and height bytes of 0 mean 256 pixels
    wideIcon[7] = 0;
    std::vector<u8> emptyIcon = ico;
    Put32(emptyIcon, 14, 0);  // an image of no bytes
    std::vector<u8> iconInDirectory = ico;
    Put32(iconInDirectory, 18, 6);  // an image that starts inside the directory
    std::vector<u8> bmp = Bytes({'B', 'M'});
    Put32(bmp, 2, 4000000000u);
    Put32(bmp, 14, 40);
    std::vector<u8> bmpCore = bmp;
    Put32(bmpCore, 14, 12);
    std::vector<u8> wmf = Bytes({1, 0, 9, 0});
    Put32(wmf, 6, 500);
    std::vector<u8> emf(64, 0);
    emf[0] = 1;
    PutText(emf, 40, " EMF");
    Put32(emf, 48, 1234);
    std::vector<u8> mesh = Bytes({0x4D, 0x4D});
    Put32(mesh, 2, 900);
    Put16(mesh, 16, 0x3D3D);
    Put32(mesh, 18, 100);
    std::vector<u8> eps = Bytes({0xC5, 0xD0, 0xD3, 0xC6});
    Put32(eps, 4, 30);
    Put32(eps, 8, 70);
    Put(eps, 28, Bytes({0xFF, 0xFF, 0x69, 0x69}));  // "ii": compared without case
    std::vector<u8> jpegNoName = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'A', 'B', 'C', 'D'});
    std::vector<u8> jpegQuant = Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 1, 2, 3, 4});
    std::vector<u8> jpegExif = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'e', 'X', 'I', 'f'});

    struct Case {
        const char* name;
        std::unique_ptr<IRawFileAnalyser> analyser;
        std::vector<u8> head;
        int accepted;
        u32 type;
        u64 length;
    };
    Case cases[] = {
        {"icon", std::make_unique<FileICOAnalyser>(), ico, 1, 32, 6 + 16 + 1000},
        {"cursor", std::make_unique<FileICOAnalyser>(), cur, 1, 18, 6 + 16 + 1000},
        {"icon over 1 MiB", std::make_unique<FileICOAnalyser>(), hugeIco, 0, 0, 0},
        {"icon entry of 256 pixels", std::make_unique<FileICOAnalyser>(), wideIcon, 1, 32, 6 + 16 + 1000},
        {"icon entry without bytes", std::make_unique<FileICOAnalyser>(), emptyIcon, 0, 0, 0},
        {"icon image inside the directory", std::make_unique<FileICOAnalyser>(), iconInDirectory, 0, 0, 0},
        {"bitmap, header size kept", std::make_unique<FileBMPAnalyser>(), bmp, 1, 9, 4000000000u},
        {"OS/2 bitmap header", std::make_unique<FileBMPAnalyser>(), bmpCore, 0, 0, 0},
        {"metafile counts words", std::make_unique<FileWMFAnalyser>(), wmf, 1, 66, 1000},
        {"enhanced metafile", std::make_unique<FileEMFAnalyser>(), emf, 1, 24, 1234},
        {"3DS mesh", std::make_unique<File3DSAnalyser>(), mesh, 1, 1, 900},
        {"DOS EPS with TIFF", std::make_unique<FileEPSAnalyser>(), eps, 1, 25, 100},
        {"JFIF start without a name", std::make_unique<FileJPGAnalyser>(), jpegNoName, 0, 0, 0},
        {"JPEG opening with its tables", std::make_unique<FileJPGAnalyser>(), jpegQuant, 1, 33, 0},
        {"Exif in any case", std::make_unique<FileJPGAnalyser>(), jpegExif, 1, 33, 0},
    };
    for (Case& c : cases) {
        CRawFileInfo record;
        const std::vector<u8> sector = Sector(c.head);
        EXPECT_EQ(c.analyser->CheckHeader(sector.data(), &record) != 0, c.accepted != 0) << c.name;
        if (!c.accepted) continue;
        EXPECT_EQ(record.m_dwTypeId, c.type) << c.name;
        EXPECT_EQ(record.m_u64Length, c.length) << c.name;
    }
}

TEST(ImageAnalyserWalks, RealFilesOfTheToolsMeasureExactly) {
    TempFolder folder;
    struct Case {
        const char* command;
        const char* file;
        std::unique_ptr<IRawFileAnalyser> analyser;
        u32 type;
    };
    Case cases[] = {
        {"convert -seed 1 -size 90x70 plasma: a.jpg", "a.jpg", std::make_unique<FileJPGAnalyser>(), 33},
        {"convert -size 90x70 gradient: -colorspace Gray -type TrueColor b.jpg", "b.jpg", std::make_unique<FileJPGAnalyser>(), 33},
        {"convert -seed 1 -size 90x70 plasma: c.png", "c.png", std::make_unique<FilePNGAnalyser>(), 47},
        {"convert -seed 1 -size 90x70 plasma: -colors 16 d.gif", "d.gif", std::make_unique<FileGIFAnalyser>(), 28},
        {"convert -seed 1 -size 300x200 plasma: e.tif", "e.tif", std::make_unique<FileTIFAnalyser>(), 60},
        {"convert -seed 1 -size 90x70 plasma: -endian MSB f.tif", "f.tif", std::make_unique<FileTIFAnalyser>(), 60},
        {"convert -seed 1 -size 90x70 plasma: -depth 16 g.psd", "g.psd", std::make_unique<FilePSDAnalyser>(), 50},
        {"convert -seed 1 -size 90x70 plasma: -compress none h.psd", "h.psd", std::make_unique<FilePSDAnalyser>(), 50},
        {"convert -seed 1 -size 90x70 plasma: -compress RLE m.psd", "m.psd", std::make_unique<FilePSDAnalyser>(), 50},
        {"convert -seed 1 -size 90x70 plasma: -depth 8 -compress RLE n.psd", "n.psd", std::make_unique<FilePSDAnalyser>(), 50},
        {"convert -size 256x256 gradient:red-blue o.png && icotool -c -o o.ico o.png", "o.ico",
         std::make_unique<FileICOAnalyser>(), 32},
        {"convert -size 256x256 gradient:red-blue q.png && icotool -c --cursor -o q.cur q.png", "q.cur",
         std::make_unique<FileICOAnalyser>(), 18},
        {"convert -size 256x256 gradient: -define icon:auto-resize=256,48,16 r.ico", "r.ico",
         std::make_unique<FileICOAnalyser>(), 32},
        {"convert -size 40x30 xc:red s.tif && convert -seed 2 -size 50x20 plasma: t.tif && tiffcp s.tif t.tif s.tif st.tif",
         "st.tif", std::make_unique<FileTIFAnalyser>(), 60},
        {"convert -size 30x20 xc:red -size 60x40 plasma: -size 20x20 xc:blue -compress lzw u.tif", "u.tif",
         std::make_unique<FileTIFAnalyser>(), 60},
        {"convert -seed 1 -size 64x64 plasma: v.tif && tiffcp -B -t -w 16 -l 16 v.tif v.tif w.tif", "w.tif",
         std::make_unique<FileTIFAnalyser>(), 60},
        {"convert -delay 10 -size 30x20 xc:red xc:blue plasma: -loop 0 i.gif", "i.gif", std::make_unique<FileGIFAnalyser>(), 28},
        {"convert -seed 1 -size 300x200 plasma: -interlace PNG -define png:compression-level=0 j.png", "j.png",
         std::make_unique<FilePNGAnalyser>(), 47},
        {"convert -seed 1 -size 200x100 plasma: -compress lzw -depth 16 k.tif", "k.tif", std::make_unique<FileTIFAnalyser>(), 60},
        {"convert -seed 1 -size 200x150 plasma: -sampling-factor 2x2 -quality 60 l.jpg", "l.jpg", std::make_unique<FileJPGAnalyser>(), 33},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(RunTool("cd " + folder.Path() + " && " + c.command)) << c.command;
        const std::vector<u8> file = ReadWholeFile(folder.File(c.file));
        const Outcome out = Analyse(*c.analyser, file);
        EXPECT_TRUE(out.accepted) << c.command;
        EXPECT_EQ(out.type, c.type) << c.command;
        EXPECT_EQ(out.length, file.size()) << c.command;
        if (std::strstr(c.command, "-compress RLE") != nullptr) {
            EXPECT_EQ(PsdCompression(file), 1) << c.command;
        }
    }
}

TEST(ImageAnalyserWalks, WalksThatMustGiveNoLengthOrStopEarly) {
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -seed 1 -size 90x70 plasma: -interlace JPEG p.jpg"));
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -seed 1 -size 90x70 plasma: q.png"));
    FileJPGAnalyser jpeg;
    FilePNGAnalyser png;
    FileTIFAnalyser tif;

    // A progressive JPEG: its frame is C2, and the end search runs through all of its scans.
    const std::vector<u8> progressive = ReadWholeFile(folder.File("p.jpg"));
    EXPECT_EQ(Analyse(jpeg, progressive).length, progressive.size());

    // A 1x1 frame allows 3 bytes of scan data before the end-of-image marker.
    std::vector<u8> tiny = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    Put(tiny, 20, Bytes({0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}));
    const size_t scan = tiny.size();
    Put(tiny, scan, Bytes({0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0}));
    const u64 dataStart = scan + 14;
    Put(tiny, dataStart, std::vector<u8>(100, 0x55));
    Put(tiny, dataStart + 100, Bytes({0xFF, 0xD9}));
    EXPECT_EQ(Analyse(jpeg, tiny).length, dataStart + 3 + 2);

    // PNG: a first chunk other than IHDR gives nothing; a damaged chunk after the image data ends
    // the file at that chunk.
    std::vector<u8> pngFile = ReadWholeFile(folder.File("q.png"));
    std::vector<u8> notHeader = pngFile;
    PutText(notHeader, 12, "IHDX");
    EXPECT_EQ(Analyse(png, notHeader).length, 0u);
    size_t iend = pngFile.size() - 12;
    ASSERT_EQ(std::memcmp(pngFile.data() + iend + 4, "IEND", 4), 0);
    std::vector<u8> damaged = pngFile;
    PutBE32(damaged, iend, 0x7FFFFFFF);
    EXPECT_EQ(Analyse(png, damaged).length, iend);

    // TIFF: a first directory of 513 entries is refused.
    std::vector<u8> many = Bytes({'I', 'I', 0x2A, 0});
    Put32(many, 4, 8);
    Put16(many, 8, 513);
    many.resize(8 + 2 + 513 * 12 + 4, 0);
    EXPECT_EQ(Analyse(tif, many).length, 0u);
}

// Big-endian TIFF with SHORT strip arrays and the directory after the strips, as libtiff writes
// it: the length ends after the directory, not after the last strip.
TEST(ImageAnalyserWalks, TiffLengthCoversShortStripArraysAndTheDirectoryAfterTheStrips) {
    std::vector<u8> f = Bytes({'M', 'M', 0, 0x2A});
    const u32 strips[3] = {16, 400, 900};
    const u16 counts[3] = {384, 500, 300};
    const u32 arrays = 1200;  // three SHORT offsets then three SHORT counts
    const u32 ifd = 1300;
    PutBE32(f, 4, ifd);
    for (int i = 0; i < 3; ++i) {
        PutBE16(f, arrays + 2 * i, static_cast<u16>(strips[i]));
        PutBE16(f, arrays + 6 + 2 * i, counts[i]);
    }
    PutBE16(f, ifd, 3);
    auto entry = [&](int i, u16 tag, u16 type, u32 count, u32 value) {
        const size_t at = ifd + 2 + 12 * i;
        PutBE16(f, at, tag);
        PutBE16(f, at + 2, type);
        PutBE32(f, at + 4, count);
        PutBE32(f, at + 8, value);
    };
    entry(0, 256, 3, 1, 50u << 16);
    entry(1, 273, 3, 3, arrays);
    entry(2, 279, 3, 3, arrays + 6);
    PutBE32(f, ifd + 2 + 36, 0);
    for (int i = 0; i < 3; ++i) Put(f, strips[i], std::vector<u8>(counts[i], 0x77));
    f.resize(ifd + 2 + 36 + 4);
    FileTIFAnalyser tif;
    EXPECT_EQ(Analyse(tif, f).length, ifd + 2 + 36 + 4u);
}

// The raw image data of a Photoshop file is sized in 64 bits; sizes that pass the maximum carved
// size stop at it instead of wrapping to a small number.
TEST(ImageAnalyserWalks, PhotoshopRawSizeIsSixtyFourBit) {
    std::vector<u8> f(40, 0);
    PutText(f, 0, "8BPS");
    PutBE16(f, 4, 1);
    PutBE16(f, 12, 4);          // channels
    PutBE32(f, 14, 40000);      // height
    PutBE32(f, 18, 40000);      // width
    PutBE16(f, 22, 16);         // depth: 4 x 40000 x 40000 x 16 bits = 12.8 GB, past 32 bits
    // colour-mode, resources and layer sections all empty; compression 0 at 38
    FilePSDAnalyser psd;
    const Outcome out = Analyse(psd, f);
    EXPECT_EQ(out.length, 40 + MaxCarvedSize() + 1);
}

TEST(SectorWindow, LookupsServeTheRightBytesAndNeverStaleOnes) {
    // 1100 sectors: one full window and a short second one of 76 sectors.
    MemoryDevice device(1100);
    device.FillWithSectorNumbers();
    RawSectorWindow window(&device, 0);
    const u8* edge = window.Lookup(524287, 512);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(std::memcmp(edge, device.Data() + 524287, 512), 0);
    const u8* late = window.Lookup(1099ULL * 512);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(SectorStamp(late), 1099u);
    // Past the device's end inside the short window: no pointer, not bytes of the first window.
    EXPECT_EQ(window.Lookup(1100ULL * 512), nullptr);
    EXPECT_EQ(window.Lookup(1099ULL * 512 + 100, 500), nullptr);
}

TEST(EndMarker, FirstOccurrenceWithoutCaseOrTheLimitPlusOne) {
    std::vector<u8> f(3000, 'x');
    PutText(f, 1000, "eOf\r\n");
    PutText(f, 2000, "EOF\r\n");
    MemoryDevice device(f);
    EndMarker marker;
    std::memcpy(marker.bytes, "EOF\r\n", 5);
    marker.length = 5;
    CRawFileInfo record;
    EXPECT_EQ(FindEndMarker(&record, &device, marker), 1);
    EXPECT_EQ(record.m_u64Length, 1005u);

    std::vector<u8> none(3000, 'x');
    MemoryDevice plain(none);
    marker.limit = 1500;
    EXPECT_EQ(FindEndMarker(&record, &plain, marker), 1);
    EXPECT_EQ(record.m_u64Length, 1501u);
    // A file cut by the device's end before the limit: no length.
    record.m_u64Length = 7;
    marker.limit = 0;
    EXPECT_EQ(FindEndMarker(&record, &plain, marker), 0);
    EXPECT_EQ(record.m_u64Length, 7u);
}

TEST(CanonRaw, DescriptionRecordGivesTheLengthCutAtTheDeviceEnd) {
    std::vector<u8> f = Bytes({0x49, 0x49, 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 2, 0});
    const size_t at = 5000 - 40;  // the record crosses a sector boundary
    PutText(f, at, "High definition CCD image");
    PutText(f, at + 32, "CRW:High definition CCD image");
    PutText(f, at + 122, "Canon");
    PutText(f, at + 128, "Canon PowerShot");
    f.resize(6000, 0);
    FileCRWAnalyser crw;
    EXPECT_EQ(Analyse(crw, f).length, (at + 511) / 512 * 512);
    // The record lies in the device's last sector: the length stops at the device's end.
    std::vector<u8> shortFile(f.begin(), f.begin() + 5120);
    MemoryDevice device(shortFile);
    CRawFileInfo record;
    crw.ComputeLength(&record, &device);
    EXPECT_EQ(record.m_u64Length, 5120u);
}

TEST(Drawings, DwgLocatorsAndSentinelSearch) {
    std::vector<u8> old(2000, 0);
    PutText(old, 0, "AC1015");
    Put32(old, 13, 1000);
    Put32(old, 21, 3);
    const u32 locators[3][2] = {{1100, 50}, {1500, 300}, {1200, 900}};
    for (int i = 0; i < 3; ++i) {
        Put32(old, 25 + 9 * i + 1, locators[i][0]);
        Put32(old, 25 + 9 * i + 5, locators[i][1]);
    }
    Put(old, 1000, Bytes({0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B}));
    FileDWGAnalyser dwg;
    const Outcome out = Analyse(dwg, old);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.length, 1800u);  // the locator with the largest address

    const std::vector<u8> sentinel = Bytes({0x68, 0x40, 0xF8, 0xF7, 0x92, 0x2A, 0xB5, 0xEF, 0x18, 0xDD, 0x0B, 0xF1, 0xF1, 0xBB, 0xE9, 0xEB});
    std::vector<u8> v2004(3000, 0x68);
    PutText(v2004, 0, "AC1018");
    v2004[6] = v2004[7] = 0;
    Put(v2004, 128, sentinel);
    Put(v2004, 2500, sentinel);
    EXPECT_EQ(Analyse(dwg, v2004).length, 2608u);
}

// A comment or application extension after the last image is walked to the trailer, so the
// length never depends on the bytes that follow the file.
TEST(ImageAnalyserWalks, GifExtensionsAfterTheLastImageEndAtTheTrailer) {
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -seed 1 -size 90x70 plasma: -colors 16 a.gif"));
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && convert -delay 10 -size 30x20 xc:red xc:blue -loop 0 b.gif"));
    std::vector<u8> comment = Bytes({0x21, 0xFE, 11});
    PutText(comment, 3, "made here, ");  // holds the image separator byte
    comment.push_back(0);
    std::vector<u8> application = Bytes({0x21, 0xFF, 11});
    PutText(application, 3, "XMP DataXMP");
    application.push_back(5);
    PutText(application, application.size(), "<x/>;");
    application.push_back(0);
    const std::vector<u8> tails[] = {RandomBytes(8 * kSectorSize, 99), std::vector<u8>(8 * kSectorSize, 0),
                                     std::vector<u8>(8 * kSectorSize, ','), std::vector<u8>(8 * kSectorSize, '!')};
    FileGIFAnalyser gif;
    for (const char* name : {"a.gif", "b.gif"}) {
        std::vector<u8> file = ReadWholeFile(folder.File(name));
        ASSERT_EQ(file.back(), 0x3B) << name;
        file.pop_back();
        file.insert(file.end(), comment.begin(), comment.end());
        file.insert(file.end(), application.begin(), application.end());
        file.push_back(0x3B);
        for (size_t t = 0; t < std::size(tails); ++t) {
            EXPECT_EQ(LengthBefore(gif, file, tails[t]), file.size()) << name << " tail " << t;
        }
    }
}

// A little-endian TIFF built directory by directory: each directory has one strip.
struct TiffDirectory {
    u32 at;
    u32 next;
    u32 strip;
    u32 stripBytes;
};

std::vector<u8> BuildTiff(const std::vector<TiffDirectory>& directories, size_t size) {
    std::vector<u8> f = Bytes({'I', 'I', 0x2A, 0});
    Put32(f, 4, directories.empty() ? 0 : directories[0].at);
    for (const TiffDirectory& d : directories) {
        Put16(f, d.at, 3);
        const u32 entries[3][4] = {{256, 3, 1, 8}, {273, 4, 1, d.strip}, {279, 4, 1, d.stripBytes}};
        for (int i = 0; i < 3; ++i) {
            Put16(f, d.at + 2 + 12 * i, static_cast<u16>(entries[i][0]));
            Put16(f, d.at + 2 + 12 * i + 2, static_cast<u16>(entries[i][1]));
            Put32(f, d.at + 2 + 12 * i + 4, entries[i][2]);
            Put32(f, d.at + 2 + 12 * i + 8, entries[i][3]);
        }
        Put32(f, d.at + 2 + 36, d.next);
    }
    f.resize(std::max(f.size(), size), 0x11);
    return f;
}

constexpr u32 kTiffDirectoryBytes = 2 + 36 + 4;

// Later pages are reached through the next-directory chain; loops, long chains and offsets past
// the maximum carved size end the walk with what the pages before them reach.
TEST(ImageAnalyserWalks, TiffPagesFollowTheChainWithinItsBounds) {
    const RawScanOptions saved = GetScanOptions().m_raw;
    GetScanOptions().m_raw.m_u64MaxRawFileSize = 100000;
    FileTIFAnalyser tif;

    // Three pages, each directory after its strip, the last one furthest.
    const std::vector<u8> pages = BuildTiff({{1008, 3050, 8, 1000}, {3050, 3592, 1050, 2000}, {3592, 0, 3092, 500}},
                                            3592 + kTiffDirectoryBytes);
    EXPECT_EQ(Analyse(tif, pages).length, pages.size());

    // A later page's strip reaching furthest sets the length, as does its directory.
    const std::vector<u8> farStrip = BuildTiff({{8, 100, 200, 50}, {100, 0, 300, 4700}}, 5000);
    EXPECT_EQ(Analyse(tif, farStrip).length, 5000u);

    // A chain that comes back to an earlier directory, or to itself, ends there.
    const std::vector<u8> loop = BuildTiff({{8, 400, 1000, 100}, {400, 8, 2000, 300}}, 2300);
    EXPECT_EQ(Analyse(tif, loop).length, 2300u);
    const std::vector<u8> self = BuildTiff({{8, 8, 100, 900}}, 1000);
    EXPECT_EQ(Analyse(tif, self).length, 1000u);

    // At most 1000 directories are walked.
    std::vector<TiffDirectory> chain;
    for (u32 i = 0; i < 1100; ++i) chain.push_back({8 + i * kTiffDirectoryBytes, 8 + (i + 1) * kTiffDirectoryBytes, 0, 8});
    chain.back().next = 0;
    const std::vector<u8> longChain = BuildTiff(chain, 8 + 1100 * kTiffDirectoryBytes);
    EXPECT_EQ(Analyse(tif, longChain, 100).length, 8 + 1000ULL * kTiffDirectoryBytes);

    // A next directory past the maximum carved size is not read.
    const std::vector<u8> beyond = BuildTiff({{8, 100001, 100, 900}}, 1000);
    EXPECT_EQ(Analyse(tif, beyond).length, 1000u);
    const std::vector<u8> farPage = BuildTiff({{8, 1000, 100, 900}, {1000, 0, 1100, 99000}}, 1100);
    EXPECT_EQ(Analyse(tif, farPage).length, 1000u);
    // A damaged later directory (too many entries) ends the walk after the pages before it.
    std::vector<u8> damaged = BuildTiff({{8, 1000, 100, 900}}, 1100);
    Put16(damaged, 1000, 600);
    EXPECT_EQ(Analyse(tif, damaged).length, 1000u);
    GetScanOptions().m_raw = saved;
}

// The paint and drawing formats no Debian tool writes, built by hand to the layout each walk
// reads, followed by random bytes: the walk ends exactly at the file's last byte.
TEST(PaintAndDrawingWalks, HandBuiltFilesMeasureExactly) {
    struct Case {
        const char* name;
        std::unique_ptr<IRawFileAnalyser> analyser;
        std::vector<u8> file;
        u32 type;
        u64 length;  // 0: the whole file
    };
    std::vector<Case> cases;

    // Paint Shop Pro: the 32-byte signature, the version, then a chain of "~BK" blocks.
    {
        std::vector<u8> f;
        PutText(f, 0, "Paint Shop Pro Image File\n\x1A");
        f.resize(32, 0);
        Put16(f, 32, 5);  // version 5.0
        Put16(f, 34, 0);
        const u32 blocks[][2] = {{0, 46}, {1, 120}, {3, 900}, {4, 37}};
        for (const auto& b : blocks) {
            const size_t at = f.size();
            PutText(f, at, "~BK");
            f.push_back(0);
            Put16(f, at + 4, static_cast<u16>(b[0]));
            Put32(f, at + 6, b[1]);
            Put(f, at + 10, RandomBytes(b[1], b[0] + 1));
        }
        cases.push_back({"PSP blocks", std::make_unique<FilePSPAnalyser>(), f, 51, 0});
        std::vector<u8> small(f.begin(), f.begin() + 36 + 10 + 46 + 10 + 120);
        cases.push_back({"PSP under one sector", std::make_unique<FilePSPAnalyser>(), small, 51, ~0ULL});
    }

    // Corel Photo-Paint: the section table at 316; the last entry names the last section, whose
    // header at +60 points to the end record (its offset and size just before it).
    auto cpt = [](u32 sections, u32 last, u32 link, u32 endRecord, u32 endOffset, u32 endSize, size_t size) {
        std::vector<u8> f;
        PutText(f, 0, "CPT9FILE");
        Put32(f, 40, sections);
        Put32(f, 52, 316);
        for (u32 i = 0; i + 1 < sections; ++i) Put32(f, 316 + 8 * i, 600 + 40 * i);
        Put32(f, 316 + 8 * (sections - 1), last);
        Put32(f, last + 32, link);
        const u32 d = link != 0 ? link + last + 60 : last + 60;
        if (link != 0) Put32(f, last + 60, link);
        Put32(f, d, endRecord);
        Put32(f, d + 4, endRecord != 0 ? 1 : 0);
        if (endRecord != 0) {
            Put32(f, endRecord - 8, endOffset);
            Put32(f, endRecord - 4, endSize);
        }
        f.resize(std::max(f.size(), size), 0);
        return f;
    };
    cases.push_back({"CPT end record", std::make_unique<FileCPTAnalyser>(), cpt(5, 3000, 0, 4000, 4100, 900, 5000), 15, 0});
    cases.push_back({"CPT linked header", std::make_unique<FileCPTAnalyser>(), cpt(3, 2500, 200, 7000, 7100, 1300, 8400), 15, 0});
    cases.push_back({"CPT without an end record", std::make_unique<FileCPTAnalyser>(), cpt(2, 1800, 0, 0, 0, 0, 1800), 15, 1800});

    // AutoCAD exchange file: text groups to "EOF", padded so that the marker straddles the end
    // of the first 512 KB window.
    {
        std::string text = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n"
                           "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
        for (int i = 0; text.size() < 500000; ++i) {
            text += "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n" + std::to_string(i) + ".0\r\n 20\r\n0.0\r\n 11\r\n" +
                    std::to_string(i + 1) + ".0\r\n 21\r\n1.0\r\n";
        }
        const std::string end = "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
        const size_t pad = 524288 - 2 - text.size() - (end.size() - 5) - 7;
        text += "999\r\n" + std::string(pad, 'c') + "\r\n" + end;
        ASSERT_EQ(text.size(), 524288u + 3);
        cases.push_back({"DXF", std::make_unique<FileDXFAnalyser>(), std::vector<u8>(text.begin(), text.end()), 23, 0});
    }

    // FreeHand 11: the signature, "11" at 34, records, and the 11-byte end marker.
    {
        std::vector<u8> f = Bytes({0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02, 0x00, 0x14, 0x1C, 0x01});
        PutText(f, 34, "11");
        Put(f, 40, RandomBytes(3000, 7));
        PutText(f, f.size(), "Decode");
        Put(f, f.size(), Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF}));
        cases.push_back({"FH11", std::make_unique<FileFH11Analyser>(), f, 27, 0});
    }

    for (Case& c : cases) {
        const Outcome out = Analyse(*c.analyser, c.file, 8);
        EXPECT_TRUE(out.accepted) << c.name;
        EXPECT_EQ(out.type, c.type) << c.name;
        const u64 expected = c.length == ~0ULL ? 0 : (c.length == 0 ? c.file.size() : c.length);
        EXPECT_EQ(out.length, expected) << c.name;
    }
}

}  // namespace
