// The document analysers: compound files typed by their directory names, PDF, RTF and web pages
// from real tools, and the mail, help, database and word-processor formats no Debian tool writes,
// built by hand to the layout each analyser reads.
#include <gtest/gtest.h>

#include <memory>

#include "filesystems/ScanOptions.h"
#include "scan/carving/DocumentAnalysers.h"
#include "tests/carving/DocumentTestSupport.h"

namespace {

using namespace doc_test;

constexpr u64 kFixedSize = 1048576;

// ---- Compound files ---------------------------------------------------------------------------

TEST(CompoundFiles, DirectoryNamesPickTheKindAndTheAllocationTableTheLength) {
    struct Case {
        const char* what;
        CompoundFileLayout layout;
        u32 type;
        u64 extra;  // bytes beyond the allocated sectors, by the format's rule
    };
    const std::string summary = std::string("\x05") + "SummaryInformation";
    const std::string compObj = std::string("\x01") + "CompObj";
    Case cases[] = {
        {"plain compound file", {}, RawTypeId("MOF"), 0},
        {"Word", {{"1Table", "WordDocument", "Data"}}, RawTypeId("DOC"), 0},
        {"Word as the root's name", {{"a", "b", "c"}, "WordDocument"}, RawTypeId("DOC"), 0},
        {"PowerPoint", {{"Current User", "x", "PowerPoint Document"}}, RawTypeId("PPT"), 0},
        {"Excel", {{"x", "Workbook", "y"}}, RawTypeId("XLS"), 0},
        {"Excel 5", {{"Book", "x", "y"}}, RawTypeId("XLS"), 0},
        {"Excel name in the fourth entry only", {{"x", "y", "Workbook"}}, RawTypeId("MOF"), 0},
        {"Visio", {{"VisioDocument", "x", "y"}}, RawTypeId("VSD"), 1024},
        {"3ds Max", {{"Scene", "x", "y"}}, RawTypeId("MAX"), 0},
        {"PowerPoint pictures", {{"Pictures1", "x", "y"}}, RawTypeId("PPT"), 0},
        {"PowerPoint 4", {{"PP40", "x", "y"}}, RawTypeId("PPT"), 0},
        {"Corel presentation", {{"PerfectOffice_MAIN", "PerfectOffice_OBJECTS", summary}}, RawTypeId("SHW"), 0},
        {"WordPerfect graphics", {{"PerfectOffice_MAIN", "PerfectOffice_OBJECTS", "x"}}, RawTypeId("WPG"), 0},
        {"WordPerfect document", {{"PerfectOffice_MAIN", "PerfectOffice_OBJECTS", "x"}, "Root Entry", true},
         RawTypeId("WPD"), 0},
        {"Publisher", {{"Objects", "Quill", "Escher"}}, RawTypeId("PUB"), 0},
        {"Quattro Pro", {{"NativeContent_MAIN", "x", "y"}}, RawTypeId("QPW"), 0},
        {"Project", {{compObj, "   19", "   29"}}, RawTypeId("MPP"), 0},
        {"Access project", {{"PropData", "Forms", "Reports"}}, RawTypeId("ADP"), 0},
        {"a longer name is not the name", {{"SceneX", "x", "y"}}, RawTypeId("MOF"), 0},
    };
    for (const Case& c : cases) {
        const std::vector<u8> file = MakeCompoundFile(c.layout);
        FileOLEAnalyser ole;
        const Measured m = Measure(ole, file, RandomTail());
        EXPECT_EQ(m.accepted, 1) << c.what;
        EXPECT_EQ(m.type, c.type) << c.what;
        EXPECT_EQ(m.length, file.size() + c.extra) << c.what;
    }
}

TEST(CompoundFiles, AllocationCountsAndFailedReads) {
    FileOLEAnalyser ole;
    // No allocation sector at all: the count would wrap below zero, so no length.
    std::vector<u8> none = MakeCompoundFile({});
    Put32(none, 76, 0xFFFFFFFF);
    EXPECT_EQ(Measure(ole, none, RandomTail()).length, 0u);

    // An extension chain adds its entries: 109 listed in the header plus one in the chain, the
    // last (sector 5) using 7 entries.
    std::vector<u8> chained = MakeCompoundFile({});
    for (u32 i = 0; i < 109; ++i) Put32(chained, 76 + 4 * i, 0);
    Put32(chained, 68, 2);  // the first extension sector is file sector 2
    for (u32 i = 0; i < 128; ++i) Put32(chained, 3 * kSectorSize + 4 * i, 0xFFFFFFFF);
    Put32(chained, 3 * kSectorSize, 5);
    Put32(chained, 3 * kSectorSize + 4 * 127, 0xFFFFFFFE);
    for (u32 i = 0; i < 128; ++i) Put32(chained, 6 * kSectorSize + 4 * i, i < 7 ? 1 : 0xFFFFFFFF);
    EXPECT_EQ(Measure(ole, chained, RandomTail()).length, (110ull * 128 + 7 - 127) * kSectorSize);

    // A free-sector mark as the first extension sector means no extension, like end-of-chain.
    std::vector<u8> freeMark = MakeCompoundFile({});
    Put32(freeMark, 68, 0xFFFFFFFF);
    EXPECT_EQ(Measure(ole, freeMark, RandomTail()).length, freeMark.size());

    // The directory cannot be read: a small file keeps its length and is typed MOF; a large one
    // gets none.
    std::vector<u8> lost = MakeCompoundFile({{"Scene", "x", "y"}});
    Put32(lost, 48, 4000);
    const Measured small = Measure(ole, lost, RandomTail());
    EXPECT_EQ(small.type, RawTypeId("MOF"));
    EXPECT_EQ(small.length, lost.size());
    std::vector<u8> large = lost;
    Put32(large, kSectorSize + 4 * 127, 1);  // the last table entry used: about 64 KB
    for (u32 i = 0; i < 109; ++i) Put32(large, 76 + 4 * i, 0);  // 109 tables: about 7 MB
    const u64 big = (109ull * 128 + 128 - 127) * kSectorSize;
    ASSERT_LE(big, 10485760u);
    EXPECT_EQ(Measure(ole, large, RandomTail()).length, big);
    std::vector<u8> huger = MakeCompoundFile({});
    Put32(huger, 48, 4000);
    Put32(huger, 68, 2);
    for (u32 i = 0; i < 109; ++i) Put32(huger, 76 + 4 * i, 0);
    for (u32 i = 0; i < 128; ++i) Put32(huger, 3 * kSectorSize + 4 * i, i < 127 ? 0 : 0xFFFFFFFE);
    EXPECT_EQ(Measure(ole, huger, RandomTail()).length, 0u) << "over 10,485,760 bytes without a directory";
}

// Real Word, Excel and PowerPoint files, when LibreOffice is installed.
TEST(CompoundFiles, OfficeFilesFromLibreOffice) {
    if (!RunTool("command -v soffice >/dev/null 2>&1")) GTEST_SKIP() << "LibreOffice is not installed";
    TempFolder folder;
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && printf 'a,b\\n1,2\\n' > t.csv && printf 'hello\\n' > t.txt && "
                        "HOME=" + folder.Path() + " soffice --headless --convert-to doc t.txt >/dev/null 2>&1 && "
                        "HOME=" + folder.Path() + " soffice --headless --convert-to xls t.csv >/dev/null 2>&1"));
    struct Case {
        const char* file;
        u32 type;
    } cases[] = {{"t.doc", RawTypeId("DOC")}, {"t.xls", RawTypeId("XLS")}};
    for (const Case& c : cases) {
        const std::vector<u8> file = ReadWholeFile(folder.File(c.file));
        FileOLEAnalyser ole;
        const Measured m = Measure(ole, file, RandomTail());
        EXPECT_EQ(m.type, c.type) << c.file;
        EXPECT_EQ(m.length, (file.size() + kSectorSize - 1) / kSectorSize * kSectorSize) << c.file;
    }
}

