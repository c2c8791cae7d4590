// The file preview dialog through its real widgets: the tabs share the place in the file, the
// throttled scrolling still draws the last position, damaged pictures show the message, and the
// size limit holds on sparse files.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "resources/Strings.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/FilePreviewDlg.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Three hundred lines of 20 bytes make 6000 bytes, so the hex tab has 6000 / 16 = 375 lines. Both
// tabs turn the scroll position into a byte offset, which makes the expected values below plain
// arithmetic.
TEST(FilePreview, TabsKeepThePlaceAndTheLastScrollIsDrawn) {
    ScratchFolder scratch;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        char line[21];
        std::snprintf(line, sizeof line, "line %03d abcdefghij\n", i);  // 20 bytes with the line feed
        text += line;
    }
    WriteWholeFile(scratch.File("t.txt"), std::vector<u8>(text.begin(), text.end()));
    CFilePreViewDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.SetFile(Q(scratch.File("t.txt")), QStringLiteral("t.txt"));
    EXPECT_EQ(dialog.windowTitle(), "t.txt - File Preview");
    EXPECT_EQ(dialog.CurrentTab(), CFilePreViewDlg::kText) << "no picture: the text tab";
    EXPECT_EQ(dialog.TextLineCount(), 300u);
    EXPECT_EQ(dialog.HexLines(), 375u);
    EXPECT_EQ(dialog.ImageWindow()->Message(), LoadString(181));

    dialog.ScrollBar()->setValue(10);
    // Scrolling is throttled, so the test waits until the position has settled before switching
    // tabs.
    QTest::qWait(150);
    dialog.ShowTab(CFilePreViewDlg::kHex);
    EXPECT_EQ(dialog.ScrollBar()->value(), 12);
    dialog.ShowTab(CFilePreViewDlg::kText);
    EXPECT_EQ(dialog.ScrollBar()->value(), 9);

    // A burst of scrolling mid-range: the page that shows in the end is the last position's.
    for (int v : {40, 41, 42, 43, 57}) dialog.ScrollBar()->setValue(v);
    QTest::qWait(300);
    EXPECT_TRUE(dialog.TextView()->toPlainText().startsWith(QStringLiteral("line 057"))) << dialog.TextView()->toPlainText().left(30).toStdString();

    // Keys scroll the page by hand.
    QTest::keyClick(dialog.TextView(), Qt::Key_Down);
    EXPECT_EQ(dialog.ScrollBar()->value(), 58);
}

TEST(FilePreview, DamagedPictureShowsTheMessageAndBestFitGeometry) {
    ScratchFolder scratch;
    // A PNG whose header claims 60000 x 60000 pixels.
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red " + scratch.File("p.png") + " 2>/dev/null").c_str()), 0);
    std::vector<u8> png = ReadWholeFile(scratch.File("p.png"));
    ASSERT_GT(png.size(), 24u);
    // Width and height are big-endian numbers at offsets 16 and 20 of a PNG; 0xEA60 is 60000.
    png[16] = 0, png[17] = 0, png[18] = 0xEA, png[19] = 0x60;
    png[20] = 0, png[21] = 0, png[22] = 0xEA, png[23] = 0x60;
    // The checksum covers the four type bytes and the 13 data bytes, 17 in all from offset 12, and
    // is stored big-endian at offset 29. With it recomputed, only the claimed size can make the
    // picture unacceptable.
    const uLong crc = crc32(0, png.data() + 12, 17);  // the header chunk stays well-formed
    for (int i = 0; i < 4; ++i) png[29 + static_cast<size_t>(i)] = static_cast<u8>(crc >> (24 - 8 * i));
    WriteWholeFile(scratch.File("huge.png"), png);
    CFilePreViewDlg dialog;
    dialog.show();
    dialog.SetFile(Q(scratch.File("huge.png")), QStringLiteral("huge.png"));
    EXPECT_FALSE(dialog.ImageWindow()->HasImage());
    EXPECT_EQ(dialog.CurrentTab(), CFilePreViewDlg::kText);

    ASSERT_EQ(std::system(("convert -size 4000x3000 xc:blue " + scratch.File("big.jpg") + " 2>/dev/null").c_str()), 0);
    // The same dialog is used again, so a refused picture must not keep the next one from loading
    // or from bringing its tab forward.
    dialog.SetFile(Q(scratch.File("big.jpg")), QStringLiteral("big.jpg"));
    EXPECT_TRUE(dialog.ImageWindow()->HasImage());
    EXPECT_EQ(dialog.CurrentTab(), CFilePreViewDlg::kImage);

    // A large picture is fitted to the whole client and then loses one pixel on each side: 4000 x
    // 1000 becomes 400 x 100 at y 100, then 398 x 98 at y 101. A small one keeps its size and is
    // centred: (400 - 60) / 2 = 170. An empty picture gives an empty rectangle.
    struct Case {
        QSize image, client;
        QRect expected;
    } cases[] = {{{4000, 3000}, {400, 300}, {1, 1, 398, 298}},
                 {{60, 40}, {400, 300}, {170, 130, 60, 40}},
                 {{4000, 1000}, {400, 300}, {1, 101, 398, 98}},
                 {{1000, 4000}, {400, 300}, {163, 1, 73, 298}},
                 {{0, 0}, {400, 300}, {}}};
    for (const Case& c : cases) EXPECT_EQ(BestFitRect(c.image, c.client), c.expected) << c.image.width() << "x" << c.image.height();
}

TEST(FilePreview, SizeLimitOnSparseFiles) {
    ScratchFolder scratch;
    // The limit is inclusive: a file of exactly the maximum size opens, one byte more is refused.
    for (const auto& [extra, accepted] : {std::pair<off_t, bool>{0, true}, {1, false}}) {
        const std::string path = scratch.File("sparse" + std::to_string(extra));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extending by truncation sets the length without writing data, so the test needs hardly
        // any disk space.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPreviewMaxFileSize) + extra), 0);
        ::close(fd);
        PreviewWindowFile file;
        EXPECT_EQ(file.Open(Q(path)), accepted);
        if (accepted) {
            EXPECT_EQ(file.Size(), kPreviewMaxFileSize);
            // Sixteen bytes are asked for four bytes before the end, so the read is cut to four,
            // and the hole reads as zeros.
            EXPECT_EQ(file.Read(static_cast<u32>(kPreviewMaxFileSize) - 4, 16), QByteArray(4, '\0'));
        }
    }
}

}  // namespace
