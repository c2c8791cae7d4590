// The compound-file reader on files built here byte by byte: both sector sizes, a table that
// continues past the header's 109 entries, case-insensitive stream names and damaged chains.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/ScratchFolder.h"
#include "ui/controls/CompoundFile.h"

namespace {

struct Entry {
    std::u16string name;
    u8 type;
    u32 left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
};

void Put32(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::vector<u8>& b, size_t at, u16 v) { std::memcpy(&b[at], &v, 2); }

// Sectors: 0..fatCount-1 the table, then one extension sector when fatCount > 109, then the
// directory.
std::vector<u8> BuildCompound(u32 sectorSize, u32 fatCount, const std::vector<Entry>& entries, bool loopDirectory = false) {
    const bool extended = fatCount > 109;
    const u32 dirSector = fatCount + (extended ? 1 : 0);
    const u32 sectors = dirSector + 1;
    std::vector<u8> b(static_cast<size_t>(sectorSize) * (sectors + 1), 0);
    const u8 sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    Put16(b, 0x18, 0x3E);
    Put16(b, 0x1A, sectorSize == 512 ? 3 : 4);
    Put16(b, 0x1C, 0xFFFE);
    Put16(b, 0x1E, sectorSize == 512 ? 9 : 12);
    Put16(b, 0x20, 6);
    Put32(b, 0x2C, fatCount);
    Put32(b, 0x30, dirSector);
    Put32(b, 0x38, 4096);
    Put32(b, 0x3C, 0xFFFFFFFE);
    Put32(b, 0x44, extended ? fatCount : 0xFFFFFFFE);
    Put32(b, 0x48, extended ? 1 : 0);
    for (u32 i = 0; i < 109; ++i) Put32(b, 0x4C + 4 * i, i < fatCount ? i : 0xFFFFFFFF);
    const auto sector = [&](u32 s) { return static_cast<size_t>(s + 1) * sectorSize; };
    for (u32 f = 0; f < fatCount; ++f)
        for (u32 i = 0; i < sectorSize / 4; ++i) Put32(b, sector(f) + 4 * i, 0xFFFFFFFF);
    const auto setFat = [&](u32 s, u32 v) { Put32(b, sector(s / (sectorSize / 4)) + 4 * (s % (sectorSize / 4)), v); };
    for (u32 f = 0; f < fatCount; ++f) setFat(f, 0xFFFFFFFD);
    if (extended) {
        setFat(fatCount, 0xFFFFFFFC);
        for (u32 i = 0; i < sectorSize / 4; ++i) Put32(b, sector(fatCount) + 4 * i, 0xFFFFFFFF);
        for (u32 f = 109; f < fatCount; ++f) Put32(b, sector(fatCount) + 4 * (f - 109), f);
        Put32(b, sector(fatCount) + sectorSize - 4, 0xFFFFFFFE);
    }
    setFat(dirSector, loopDirectory ? dirSector : 0xFFFFFFFE);
    for (size_t e = 0; e < entries.size() && e < sectorSize / 128; ++e) {
        const size_t at = sector(dirSector) + 128 * e;
        for (size_t c = 0; c < entries[e].name.size() && c < 31; ++c) Put16(b, at + 2 * c, entries[e].name[c]);
        Put16(b, at + 0x40, static_cast<u16>(2 * (entries[e].name.size() + 1)));
        b[at + 0x42] = entries[e].type;
        Put32(b, at + 0x44, entries[e].left);
        Put32(b, at + 0x48, entries[e].right);
        Put32(b, at + 0x4C, entries[e].child);
        Put32(b, at + 0x74, 0xFFFFFFFE);
    }
    return b;
}

std::vector<Entry> RootWith(std::u16string a, std::u16string b) {
    return {{u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {a, 2, 0xFFFFFFFF, 2}, {b, 2}};
}

TEST(CompoundFile, StreamsOfTheRootAndOfficeTest) {
    ScratchFolder scratch;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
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
    for (const Case& c : cases) {
        const std::string path = scratch.File("f.doc");
        WriteWholeFile(path, c.bytes);
        EXPECT_EQ(IsOfficeDocument(QString::fromStdString(path)), c.office) << c.what;
    }
    // A table sector beyond the end of the file.
    std::vector<u8> cut = BuildCompound(512, 1, RootWith(u"Book", u"x"));
    Put32(cut, 0x4C, 5000);
    WriteWholeFile(scratch.File("cut.doc"), cut);
    EXPECT_FALSE(IsOfficeDocument(QString::fromStdString(scratch.File("cut.doc"))));
    QStringList names;
    WriteWholeFile(scratch.File("ok.doc"), BuildCompound(512, 111, RootWith(u"Other", u"Workbook")));
    ASSERT_TRUE(ReadCompoundRootStreams(QString::fromStdString(scratch.File("ok.doc")), &names));
    names.sort();
    EXPECT_EQ(names, (QStringList{"Other", "Workbook"}));
}

}  // namespace