// ---- Text documents from real tools ---------------------------------------------------------

TEST(TextDocuments, RealFilesEndWhereTheirRulesSay) {
    TempFolder folder;
    const std::string page =
        "<!DOCTYPE html>\\n<html>\\n<head><title>t</title></head>\\n<body><p>Hello, pages.</p></body>\\n</html>\\n";
    ASSERT_TRUE(RunTool("cd " + folder.Path() + " && printf '" + page + "' > p.html && "
                        "iconv -f UTF-8 -t UTF-16 p.html > u.html && "
                        "pandoc -s -f html -t rtf -o r.rtf p.html && "
                        "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=a.pdf "
                        "-c '/Helvetica findfont 20 scalefont setfont 72 720 moveto (Hello) show showpage'"));
    struct Case {
        const char* file;
        std::unique_ptr<IRawFileAnalyser> analyser;
        u32 type;
        u64 shorter;  // bytes of the file after the end its rule finds
        bool zeroTail;
    };
    Case cases[] = {
        // Up to "</html>": the last newline is not part of the carved page.
        {"p.html", std::make_unique<FileHTMAnalyser>(), RawTypeId("HTM"), 1, false},
        // "</html>" and the unit after it.
        {"u.html", std::make_unique<FileUnicodeHTMAnalyser>(), RawTypeId("HTM"), 0, false},
        // Up to the brace that closes the document.
        {"r.rtf", std::make_unique<FileRTFAnalyser>(), RawTypeId("RTF"), 1, false},
        // "%%EOF" and its newline; the zeros after it are not text.
        {"a.pdf", std::make_unique<FilePDFAnalyser>(), RawTypeId("PDF"), 0, true},
    };
    for (Case& c : cases) {
        const std::vector<u8> file = ReadWholeFile(folder.File(c.file));
        ASSERT_GT(file.size(), 50u) << c.file;
        const Measured m = Measure(*c.analyser, file, c.zeroTail ? ZeroTail() : RandomTail());
        EXPECT_EQ(m.accepted, 1) << c.file;
        EXPECT_EQ(m.type, c.type) << c.file;
        EXPECT_EQ(m.length, file.size() - c.shorter) << c.file;
    }
}

