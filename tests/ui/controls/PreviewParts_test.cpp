// The byte-level parts of the previews and thumbnails: line starts and pages, the size limit, the
// RTF test, the temporary names, thumbnail sizes and the request queue.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/ScratchFolder.h"
#include "ui/controls/PreviewPages.h"
#include "ui/controls/RtfPreview.h"
#include "ui/controls/TempPathName.h"
#include "ui/controls/ThumbnailQueue.h"

namespace {

// Checks the byte-level parts on small inputs with known results, mostly without any window. For
// the page tests a byte array in memory takes the place of a file behind a PreviewReader:
// TextLineStarts cuts it into lines, and those starts then drive TextPageText and
// TextLineFromOffset, which must agree on where a line begins. The size, RTF and name tests work
// on real files in a ScratchFolder, because they depend on what the file system reports. The name
// holder and the request queue are also used from several threads at once, with results merged or
// drained only after the threads are joined.
PreviewReader ReaderOf(const QByteArray& bytes) {
    return [bytes](u32 offset, u32 length) { return bytes.mid(offset, length); };
}

// The starts carry one entry more than there are lines, the last being the end of the text:
// "ab\ncd\n" has starts 0, 3, 6 and so lengths 3, 3. A lone 0, as for empty input, gives no
// lengths.
std::vector<u32> LineLengths(const std::vector<u32>& starts) {
    std::vector<u32> out;
    for (size_t i = 1; i < starts.size(); ++i) out.push_back(starts[i] - starts[i - 1]);
    return out;
}

TEST(PreviewPages, TextLineStarts) {
    QByteArray twoByte(159, 'a');
    twoByte += "\x82\xA0";  // a two-byte character at bytes 160 and 161 of the line
    // Kept as a separate literal because b and c are hex digits and would be read as part of the
    // \xA0 escape. The 163 bytes split as 159 + 4: a cut at 160 would part the two-byte character,
    // so it moves whole to the next line.
    twoByte += "bc";
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<u32> lengths;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"one byte", QByteArray("x"), {1}},
        {"400 bytes", QByteArray(400, 'x'), {160, 160, 80}},
        {"final line feed", QByteArray("ab\ncd\n"), {3, 3}},
        {"empty lines", QByteArray("\n\n\n"), {1, 1, 1}},
        {"two-byte character at the 160th byte", twoByte, {159, 4}},
        {"high bytes in pairs", QByteArray(162, '\xC3'), {160, 2}},
    };
    for (const Case& c : cases) {
        const std::vector<u32> starts = TextLineStarts(c.bytes);
        EXPECT_EQ(LineLengths(starts), c.lengths) << c.what;
        // Even an empty text has a first start, so callers may read front() without a check.
        EXPECT_EQ(starts.front(), 0u) << c.what;
    }
    // Line 10 of 20-byte lines starts at 200; hex line 12 (offset 192) lies in text line 9.
    QByteArray lines;
    // Nineteen letters and a line feed make 20 bytes a line, 600 in all.
    for (int i = 0; i < 30; ++i) lines += QByteArray(19, 'a' + static_cast<char>(i % 26)) + '\n';
    const std::vector<u32> starts = TextLineStarts(lines);
    EXPECT_EQ(starts[10], 200u);
    EXPECT_EQ(200u / 16, 12u);
    EXPECT_EQ(TextLineFromOffset(starts, 12 * 16), 9u);
    EXPECT_EQ(TextLineFromOffset(starts, static_cast<u32>(lines.size())), 0u);
}

