// Our RTF reader on hand-written edge cases and on documents pandoc writes, and the view that lets
// nothing be copied.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>

#include "tests/support/ScratchFolder.h"
#include "ui/controls/RtfReader.h"

namespace {

// Checks RTF parsing at three levels: exact text and run formatting for small literals, word order
// against pandoc's plain text for a generated document, and what a user can do in the dialog's
// view. ParseRtf turns bytes into paragraphs of formatted runs; PlainText and BuildRtfDocument are
// two ways out of that result, and both are compared with expected text. The pandoc and dialog
// tests each write their input to their own ScratchFolder, so neither relies on the other having
// run.
TEST(RtfReader, HandWrittenCases) {
    struct Case {
        const char* what;
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"code page 1252 escape", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", QString::fromUtf8("caf\u00e9")},
        {"code page 1251 escape", "{\\rtf1\\ansi\\ansicpg1251 \\'e9\\'f6}", QString::fromUtf8("\u0439\u0446")},
        {"unicode with fallback", "{\\rtf1 a\\u8364?b\\uc2\\u-3913 xyc}", QString::fromUtf8("a\u20acb\uf0b7c")},
        {"paragraphs and escapes", "{\\rtf1 one\\par two \\{x\\} \\\\}", QStringLiteral("one\ntwo {x} \\")},
        {"pictures, objects and unknown groups skipped",
         "{\\rtf1 {\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}A{\\pict\\pngblip 89504e47}B{\\object{\\objdata 00}}C{\\*\\unknown zz}D}",
         QStringLiteral("ABCD")},
        {"unbalanced: missing closing braces", "{\\rtf1 {\\b bold {\\i more", QStringLiteral("bold more")},
        {"unbalanced: extra closing braces", "{\\rtf1 a}}}}b}", QStringLiteral("ab")},
        {"cut inside an escape", "{\\rtf1 x\\'e", QStringLiteral("x")},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseRtf(c.rtf).PlainText(), c.text) << c.what;

    const RtfDocument styled = ParseRtf("{\\rtf1 plain {\\b bold \\i both} \\ul under\\ulnone}");
    ASSERT_EQ(styled.paragraphs.size(), 1u);
    const auto& runs = styled.paragraphs[0].runs;
    // The five runs are "plain ", "bold ", "both", " " and "under". Closing the group ends bold
    // and italic, so the space after it is a run of its own.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_TRUE(runs[1].bold && !runs[1].italic);
    EXPECT_TRUE(runs[2].bold && runs[2].italic);
    EXPECT_TRUE(runs[4].underline && !runs[4].bold);

    // Deep nesting ends at the bound without growing the stack; text beyond it is dropped.
    const QByteArray deep = "{\\rtf1 top" + QByteArray(200000, '{') + "inner" + QByteArray(200000, '}') + " end}";
    // Braces beyond the bound must still be counted in pairs, or " end" would be taken as nested
    // text and dropped too.
    EXPECT_EQ(ParseRtf(deep).PlainText(), QStringLiteral("top end"));
    QTextDocument document;
    BuildRtfDocument(styled, &document);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("plain bold both under"));
}

TEST(RtfReader, PandocDocumentsReadAsPandocsPlainText) {
    if (std::system("pandoc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "pandoc is not installed";
    ScratchFolder scratch;
    WriteWholeFile(scratch.File("doc.md"), [] {
        const std::string md = "# Title\n\nFirst paragraph with *italic* and **bold** words.\n\n"
                               "Second one: caf\xC3\xA9, \xE2\x82\xAC, \xD0\x96.\n\n- item one\n- item two\n";
        return std::vector<u8>(md.begin(), md.end());
    }());
    // With -s pandoc writes a complete RTF document, header included, instead of a bare fragment.
    ASSERT_EQ(std::system(("pandoc -s -t rtf -o " + scratch.File("doc.rtf") + " " + scratch.File("doc.md")).c_str()), 0);
    ASSERT_EQ(std::system(("pandoc -t plain --wrap=none -o " + scratch.File("doc.txt") + " " + scratch.File("doc.md")).c_str()), 0);
    const std::vector<u8> rtf = ReadWholeFile(scratch.File("doc.rtf"));
    const std::vector<u8> plain = ReadWholeFile(scratch.File("doc.txt"));
    // Bullets, punctuation and line breaks become spaces, so layout differences don't matter. The
    // euro sign is a symbol, not a letter, and without its exception a wrongly decoded one could
    // go unnoticed.
    const auto words = [](const QString& s) {
        QString cleaned;
        for (QChar c : s) cleaned += (c.isLetterOrNumber() || c == QChar(0x20AC)) ? c : QChar(u' ');
        return cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const QString ours = ParseRtf(QByteArray(reinterpret_cast<const char*>(rtf.data()), static_cast<qsizetype>(rtf.size()))).PlainText();
    const QString theirs = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
    EXPECT_EQ(words(ours), words(theirs)) << ours.toStdString();
}

TEST(RtfReader, NothingCanBeSelectedOrCopied) {
    ScratchFolder scratch;
    const std::string rtf = "{\\rtf1 " + [] {
        std::string s;
        // 200 paragraphs make the text taller than the view, which the scrolling check at the end
        // needs.
        for (int i = 0; i < 200; ++i) s += "line " + std::to_string(i) + "\\par ";
        return s;
    }() + "}";
    WriteWholeFile(scratch.File("a.rtf"), std::vector<u8>(rtf.begin(), rtf.end()));
    CRtfPreviewerDlg dialog;
    ASSERT_TRUE(dialog.SetFile(QString::fromStdString(scratch.File("a.rtf")), QStringLiteral("a.rtf")));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CCopyLimitedRichEditCtrl* view = dialog.View();
    EXPECT_TRUE(view->document()->toPlainText().startsWith(QStringLiteral("line 0\nline 1")));
    // A known clipboard text makes a copy that gets through visible as a change.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(view->viewport(), QPoint(150, 120));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(150, 120));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_FALSE(view->textCursor().hasSelection());
    // Copy is tried again because the first attempt followed Ctrl+A alone, before the keyboard,
    // drag and double-click selections.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    // Plain keys scroll.
    const int top = view->verticalScrollBar()->value();
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_GT(view->verticalScrollBar()->value(), top);
}

}  // namespace
