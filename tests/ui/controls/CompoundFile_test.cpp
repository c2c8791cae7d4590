// The compound-file reader on files built here byte by byte: both sector sizes, a table that
// continues past the header's 109 entries, case-insensitive stream names and damaged chains.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/ScratchFolder.h"
#include "tests/ui/controls/CompoundFileBuilder.h"
#include "ui/controls/CompoundFile.h"

namespace {

TEST(CompoundFile, StreamsOfTheRootAndOfficeTest) {
    ScratchFolder scratch;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        // A damaged chain counts as "not Office" even when a matching name is in the file. In the
        // sibling case entry 1 "a" links to entry 2 "Book", which links back to 1, so a reader
        // without loop detection would never finish.
        bool office;
    } cases[] = {
        {"word, 512-byte sectors", BuildCompound(512, 1, RootWith(u"\x05SummaryInformation", u"WordDocument")), true},
        {"workbook in other case", BuildCompound(512, 1, RootWith(u"WORKBOOK", u"x")), true},
        {"book, 4096-byte sectors", BuildCompound(4096, 1, RootWith(u"Book", u"Other")), true},
        {"neither stream", BuildCompound(512, 1, RootWith(u"Contents", u"Other")), false},
        {"table past 109 entries", BuildCompound(512, 111, RootWith(u"Other", u"Workbook")), true},
        {"directory chain loops", BuildCompound(512, 1, RootWith(u"Workbook", u"x"), true), false},
        {"sibling tree loops", BuildCompound(512, 1, {{u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {u"a", 2, 0xFFFFFFFF, 2}, {u"Book", 2, 1}}), false},
        {"not a compound file", std::vector<u8>(2048, 0x41), false},
    };
    // Every case writes to the same f.doc and is judged before the next one replaces it, so the
    // bytes under test are always those of the current case.
    for (const Case& c : cases) {
        const std::string path = scratch.File("f.doc");
        WriteWholeFile(path, c.bytes);
        EXPECT_EQ(IsOfficeDocument(QString::fromStdString(path)), c.office) << c.what;
    }
    // A table sector beyond the end of the file.
    std::vector<u8> cut = BuildCompound(512, 1, RootWith(u"Book", u"x"));
    // Offset 0x4C is where the header's list of table sectors begins, so this replaces its first
    // entry. With 512-byte sectors, sector 5000 would start about 2.5 million bytes in.
    Put32(cut, 0x4C, 5000);
    WriteWholeFile(scratch.File("cut.doc"), cut);
    EXPECT_FALSE(IsOfficeDocument(QString::fromStdString(scratch.File("cut.doc"))));
    QStringList names;
    WriteWholeFile(scratch.File("ok.doc"), BuildCompound(512, 111, RootWith(u"Other", u"Workbook")));
    ASSERT_TRUE(ReadCompoundRootStreams(QString::fromStdString(scratch.File("ok.doc")), &names));
    // Sorted first, so the comparison holds in whatever order the reader returns the names.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Other", "Workbook"}));
}

}  // namespace