// The two page analysers share one own id, and the carved-file tree measures a record with the
// first analyser of that id in the list: either must measure both forms of page.
TEST(TextDocuments, EitherPageAnalyserMeasuresBothForms) {
    std::vector<u8> ascii;
    PutText(ascii, 0, "<html><body>x</body></html>\n");
    std::vector<u8> wide = {0xFF, 0xFE};
    for (const char c : std::string("<html><body>x</body></html>\n")) wide.insert(wide.end(), {static_cast<u8>(c), 0});
    for (const bool unicodeFirst : {false, true}) {
        std::unique_ptr<IRawFileAnalyser> analyser;
        if (unicodeFirst) {
            analyser = std::make_unique<FileUnicodeHTMAnalyser>();
        } else {
            analyser = std::make_unique<FileHTMAnalyser>();
        }
        for (const std::vector<u8>* page : {&ascii, &wide}) {
            std::vector<u8> disk = Concat(*page, RandomTail());
            disk.resize(disk.size() / kSectorSize * kSectorSize);
            MemoryDevice device(disk);
            CRawFileInfo record;
            analyser->ComputeLength(&record, &device);
            EXPECT_EQ(record.m_u64Length, page == &ascii ? ascii.size() - 1 : wide.size()) << unicodeFirst;
        }
    }
}

TEST(TextDocuments, PdfUpdatesIllustratorAndFollowingDocuments) {
    FilePDFAnalyser pdf;
    const std::string body = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
    // An incremental update: text after the first "%%EOF" goes on to the last one.
    const std::string updated = body + "2 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
    std::vector<u8> file(updated.begin(), updated.end());
    EXPECT_EQ(Measure(pdf, file, ZeroTail()).length, updated.size());
    // A second header right behind the first document ends it there.
    std::vector<u8> two(body.begin(), body.end());
    two.pop_back();
    two.push_back('\r');
    const size_t second = two.size();
    PutText(two, second, "%PDF-1.4\nmore");
    EXPECT_EQ(Measure(pdf, two, ZeroTail()).length, second);
    // A PostScript comment makes it an Illustrator file, whose "%%EOF" counts one byte more.
    const std::string ai = "%PDF-1.4\n%!PS-Adobe-3.0\n1 0 obj << >> endobj\n%%EOF\r\n";
    std::vector<u8> aiFile(ai.begin(), ai.end());
    const Measured m = Measure(pdf, aiFile, ZeroTail());
    EXPECT_EQ(m.type, RawTypeId("AI"));
    EXPECT_EQ(m.length, ai.size());
    // Text all the way: the scan stops past the largest carved size.
    RawScanOptions saved = GetScanOptions().m_raw;
    GetScanOptions().m_raw.m_u64MaxRawFileSize = 3000;
    std::vector<u8> endless(body.begin(), body.end() - 7);
    endless.resize(6000, 'a');
    EXPECT_EQ(Measure(pdf, endless, ZeroTail()).length, 3001u);
    GetScanOptions().m_raw = saved;
}

