/*
 * Tests opening files by a numeric mode, closing them, and writing exact bytes or whole lines.
 * Each test uses one path in its own scratch folder and closes the handle before Contents reads
 * the file back. Closing also resets the handle variable, which lets the same variable serve the
 * next open.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/FileHandle.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::string Contents(const std::string& path) {
    // Binary mode keeps line ends untranslated, which the CR LF comparison relies on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileHandle, ModesOpenCreateOrRefuse) {
    ScratchFolder dir("sv_file_handle_");
    const std::string path = dir.File("test.bin");
    FileHandle h = kInvalidFileHandle;
    struct Case {
        int mode;
        bool fileExists;
        bool opens;
    };
    // The existing modes need the file; create-always and open-always make it.
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, false}, {3, false, true},
                          {4, false, true},  {0, true, true},   {1, true, true},   {2, true, true},
                          {5, true, false},  {-1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Starts each row without a file, since a creating mode in an earlier row may have left
        // one.
        std::remove(path.c_str());
        if (c.fileExists) std::ofstream(path) << "x";
        EXPECT_EQ(OpenFileByMode(h, c.mode, path.c_str()), c.opens ? TRUE : FALSE);
        EXPECT_EQ(h >= 0, c.opens);
        // Also runs after a refused open, where the handle is already invalid and must stay so.
        CloseFileHandle(h);
        EXPECT_EQ(h, kInvalidFileHandle);
    }
    // Create-always empties, open-always keeps.
    std::ofstream(path) << "kept";
    ASSERT_TRUE(OpenFileByMode(h, FILE_OPEN_ALWAYS, path.c_str()));
    CloseFileHandle(h);
    EXPECT_EQ(Contents(path), "kept");
    ASSERT_TRUE(OpenFileByMode(h, FILE_CREATE_ALWAYS, path.c_str()));
    CloseFileHandle(h);
    EXPECT_EQ(Contents(path), "");
    EXPECT_FALSE(WriteFileExact(kInvalidFileHandle, 1, "x"));
    std::remove(path.c_str());
}

TEST(FileHandle, LinesEndInExactlyOneCrLf) {
    ScratchFolder dir("sv_file_handle_");
    const std::string path = dir.File("lines.txt");
    FileHandle h = kInvalidFileHandle;
    ASSERT_TRUE(OpenFileByMode(h, FILE_CREATE_ALWAYS, path.c_str()));
    // Lengths are explicit. The 7 in the next call counts the CR LF already there, so no second
    // pair is added; 0 writes nothing, not even a line end; the lone LF of "c\n" is kept and a
    // full CR LF follows it.
    EXPECT_TRUE(WriteLineCRLF(h, 5, "a.vmh"));
    EXPECT_TRUE(WriteLineCRLF(h, 7, "b.vmh\r\n"));
    EXPECT_TRUE(WriteLineCRLF(h, 0, "ignored"));
    EXPECT_TRUE(WriteLineCRLF(h, 2, "c\n"));
    EXPECT_TRUE(WriteFileExact(h, 3, "end"));
    CloseFileHandle(h);
    EXPECT_EQ(Contents(path), "a.vmh\r\nb.vmh\r\nc\n\r\nend");
    std::remove(path.c_str());
}

}  // namespace
