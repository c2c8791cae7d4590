/*
 * Checks how the open wizard deals with an image whose slice list or slice files have been changed
 * on disk. MakeImage writes a real image of three slices, a test then moves, deletes or rewrites
 * some of its files, and OpenWizard takes the index through the wizard. A complete image leads
 * straight to the success page; slices that do not fit lead to the error page, where rows are
 * located, added or removed, and the Next after a repair writes the list anew. The last test calls
 * the list writer directly.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/CompressController.h"
#include "storage/ImageFile.h"
#include "storage/ImageSliceList.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/tools/ScriptedToolPrompter.h"
#include "ui/tools/OpenDiskImageMasterDlg.h"

namespace {

std::string ReadText(const std::string& path) {
    const std::vector<u8> b = ReadWholeFile(path);
    return std::string(b.begin(), b.end());
}

// An uncompressed image of 3 slices (small slices) in the folder.
std::string MakeImage(const ScratchFolder& folder) {
    std::vector<u8> bytes(3000 * 512);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 7);
    MemoryDevice source(bytes);
    CCompressController c;
    const std::string index = folder.File("three.vmk");
    c.SetSource(&source, "mem", 0, 3000, 255);
    c.SetCompressionMethod(0);
    // 3000 sectors at no more than 1100 per slice need 3 slices, since 2 would hold at most 2200.
    c.SetSliceSize(1100);
    // EXPECT, because ASSERT returns without a value and does not compile in a function that
    // returns a string.
    EXPECT_TRUE(c.SetImagePath(index.c_str()));
    EXPECT_EQ(c.WriteImage(nullptr), 1);
    EXPECT_EQ(c.GetSliceCount(), 3u);
    return index;
}

struct OpenWizard {
    ScriptedToolPrompter prompter;
    COpenDiskImageMasterDlg wizard{&prompter};
    // Meant for a new wizard: the first Next leaves the start page, the second checks the typed
    // path. The page it ends on is the result: success, the error page for slices that do not fit,
    // or still the path page when the index or its list is refused.
    void Open(const std::string& index) {
        wizard.OnNext();
        wizard.PathEdit()->setText(QString::fromStdString(index));
        wizard.OnNext();
    }
};

}  // namespace

TEST(OpenImage, ACompleteImageOpensAtOnceAndLfOnlyListsToo) {
    ScratchFolder folder;
    const std::string index = MakeImage(folder);
    {
        OpenWizard w;
        w.Open(index);
        EXPECT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kSuccess);
        w.wizard.OnNext();
        EXPECT_EQ(w.wizard.Opened(), 1);
        EXPECT_EQ(w.wizard.IndexPath(), index);
    }
    // LF only, and no line end at all on the last line.
    const std::string list = folder.File("three.vmh");
    std::string text = ReadText(list);
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    lf.pop_back();
    WriteWholeFile(list, std::vector<u8>(lf.begin(), lf.end()));
    OpenWizard w;
    w.Open(index);
    EXPECT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kSuccess);
}

TEST(OpenImage, AMovedSliceIsListedInvalidAndLocated) {
    ScratchFolder folder;
    const std::string index = MakeImage(folder);
    const std::string moved = folder.File("elsewhere");
    ::mkdir(moved.c_str(), 0755);
    ASSERT_EQ(::rename(folder.File("three.part1.vmg").c_str(), (moved + "/three.part1.vmg").c_str()), 0);
    OpenWizard w;
    w.Open(index);
    ASSERT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kError);
    COpenDiskImageErrorManageDlg* page = w.wizard.ErrorPage();
    ASSERT_EQ(page->Rows(), 3);
    // Back to the path and Next again: each slice is listed once.
    w.wizard.OnBack();
    // Going back empties the table; without that the second Next would leave 6 rows for 3 slices.
    EXPECT_EQ(page->Rows(), 0);
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kError);
    ASSERT_EQ(page->Rows(), 3);
    EXPECT_EQ(page->List()->item(1, 1)->text().toStdString(), "INVALID");
    EXPECT_FALSE(page->Repaired());
    // A file of another row's name is not taken for row 1.
    page->SelectRow(1);
    // This file exists and is a slice of the same image, so only its number speaks against it.
    w.prompter.openNames = {QString::fromStdString(folder.File("three.part2.vmg"))};
    page->OnLocate();
    EXPECT_FALSE(page->Repaired());
    w.prompter.openNames = {QString::fromStdString(moved + "/three.part1.vmg")};
    page->OnLocate();
    EXPECT_TRUE(page->Repaired());
    w.wizard.OnNext();
    EXPECT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kSuccess);
    EXPECT_EQ(ReadText(folder.File("three.vmh")), folder.File("three.part0.vmg") + "\r\n" + moved +
                                                     "/three.part1.vmg\r\n" + folder.File("three.part2.vmg") + "\r\n");
}

TEST(OpenImage, AListMissingItsLastLineIsCaughtAndTheSliceAdded) {
    ScratchFolder folder;
    const std::string index = MakeImage(folder);
    const std::string list = folder.File("three.vmh");
    const std::string full = ReadText(list);
    // The text part1.vmg with its CR LF is 9 + 2 = 11 characters long, so the cut falls right
    // behind the second line.
    const std::string two = full.substr(0, full.find("part1.vmg\r\n") + 11);
    WriteWholeFile(list, std::vector<u8>(two.begin(), two.end()));
    OpenWizard w;
    w.Open(index);
    ASSERT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kError) << "the header counts three slices";
    COpenDiskImageErrorManageDlg* page = w.wizard.ErrorPage();
    // Both listed files are present, so no row by itself is wrong. The page still waits for a
    // third one.
    EXPECT_EQ(page->Rows(), 2);
    EXPECT_FALSE(page->Repaired());
    w.prompter.openNames = {QString::fromStdString(folder.File("three.part2.vmg"))};
    page->OnAdd();
    EXPECT_EQ(page->Rows(), 3);
    EXPECT_TRUE(page->Repaired());
    w.wizard.OnNext();
    EXPECT_EQ(ReadText(list), full);
}

TEST(OpenImage, RowsOneTwoTwoAreNotRepaired) {
    // Repaired needs three things at once: the rows read 0, 1, 2 in this order, there are as many
    // as the count passed in, and each is valid. The refused cases break the numbers, the order,
    // the count and the validity in turn.
    EXPECT_FALSE(SliceRowsRepaired({1, 2, 2}, {true, true, true}, 3));
    EXPECT_FALSE(SliceRowsRepaired({0, 2, 1}, {true, true, true}, 3));
    EXPECT_FALSE(SliceRowsRepaired({0, 1}, {true, true}, 3));
    EXPECT_FALSE(SliceRowsRepaired({0, 1, 2}, {true, false, true}, 3));
    EXPECT_TRUE(SliceRowsRepaired({0, 1, 2}, {true, true, true}, 3));

    // Through the page: Remove row 0 of a complete list, then the rows read 1, 2.
    ScratchFolder folder;
    const std::string index = MakeImage(folder);
    ::unlink(folder.File("three.part2.vmg").c_str());
    OpenWizard w;
    w.Open(index);
    // One slice file was deleted just to get here; a complete image would go straight to the
    // success page.
    ASSERT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kError);
    COpenDiskImageErrorManageDlg* page = w.wizard.ErrorPage();
    page->SelectRow(0);
    page->OnRemove();
    // The rows keep their slice numbers after the removal. Renumbered as 0 and 1, they would hide
    // that slice 0 is gone.
    EXPECT_EQ(page->RowNumbers(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(page->Repaired());
}

TEST(OpenImage, AFifoInALineDoesNotHangAndRelativeLinesAreFormatErrors) {
    ScratchFolder folder;
    const std::string index = MakeImage(folder);
    const std::string fifo = folder.File("pipe.vmg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string list = folder.File("three.vmh");
    std::string text = ReadText(list);
    const std::string first = folder.File("three.part0.vmg");
    text.replace(0, first.size(), fifo);
    WriteWholeFile(list, std::vector<u8>(text.begin(), text.end()));
    {
        OpenWizard w;
        w.Open(index);
        ASSERT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kError);
        // A plain open of a FIFO for reading waits for a writer that never comes. The wizard has
        // to return and list the line as an invalid slice.
        EXPECT_EQ(w.wizard.ErrorPage()->List()->item(0, 1)->text().toStdString(), "INVALID");
    }
    // A relative path spoils the list as a whole: the wizard stays on the path page instead of
    // showing an invalid row.
    WriteWholeFile(list, std::vector<u8>{'a', '.', 'v', 'm', 'g', '\r', '\n'});
    OpenWizard w;
    w.Open(index);
    EXPECT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kPath);
    ASSERT_FALSE(w.prompter.messages.empty());
    EXPECT_EQ(w.prompter.messages.back().toStdString(), "File error! please check the it!");
}

TEST(OpenImage, AnUpperCaseExtensionIsRefused) {
    ScratchFolder folder;
    const std::string index = MakeImage(folder);
    ASSERT_EQ(::rename(index.c_str(), folder.File("three.VMK").c_str()), 0);
    OpenWizard w;
    w.Open(folder.File("three.VMK"));
    EXPECT_EQ(w.wizard.CurrentPage(), COpenDiskImageMasterDlg::kPath);
    EXPECT_EQ(w.prompter.messages.size(), 1u);
}

TEST(OpenImage, TheListRewriteRefusesBadPathsAndLeavesTheOldList) {
    ScratchFolder folder;
    const std::string list = folder.File("x.vmh");
    WriteWholeFile(list, std::vector<u8>{'o', 'l', 'd'});
    std::string error;
    // Written to the list, this one path would read back as two lines.
    EXPECT_FALSE(WriteImageSliceList(list, {"/a\r\nb"}, &error));
    EXPECT_FALSE(WriteImageSliceList(list, {"relative"}, &error));
    EXPECT_EQ(ReadText(list), "old");
    ::chmod(folder.Path().c_str(), 0500);
    // Root passes over permission bits, so the check makes sense only for other users. Mode 0500
    // forbids new files in the folder but not writing into the old list itself, so the expected
    // failure means that the rewrite needs to create a file there.
    if (::geteuid() != 0) {
        EXPECT_FALSE(WriteImageSliceList(list, {"/a"}, &error));
        EXPECT_FALSE(error.empty());
    }
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_TRUE(WriteImageSliceList(list, {"/a", "/b"}, &error));
    EXPECT_EQ(ReadText(list), "/a\r\n/b\r\n");
}