TEST(TextDocuments, PagesAndRtfWithoutTheirEnd) {
    // An HTML page without "</HTML>" within 1 MiB: the end-marker scan's limit + 1.
    std::vector<u8> page;
    PutText(page, 0, "<html><body>");
    page.resize(1200000, 'a');
    FileHTMAnalyser htm;
    EXPECT_EQ(Measure(htm, page, RandomTail()).length, 1048577u);
    // Its UTF-16 form: 1,048,578.
    std::vector<u8> wide = {0xFF, 0xFE};
    for (const char c : std::string("<html><body>")) wide.insert(wide.end(), {static_cast<u8>(c), 0});
    while (wide.size() < 1200000) wide.insert(wide.end(), {'a', 0});
    FileUnicodeHTMAnalyser unicode;
    EXPECT_EQ(Measure(unicode, wide, RandomTail()).length, 1048578u);
    // A zero unit ends the page where it stands; a page whose opening tag is missing is refused.
    std::vector<u8> shortPage(wide.begin(), wide.begin() + 400);
    EXPECT_EQ(Measure(unicode, shortPage, ZeroTail()).length, 400u);
    std::vector<u8> noTag = {0xFF, 0xFE, '<', 0, 'p', 0, '>', 0};
    EXPECT_EQ(Measure(unicode, noTag, ZeroTail()).length, 0u);
    // An HTML start found by "<!" and a later "<HTML>"; a page starting with other text is not one.
    std::vector<u8> late;
    PutText(late, 0, "<!-- c -->\n<HTML>x</HTML>\n");
    EXPECT_EQ(Measure(htm, late, RandomTail()).length, late.size() - 1);
    std::vector<u8> notPage;
    PutText(notPage, 0, "<p><HTML>x</HTML>");
    EXPECT_EQ(Measure(htm, notPage, RandomTail()).accepted, 0);
    // RTF: a zero byte ends the text.
    std::vector<u8> rtf;
    PutText(rtf, 0, "{\\rtf1 {\\b bold} text");
    FileRTFAnalyser rtfAnalyser;
    EXPECT_EQ(Measure(rtfAnalyser, rtf, ZeroTail()).length, rtf.size());
}

// ---- Mail stores, help files, databases, word processors --------------------------------------

