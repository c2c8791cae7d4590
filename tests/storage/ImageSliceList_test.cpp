/*
 * Checks the rules by which a list of image slices is read and an image destination is accepted.
 * List text is split into lines, each line is judged as a path, and slice numbers are taken from
 * file names. The later tests write small files into a scratch folder, because the header count,
 * the open check and the source footprint work on real paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "storage/ImageDestination.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageSliceList.h"
#include "tests/support/ScratchFolder.h"

TEST(ImageSliceList, LinesKeepEveryCharacterWhateverTheirLineEnd) {
    // Only one CR directly before the LF belongs to the line end, so "/a\r\r\n" keeps its first
    // CR. An empty line in the middle stays as an entry, while a final line end adds none.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"/a/x.part0.vmg\r\n/b/x.part1.vmg\r\n", {"/a/x.part0.vmg", "/b/x.part1.vmg"}},
        {"/a/x.part0.vmg\n/b/x.part1.vmg\n", {"/a/x.part0.vmg", "/b/x.part1.vmg"}},
        {"/a/x.part0.vmg\r\n/b/x.part1.vmg", {"/a/x.part0.vmg", "/b/x.part1.vmg"}},
        {"/a\r\n\r\n/b", {"/a", "", "/b"}},
        {"/a\r\r\n", {"/a\r"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitImageSliceList(c.text, std::strlen(c.text)), c.lines);
    }
}

TEST(ImageSliceList, LineAndNameRules) {
    EXPECT_TRUE(IsSliceListLine("/home/u/a.part0.vmg"));
    EXPECT_FALSE(IsSliceListLine("C:\\img\\a.part0.vmg"));
    EXPECT_FALSE(IsSliceListLine("relative/a.vmg"));
    EXPECT_FALSE(IsSliceListLine("/a\rb"));
    // The leading slash counts towards the limit: this text is kImageListMaxLine + 1 characters
    // long and is refused, and the next one fits exactly.
    EXPECT_FALSE(IsSliceListLine("/" + std::string(kImageListMaxLine, 'a')));
    EXPECT_TRUE(IsSliceListLine("/" + std::string(kImageListMaxLine - 1, 'a')));

    const struct {
        const char* name;
        int number;
    } names[] = {{"disk.part0.vmg", 0}, {"disk.part17.vmg", 17}, {"part3.vmg", 3},       {"disk.vmg", -1},
                 {"disk.part.vmg", -1}, {"disk.part1.VMG", -1},  {"disk.part9999999.vmg", -1}};
    for (const auto& n : names) EXPECT_EQ(SliceNumberFromName(n.name), n.number) << n.name;
}

TEST(ImageSliceList, HeaderCountAndFilesThatOpen) {
    ScratchFolder folder;
    std::vector<u8> header(512, 0);
    // The remaining header bytes are zero, so this single byte gives the count 3.
    header[268] = 3;
    WriteWholeFile(folder.File("i.vmk"), header);
    u32 count = 0;
    ASSERT_TRUE(ReadImageHeaderSliceCount(folder.File("i.vmk"), &count));
    EXPECT_EQ(count, 3u);
    WriteWholeFile(folder.File("short.vmk"), std::vector<u8>(100, 0));
    EXPECT_FALSE(ReadImageHeaderSliceCount(folder.File("short.vmk"), &count));
    ASSERT_EQ(::mkfifo(folder.File("fifo.vmk").c_str(), 0644), 0);
    EXPECT_FALSE(ReadImageHeaderSliceCount(folder.File("fifo.vmk"), &count)) << "and it did not block";
    EXPECT_FALSE(SliceFileOpens(folder.File("fifo.vmk")));
    EXPECT_TRUE(SliceFileOpens(folder.File("i.vmk")));
    EXPECT_FALSE(SliceFileOpens(folder.Path()));
}

TEST(ImageSliceList, AFileSourceRefusesOnlyItsOwnNames) {
    ScratchFolder folder;
    WriteWholeFile(folder.File("disk.part2.vmg"), std::vector<u8>(4096, 1));
    CImageFileDevice source(folder.File("disk.part2.vmg").c_str());
    ImageSourceFootprint footprint(&source);
    // The source disk.part2.vmg shares the base name "disk" with both refused paths. An empty
    // string means the path is accepted.
    EXPECT_EQ(footprint.RefuseImagePath(folder.File("disk.vmk")), kImageIsSourceText);
    EXPECT_EQ(footprint.RefuseImagePath(folder.File("other.vmk")), "");
    EXPECT_EQ(footprint.RefuseSliceLocation(folder.File("disk.vmg")), kImageIsSourceText);
    EXPECT_EQ(footprint.RefuseSliceLocation(folder.File("more.vmg")), "");
    EXPECT_EQ(ImageFolderOf("/a/b/c.vmk"), "/a/b/");
    EXPECT_EQ(ImageFolderOf("c.vmk"), "");
    EXPECT_GT(ImageFolderFreeMB(folder.File("x.vmk")), 0u);
}
