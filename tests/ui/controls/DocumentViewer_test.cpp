// The desktop viewer for office documents, with a recorder in its place: a program that writes
// down the arguments it was given and the bytes of the file it was handed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

#include "tests/support/ScratchFolder.h"
#include "tests/ui/controls/CompoundFileBuilder.h"
#include "ui/controls/DocumentViewer.h"

namespace {

// A viewer that records its argument count, each argument on its own line, and a copy of the
// file named by its first argument, then renames the record into place so a reader never sees
// half of it.
std::string MakeRecorder(const ScratchFolder& scratch) {
    const std::string script = scratch.File("recorder.sh");
    const std::string record = scratch.File("record");
    const std::string text = "#!/bin/sh\n"
                             "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" + record + ".part'\n"
                             "cat \"$1\" > '" + record + ".bytes'\n"
                             "mv '" + record + ".part' '" + record + "'\n";
    WriteWholeFile(script, std::vector<u8>(text.begin(), text.end()));
    ::chmod(script.c_str(), 0700);
    return script;
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (QFileInfo::exists(QString::fromStdString(path))) return true;
        QTest::qWait(10);
    }
    return false;
}

TEST(DocumentViewer, ANameOfShellCharactersArrivesAsOneArgumentOnACopyThatOutlivesTheFile) {
    ScratchFolder scratch;
    const std::string recorder = MakeRecorder(scratch);
    const std::vector<u8> document = BuildCompound(512, 1, RootWith(u"WordDocument", u"x"));
    const std::string extracted = scratch.File("~@!1.tmp");
    WriteWholeFile(extracted, document);
    const QString title = QStringLiteral("Report \"final\"; $(touch pwned) `id` it's.doc");
    QString copy;
    ASSERT_TRUE(OpenWithDocPeek(QString::fromStdString(extracted), title, QString::fromStdString(recorder), &copy));
    // The page deletes its extracted file at once; the viewer still has its copy.
    ::unlink(extracted.c_str());
    ASSERT_TRUE(WaitForFile(scratch.File("record")));
    const std::vector<u8> recordBytes = ReadWholeFile(scratch.File("record"));
    const std::string record(recordBytes.begin(), recordBytes.end());
    EXPECT_EQ(record, "1\n" + copy.toStdString() + "\n");
    EXPECT_EQ(QFileInfo(copy).fileName(), title);
    EXPECT_TRUE(ReadWholeFile(scratch.File("record.bytes")) == document);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(scratch.File("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
    // Only its owner can enter the copy's folder.
    EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
}

TEST(DocumentViewer, NothingStartsForAFileThatIsNoCompoundFile) {
    ScratchFolder scratch;
    const std::string recorder = MakeRecorder(scratch);
    const std::string plain = scratch.File("plain.doc");
    WriteWholeFile(plain, std::vector<u8>(4096, 'A'));
    EXPECT_FALSE(OpenWithDocPeek(QString::fromStdString(plain), QStringLiteral("plain.doc"),
                                 QString::fromStdString(recorder)));
    QTest::qWait(100);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(scratch.File("record"))));
    // A viewer that cannot be started is told as such.
    const std::string doc = scratch.File("a.doc");
    WriteWholeFile(doc, BuildCompound(512, 1, RootWith(u"Book", u"x")));
    EXPECT_FALSE(OpenWithDocPeek(QString::fromStdString(doc), QStringLiteral("a.doc"),
                                 QString::fromStdString(scratch.File("no such viewer"))));
}

TEST(DocumentViewer, CopyNames) {
    const struct {
        const char* path;
        const char* title;
        const char* name;
    } cases[] = {
        {"/t/~@!1.tmp", "Budget.xls", "Budget.xls"},
        {"/t/~@!1.tmp", "../../etc/passwd", "passwd"},
        {"/t/~@!1.doc", "..", "document.doc"},
        {"/t/~@!1", "", "document"},
        {"/t/x.xls", "dir/", "document.xls"},
    };
    for (const auto& c : cases) EXPECT_EQ(ViewerCopyName(c.path, c.title), QString::fromUtf8(c.name)) << c.title;
}

}  // namespace