TEST(OfficeFiles, HandBuiltHeadersAndWalks) {
    const std::vector<u8> dbxGuid = {0xCF, 0xAD, 0x12, 0xFE, 0xC6, 0xFD, 0x74, 0x6F,
                                     0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};
    std::vector<u8> dbx = dbxGuid;
    Put32(dbx, 124, 70000);
    std::vector<u8> dbxOtherFifth = dbx;
    dbxOtherFifth[4] = 0xC8;
    std::vector<u8> jmf;
    PutBytes(jmf, 0, {'J', 'M', 'F', '6', 3, 0, 0x10, 0});
    Put32(jmf, 124, 9000);

    std::vector<u8> pst32(kSectorSize, 0);
    PutText(pst32, 0, "!BDN");
    pst32[10] = 0x0E;
    Put32(pst32, 0xA8, 271360);
    std::vector<u8> pst64 = pst32;
    pst64[10] = 0x17;
    Put32(pst64, 0xB8, 8602624);
    std::vector<u8> pstOther = pst32;
    pstOther[10] = 0x15;

    std::vector<u8> mny(600, 0);
    PutBytes(mny, 0, {0, 1, 0, 0});
    PutText(mny, 4, "MSISAM Database");
    std::vector<u8> one;
    PutBytes(one, 0, {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D, 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3});

    std::vector<u8> hlp;
    PutBytes(hlp, 0, {0x3F, 0x5F, 0x03, 0x00});
    Put32(hlp, 4, 100);
    Put32(hlp, 12, 30000);
    std::vector<u8> hlpSmall = hlp;
    Put32(hlpSmall, 12, 511);
    std::vector<u8> hlpBelowDirectory = hlp;
    Put32(hlpBelowDirectory, 4, 30001);

    std::vector<u8> word;
    PutBytes(word, 0, {0xDB, 0xA5, 0x2D, 0x00});
    Put32(word, 292, 5000);
    Put16(word, 296, 100);
    std::vector<u8> word2;
    PutBytes(word2, 0, {0x94, 0xA6, 0x2E, 0x00});
    Put32(word2, 292, 0xFFFFFFFF);  // the sum is taken in 64 bits: no wrap to a small size
    Put16(word2, 296, 0xFFFF);

    auto wpc = [](std::initializer_list<int> product, std::initializer_list<int> version) {
        std::vector<u8> v;
        PutBytes(v, 0, {0xFF, 'W', 'P', 'C'});
        PutBytes(v, 8, product);
        PutBytes(v, 14, version);
        Put32(v, 20, 12345);
        return v;
    };

    std::vector<u8> chm(0x78, 0);
    PutText(chm, 0, "ITSF");
    Put32(chm, 4, 3);
    Put32(chm, 8, 0x60);
    PutBytes(chm, 24, {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11, 0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC});
    PutBytes(chm, 40, {0x11, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11, 0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC});
    Put32(chm, 96, 0x1FE);
    Put32(chm, 104, 0x5000);
    Put32(chm, 108, 1);  // the size is 64-bit: 4 GiB + 20 KiB

    struct Case {
        const char* what;
        std::unique_ptr<IRawFileAnalyser> analyser;
        std::vector<u8> file;
        int accepted;
        u32 type;
        u64 length;
    };
    Case cases[] = {
        {"Outlook Express folder", std::make_unique<FileDBXAnalyser>(), dbx, 1, RawTypeId("DBX"), 70000},
        {"unknown folder kind", std::make_unique<FileDBXAnalyser>(), dbxOtherFifth, 0, 0, 0},
        {"Outlook Express JMF", std::make_unique<FileDBXAnalyser>(), jmf, 1, RawTypeId("DBX"), 9000},
        {"Outlook 97 store", std::make_unique<FilePSTAnalyser>(), pst32, 1, RawTypeId("PST"), 271360},
        {"Outlook 2003 store", std::make_unique<FilePSTAnalyser>(), pst64, 1, RawTypeId("PST"), 8602624},
        {"other store version", std::make_unique<FilePSTAnalyser>(), pstOther, 1, RawTypeId("PST"), kFixedSize},
        {"Money", std::make_unique<FileMNYAnalyser>(), mny, 1, RawTypeId("MNY"), kFixedSize},
        {"OneNote", std::make_unique<FileONEAnalyser>(), one, 1, RawTypeId("ONE"), kFixedSize},
        {"help file", std::make_unique<FileHLPAnalyser>(), hlp, 1, RawTypeId("HLP"), 30000},
        {"help file of 511 bytes", std::make_unique<FileHLPAnalyser>(), hlpSmall, 0, 0, 0},
        {"help file shorter than its directory", std::make_unique<FileHLPAnalyser>(), hlpBelowDirectory, 0, 0, 0},
        {"Word for Windows 1", std::make_unique<FileLowDocAnalyser>(), word, 1, RawTypeId("DOC"), 5120},
        {"Word for Windows 2", std::make_unique<FileLowDocAnalyser>(), word2, 1, RawTypeId("DOC"),
         (0xFFFFFFFFull + 0xFFFF + 511) / 512 * 512},
        {"WordPerfect document", std::make_unique<FileWPDAnalyser>(), wpc({1, 0x0A, 2, 1}, {0, 2, 5, 0}), 1,
         RawTypeId("WPD"), 12345},
        {"WordPerfect graphics", std::make_unique<FileWPDAnalyser>(), wpc({1, 0x16, 2, 0}, {0, 0, 3, 0}), 1,
         RawTypeId("WPG"), 12345},
        {"Corel presentation", std::make_unique<FileWPDAnalyser>(), wpc({0x0F, 0x0F, 1, 0}, {0, 0, 3, 0}), 1,
         RawTypeId("SHW"), 12345},
        {"other WordPerfect product", std::make_unique<FileWPDAnalyser>(), wpc({1, 0x0A, 2, 1}, {0, 0, 3, 0}), 0, 0, 0},
        {"compiled help", std::make_unique<FileCHMAnalyser>(), chm, 1, RawTypeId("CHM"), 0x100005000ull},
    };
    for (Case& c : cases) {
        const Measured m = Measure(*c.analyser, c.file, RandomTail());
        EXPECT_EQ(m.accepted, c.accepted) << c.what;
        EXPECT_EQ(m.type, c.type) << c.what;
        EXPECT_EQ(m.length, c.length) << c.what;
    }
}

TEST(OfficeFiles, AccessDatabasePagesRunWhileTheirTypeByteIsSmall) {
    FileMDBAnalyser mdb;
    std::vector<u8> file(5 * 2048, 0);
    PutBytes(file, 0, {0x00, 0x01, 0x00, 0x00});
    PutText(file, 4, "Standard Jet DB");
    file[2048] = 0x01;
    file[4096] = 0x02;
    file[6144] = 0x85;  // read as a signed byte: -123, a page as well
    file[8192] = 0x04;
    std::vector<u8> tail(2048, 0x33);  // a page type of 0x33 ends the file
    EXPECT_EQ(Measure(mdb, file, tail).length, file.size());
    // Pages of zeros all the way: the walk stops at 100 MiB... or at the largest carved size.
    RawScanOptions saved = GetScanOptions().m_raw;
    GetScanOptions().m_raw.m_u64MaxRawFileSize = 20000;
    EXPECT_EQ(Measure(mdb, file, std::vector<u8>(40000, 0)).length, 20480u);
    GetScanOptions().m_raw = saved;
}

}  // namespace