TEST(PreviewPages, HexAndTextPages) {
    const QString header = QStringLiteral("Offset  \t\t\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\tA\tB\tC\tD\tE\tF\r\n");
    QByteArray bytes17;
    for (int i = 0; i < 17; ++i) bytes17 += static_cast<char>(i + 0x30);
    // A control byte, which the character column must show as a dot while the hex column keeps 01.
    bytes17[3] = '\x01';
    const QString page17 = HexPageText(ReaderOf(bytes17), 17, 0, 10);
    const QStringList lines = page17.split(QStringLiteral("\r\n"));
    // The header, two hex lines and the empty piece that split leaves after the final CR LF.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0] + "\r\n", header);
    EXPECT_EQ(lines[1], QStringLiteral("00000000\t\t30\t31\t32\t01\t34\t35\t36\t37\t38\t39\t3A\t3B\t3C\t3D\t3E\t3F\t\t012.456789:;<=>?\t"));
    // The last line pads its 15 absent bytes with blank cells so the character column stays
    // aligned, and puts one more tab before that column than a full line does.
    QString last = QStringLiteral("00000010\t\t40\t");
    for (int i = 0; i < 15; ++i) last += QStringLiteral(" \t");
    EXPECT_EQ(lines[2], last + QStringLiteral("\t\t@\t"));
    // Exactly 16 bytes: one line in the last-line form.
    const QString page16 = HexPageText(ReaderOf(bytes17.left(16)), 16, 0, 10);
    EXPECT_TRUE(page16.contains(QStringLiteral("3E\t3F\t\t\t012"))) << page16.toStdString();
    // A partly filled line counts as a whole one: 17 bytes need a second line for a single byte.
    EXPECT_EQ(HexLineCount(16), 1u);
    EXPECT_EQ(HexLineCount(17), 2u);

    // The text page: control bytes become blanks, the first line is pulled back to fill the page,
    // UTF-8 shows as UTF-8 and other bytes as Latin-1.
    const QByteArray text = QByteArray("one\ttab\n") + "caf\xC3\xA9\n" + "caf\xE9\n" + "four\n";
    // The starts are 0, 8, 14, 19 and 24; the second line is one byte longer than the third
    // because its accented letter takes two bytes in UTF-8.
    const std::vector<u32> starts = TextLineStarts(text);
    EXPECT_EQ(TextPageText(ReaderOf(text), starts, 3, 2),
              QString::fromUtf8("caf\u00E9 \t\r\nfour \t\r\n"));
    EXPECT_EQ(TextPageText(ReaderOf(text), starts, 0, 1), QStringLiteral("one tab \t\r\n"));
    // An unreadable line is left out.
    const PreviewReader failing = [text](u32 offset, u32 length) { return offset == 0 ? QByteArray() : text.mid(offset, length); };
    // The reader fails only at offset 0, the first line. The page is not topped up with a further
    // line, so one line comes back for the two asked for.
    EXPECT_EQ(TextPageText(failing, starts, 0, 2), QString::fromUtf8("caf\u00E9 \t\r\n"));
}

// The limit itself is still accepted; one byte more is refused.
TEST(PreviewPages, SizeLimitOnSparseFiles) {
    ScratchFolder scratch;
    for (const auto& [extra, accepted] : {std::pair<u64, bool>{0, true}, {1, false}}) {
        const std::string path = scratch.File("sparse" + std::to_string(extra));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extending with ftruncate sets the size without writing data, so files of this size cost
        // next to no disk space or time.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPreviewMaxFileSize + extra)), 0);
        ::close(fd);
        EXPECT_EQ(PreviewSizeAccepted(static_cast<u64>(QFile(QString::fromStdString(path)).size())), accepted);
    }
}

// The opening tag is matched in any case, and the closing brace may be followed by line ends and
// zeros but must lie within the last 512 bytes. With 100 line feeds after it the brace is still in
// that range; with 600 it is not.
TEST(RtfTest, EdgeCases) {
    ScratchFolder scratch;
    struct Case {
        const char* what;
        QByteArray bytes;
        bool rtf;
    } cases[] = {
        {"five bytes without the brace", QByteArray("{\\rtf"), false},
        {"brace then CR LF and zeros", QByteArray("{\\rtf}\r\n") + QByteArray(3, '\0'), true},
        {"upper case", QByteArray("{\\RTF1 x}"), true},
        {"four bytes", QByteArray("{\\rt"), false},
        {"600 bytes then 100 line feeds", QByteArray("{\\rtf1 ") + QByteArray(493, 'x') + "}" + QByteArray(100, '\n'), true},
        {"brace beyond the last 512 bytes", QByteArray("{\\rtf1 }") + QByteArray(600, '\n'), false},
        {"not rtf", QByteArray("{\\xyz}"), false},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.File("f.rtf");
        WriteWholeFile(path, std::vector<u8>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(IsRtfFile(QString::fromStdString(path)), c.rtf) << c.what;
    }
    // A file that cannot be opened is simply not RTF.
    EXPECT_FALSE(IsRtfFile(QString::fromStdString(scratch.File("missing"))));
}

TEST(TempNames, DistinctAcrossThreadsPrivateAndNeverFollowLinks) {
    CTempPathNameSignle holder;
    const QString first = holder.MakeTempFileName();
    const QString second = holder.MakeTempFileName();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("~@!")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(holder.Folder()).constData(), &st), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFile::exists(first)) << "the writer creates the file";

    // Deleting the first leaves the second.
    for (const QString& n : {first, second}) QFile(n).open(QIODevice::WriteOnly);
    EXPECT_TRUE(holder.DeleteTempFile(first));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_FALSE(holder.DeleteTempFile(first)) << "forgotten once deleted";

    // A name never handed out is not deleted; a planted link is removed, its target kept.
    ScratchFolder scratch;
    const std::string target = scratch.File("precious");
    WriteWholeFile(target, {1, 2, 3});
    const QString planted = holder.MakeTempFileName();
    // The link sits at a name the holder did hand out, so the deletion goes ahead and must act on
    // the link, not on what it points to.
    ASSERT_EQ(::symlink(target.c_str(), QFile::encodeName(planted).constData()), 0);
    EXPECT_TRUE(holder.DeleteTempFile(planted));
    EXPECT_EQ(ReadWholeFile(target), (std::vector<u8>{1, 2, 3}));
    EXPECT_FALSE(holder.DeleteTempFile(QString::fromStdString(target)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));

    // Each thread fills a set of its own, so the holder is the only object they share. The vector
    // has its full size before any thread starts, which keeps the captured references valid.
    std::vector<std::set<QString>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& names : perThread)
        threads.emplace_back([&holder, &names] {
            for (int i = 0; i < 200; ++i) names.insert(holder.MakeTempFileName());
        });
    for (auto& t : threads) t.join();
    std::set<QString> all;
    for (const auto& names : perThread) all.insert(names.begin(), names.end());
    // Four threads times 200 names: a name given out twice, in one thread or across two, would
    // make the merged set smaller.
    EXPECT_EQ(all.size(), 800u);
}

TEST(Thumbnails, SizesFilesAndRequests) {
    struct SizeCase {
        int w, h;
        QSize expected;
    } sizes[] = {{60, 40, {60, 40}}, {1600, 1200, {80, 60}}, {1, 1000, {1, 80}}, {80, 10, {80, 10}},
                 {79, 79, {79, 79}}, {60000, 60000, {80, 80}}, {100000, 1, {80, 1}}};
    // The longer side is brought down to 80 and the other follows in proportion, 1600x1200 giving
    // 80x60. Small pictures are not enlarged, and a side never falls below 1, as for 1x1000.
    for (const SizeCase& c : sizes) EXPECT_EQ(ThumbnailSize(c.w, c.h), c.expected) << c.w << "x" << c.h;

    // 0x500000 bytes, 5 MiB, is the largest size allowed.
    EXPECT_TRUE(ThumbnailFileAllowed(0x500000, 0));
    EXPECT_FALSE(ThumbnailFileAllowed(0x500001, 0));
    EXPECT_FALSE(ThumbnailFileAllowed(6 * 1024 * 1024, 0));
    EXPECT_FALSE(ThumbnailFileAllowed(0x8000000000000000ull, 0)) << "a damaged size is huge, not negative";
    EXPECT_FALSE(ThumbnailFileAllowed(~0ull, 0));
    // The size of 100 would pass, so the attribute alone causes the refusal.
    EXPECT_FALSE(ThumbnailFileAllowed(100, 0x40));

    // A hint of 10-20 with 12 waiting queues the others newest first; 12 keeps its place; indexes
    // with an entry are skipped.
    ThumbnailRequests requests;
    // An empty predicate skips nothing.
    requests.Queue(12, 12, {});
    requests.Queue(10, 20, [](int i) { return i == 15; });
    EXPECT_EQ(requests.Snapshot(), (std::deque<int>{20, 19, 18, 17, 16, 14, 13, 11, 10, 12}));
    requests.Clear();
    // A hundred requests are cut to the newest 40, 99 down to 60; the oldest drop off the back.
    requests.Queue(0, 99, {});
    const std::deque<int> kept = requests.Snapshot();
    ASSERT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.front(), 99);
    EXPECT_EQ(kept.back(), 60);
    int index = -1;
    ASSERT_TRUE(requests.TakeFront(&index));
    EXPECT_EQ(index, 99);

    // Taking and queueing from two threads loses and doubles nothing.
    requests.Clear();
    // Touched by the loader alone until the join and by this thread alone afterwards, so it needs
    // no lock.
    std::set<int> taken;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        int i = 0;
        // The loader stops only when a take fails and done is set. A batch queued between those
        // two steps may stay behind, which is why the queue is drained again after the join.
        for (;;) {
            if (requests.TakeFront(&i)) EXPECT_TRUE(taken.insert(i).second) << i;
            else if (done.load()) break;
        }
    });
    // The queue keeps 40 entries at most, so the number taken depends on how well the loader keeps
    // up; the checks are therefore on doubles and range, not on a total.
    for (int i = 0; i < 2000; i += 10) requests.Queue(i, i + 9, {});
    done = true;
    loader.join();
    int left = 0;
    while (requests.TakeFront(&left)) EXPECT_TRUE(taken.insert(left).second);
    for (int i : taken) EXPECT_TRUE(i >= 0 && i < 2000);
}

}  // namespace
