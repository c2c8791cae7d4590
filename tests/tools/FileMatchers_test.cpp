/*
 * Checks how file name masks and extension lists become regular expressions, and which names the
 * resulting matchers accept. Tables first pin the exact expression text, then the yes or no answer
 * for concrete names, so a failure shows whether the translation or the matching changed. Later
 * tests cover the shortcut for a bare wildcard, masks that are costly to match, the fallback for a
 * list that does not compile, the valid bit of file properties, and the masks the dialogs accept.
 */
#include "ui/tools/match/FileMatchers.h"

#include <gtest/gtest.h>

#include <string>

#include "filesystems/FileProperties.h"

namespace {

// Taken from the matcher's own constants, so the tables state where a wildcard lands without
// fixing its text.
const std::string W = kWildcardAnyRunPattern;   // what '*' becomes
const std::string O = kWildcardOneCharPattern;  // what '?' becomes

struct ExpressionCase {
    int mode;
    const char* mask;
    bool wholeWord;
    std::string expression;
};

TEST(FileNameExpression, TextForEachMask) {
    const ExpressionCase cases[] = {
        {2, "*.jpg", false, W + "\\x2ejpg"},
        {1, "abc", false, W + "abc" + W},
        {1, "abc", true, "abc"},
        {1, "?bc", false, O + "bc" + W},  // a leading '?' stays anchored
        {1, "a*c?", false, "a" + W + "c" + W},  // has '*': no wrapping; the trailing '?' widens
        {1, "a?c", true, "a" + O + "c"},
        // The parentheses are escaped where they stand; the '?' is not last, so it stays one
        // character.
        {2, "a(1)?.txt", false, "a\\x281\\x29" + O + "\\x2etxt"},
        {2, "a**b", false, "a" + W + "b"},
        {2, "a*?b", false, "a" + W + "b"},
        {2, "a?*b", false, "a" + W + "b"},
        {2, "a??b", false, "a" + O + O + "b"},
        {2, "*??*", false, W + W},  // match by match: "*??" then "*"
        {2, "pic?", false, "pic" + W},
        {2, "img.jp?", false, "img\\x2ejp" + O},  // a '.' keeps the trailing '?' in search mode
        {1, "img.jp?", true, "img\\x2ejp" + W},   // find mode always widens it
        {2, "[x]{y}+|^$-", false, "\\x5Bx\\x5D\\x7By\\x7D\\x2B\\x7C\\x5E\\x24\\x2D"},
        {2, "`,<>/:\"", false, "`,<>/:\""},  // passed through unchanged
        {2, "a\\b", false, "a\\x5Cb"},       // a backslash is escaped like the other metacharacters
        {2, "*", false, W},
    };
    for (const ExpressionCase& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(BuildFileNameExpression(c.mask, c.wholeWord, c.mode), c.expression);
        // The matcher takes case sensitivity as its second argument, ahead of whole word, unlike
        // the function above.
        CFileNameMatcher m(c.mask, false, c.wholeWord, c.mode);
        EXPECT_EQ(m.GetExpressionText(), c.expression);
        // No fallback means that the escaped text compiled; the fallback expression would accept
        // far more names.
        EXPECT_FALSE(m.UsedFallback());
    }
}

// GetPattern gives the mask after find wrapping but before translation, so its wildcards are still
// '*' and '?'. A leading '?' blocks just the front star: "?bc" becomes "?bc*". Whole word and
// search mode add none.
TEST(FileNameExpression, KeptPatternCarriesFindWrapping) {
    EXPECT_EQ(CFileNameMatcher("abc", false, false, 1).GetPattern(), "*abc*");
    EXPECT_EQ(CFileNameMatcher("?bc", false, false, 1).GetPattern(), "?bc*");
    EXPECT_EQ(CFileNameMatcher("abc", false, true, 1).GetPattern(), "abc");
    EXPECT_EQ(CFileNameMatcher("abc", false, false, 2).GetPattern(), "abc");
}

struct MatchCase {
    int mode;
    const char* mask;
    bool caseSensitive;
    bool wholeWord;
    const char* name;
    bool expected;
};

TEST(FileNameMatcher, WholeNameTests) {
    const MatchCase cases[] = {
        {1, "abc", false, false, "xABCx.jpg", true},
        {1, "abc", false, true, "abc", true},
        {1, "abc", false, true, "ABC", true},
        {1, "abc", false, true, "xabc", false},
        {1, "abc", true, false, "xABCx.jpg", false},
        {1, "?bc", false, false, "abc.txt", true},
        {1, "?bc", false, false, "xabc", false},
        {1, "a*c?", false, false, "abcdef", true},
        {2, "pic?", false, false, "pic2010.jpg", true},
        {2, "img.jp?", false, false, "img.jpg", true},
        {2, "img.jp?", false, false, "img.jpeg", false},
        {2, "a.b", false, false, "a.b", true},
        {2, "a.b", false, false, "axb", false},
        {2, "(1)", false, false, "(1)", true},
        {2, "a+b", false, false, "a+b", true},
        {2, "a+b", false, false, "aab", false},
        {2, "a(1)?.txt", false, false, "a(1)x.txt", true},
        {2, "a(1)?.txt", false, false, "a(1).txt", false},
        {2, "*.jpg", true, false, "a.jpg", true},
        {2, "*.jpg", true, false, "a.JPG", false},
        {2, "*.jpg", false, false, "a.JPG", true},
        {2, "a\\b", false, false, "a\\b", true},
        // A forbidden character never meets a wildcard.
        {2, "*", false, false, "a:b", false},
        {2, "a?b", false, false, "a?b", false},
        {2, "a?b", false, false, "a*b", false},
        {2, "a*", false, false, "a|", false},
        {2, "*.jpg", false, false, "x/y.jpg", false},
        {2, "*", false, false, "a\"b<c>", false},
        {2, "*", false, false, "", true},
        // UTF-8 names: '?' is one character, letter case folds beyond ASCII.
        {2, "caf?.jpg", false, false, "Café.jpg", true},
        {2, "caf?.jpg", false, false, "Caféé.jpg", false},
        {2, "*.jpg", false, false, "Café.jpg", true},
        {2, "?", false, false, "é", true},
        {2, "??.jpg", false, false, "é.jpg", false},
        {2, "??.jpg", false, false, "日本.jpg", true},
        {2, "é*", false, false, "École.jpg", true},
        {2, "é*", true, false, "École.jpg", false},
        {1, "ü", false, false, "MÜLLER.jpg", true},
        {2, "*ß*", false, false, "Fuß.png", true},
        // Not valid UTF-8: matched as bytes.
        {2, "??.jpg", false, false, "\xff\xfe.jpg", true},
    };
    for (const MatchCase& c : cases) {
        // Masks repeat in the table, so the trace needs the name as well.
        SCOPED_TRACE(std::string(c.mask) + " / " + c.name);
        CFileNameMatcher m(c.mask, c.caseSensitive, c.wholeWord, c.mode);
        EXPECT_EQ(m.Matches(c.name), c.expected);
    }
}

// The bare wildcard is answered without the engine: alike for every kind of name.
TEST(FileNameMatcher, BareWildcardAnswersAsTheEngine) {
    CFileNameMatcher any("*", false, false, 2);
    // Several stars in a row mean the same as one, and case sensitivity must not matter when there
    // are no letters to compare.
    CFileNameMatcher stars("***", true, false, 2);
    const char* names[] = {"", "a", "IMG_0001.JPG", "Café.jpg", "a/b", "a*b", "a?b", "a:b", "a\"b", "a<b",
                           "a>b", "a|b", "a\\b", "\xff\xfe", "日本語.png", "a b,c;d[e]{f}(g)+h^$-"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(any.Matches(name), any.MatchesThroughEngine(name));
        EXPECT_EQ(stars.Matches(name), stars.MatchesThroughEngine(name));
    }
    // Agreement alone would also hold if both routes were wrong in the same way, so one accepted
    // and one refused name are pinned outright.
    EXPECT_TRUE(any.Matches("Café.jpg"));
    EXPECT_FALSE(any.Matches("a|b"));
}

// A mask that makes a backtracking engine explode is answered "no match" in bounded time by both
// engines (each gives up at its bound), and the matcher still works afterwards.
TEST(FileNameMatcher, BacktrackingMaskIsNoMatchOnBothEngines) {
    // With no 'b' to find, a plain backtracking search could try about 66 million ways to place
    // the four literal a's among 201 before giving up.
    CFileNameMatcher bytes("*a*a*a*a*b", false, false, 2);
    EXPECT_FALSE(bytes.Matches(std::string(201, 'a')));
    EXPECT_TRUE(bytes.Matches("aaaab"));

    std::string wide;
    // "ä" takes more than one byte in UTF-8, so the fill constructor used above cannot repeat it.
    for (int i = 0; i < 201; ++i) wide += "ä";
    CFileNameMatcher unicode("*ä*ä*ä*ä*?b", false, false, 2);
    EXPECT_FALSE(unicode.Matches(wide));
    // The "*?" before the 'b' merges into one any-run wildcard, which takes the 'x' here.
    EXPECT_TRUE(unicode.Matches("ääääxb"));
}

// Each element becomes its own group, closed by '$' so that the extension must end the name. An
// empty list gives the same text as "*".
TEST(FileTypeExpression, TextForEachList) {
    EXPECT_EQ(BuildFileTypeExpression(".jpg;.jpeg"), "(" + W + "\\x2ejpg$)|(" + W + "\\x2ejpeg$)");
    EXPECT_EQ(BuildFileTypeExpression("*"), "(" + W + "$)");
    EXPECT_EQ(BuildFileTypeExpression(""), "(" + W + "$)");
    EXPECT_EQ(BuildFileTypeExpression(".jpg"), "(" + W + "\\x2ejpg$)");
    // Empty elements name no extension: dropped, at the ends and between two ';'.
    EXPECT_EQ(BuildFileTypeExpression(";.jpg;;.png;"), "(" + W + "\\x2ejpg$)|(" + W + "\\x2epng$)");
}

// The dot is literal, so "xjpg" fails, and '$' refuses "x.jpg.bak". The part before the extension
// is still a wildcard that rejects forbidden characters, hence no match for "a:b.jpg".
TEST(FileTypeMatcher, EndsInAListedExtension) {
    struct Case {
        const char* list;
        const char* name;
        bool expected;
    } cases[] = {
        {"*", "anything.x", true},      {"*", "noextension", true},   {"*", "a:b", false},
        {".jpg;.jpeg", "x.JPEG", true}, {".jpg;.jpeg", "x.jpg", true}, {".jpg;.jpeg", "x.jpg.bak", false},
        {".jpg;.jpeg", "a:b.jpg", false}, {".jpg;.jpeg", "xjpg", false}, {".jpg;;.png", "x.gif", false},
        {".jpg;.jpeg;.jpe", "Café.JPE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.name);
        CFileTypeMatcher m(c.list);
        EXPECT_FALSE(m.UsedFallback());
        EXPECT_EQ(m.Matches(c.name), c.expected);
    }
}

// Unlike in a name mask, the parenthesis in a list is not escaped, so the unclosed group fails to
// compile. The matcher then uses the bare wildcard, which ignores the extension but still refuses
// "a:b".
TEST(FileTypeMatcher, ListThatDoesNotCompileFallsBackToEveryName) {
    CFileTypeMatcher m(".j(pg");
    EXPECT_TRUE(m.UsedFallback());
    EXPECT_EQ(m.GetExpressionText(), W);
    EXPECT_TRUE(m.Matches("x.png"));
    EXPECT_TRUE(m.Matches("X.PNG"));
    EXPECT_FALSE(m.Matches("a:b"));
}

TEST(MatchFileNameAndType, NeedTheNameValidBit) {
    CMyFileProperties p;
    p.SetName("photo.jpg");
    CFileNameMatcher name("*.jpg", false, false, 2);
    CFileTypeMatcher type(".jpg");
    // 0xFE clears bit 0 alone. The name itself is already set, so the refusals below come from the
    // bit and not from a missing name.
    p.m_dwValidFields = 0xFE;  // everything but the name
    EXPECT_FALSE(MatchFileName(&p, name));
    EXPECT_FALSE(MatchFileType(&p, type));
    p.m_dwValidFields = 0x01;
    EXPECT_TRUE(MatchFileName(&p, name));
    EXPECT_TRUE(MatchFileType(&p, type));
    // Null properties count as no match.
    EXPECT_FALSE(MatchFileName(nullptr, name));
}

// The two checks agree on the masks listed here except the empty one, which find accepts and
// search refuses.
TEST(TypedMasks, DialogsRefuseForbiddenCharacters) {
    // Each string holds a single forbidden character, so a failure names the one that slipped
    // through.
    for (const char* bad : {"a\\b", "a/b", "a:b", "a\"b", "a<b", "a>b", "a|b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsAcceptableSearchMask(bad));
        EXPECT_FALSE(IsAcceptableFindMask(bad));
    }
    EXPECT_FALSE(IsAcceptableSearchMask(""));
    EXPECT_TRUE(IsAcceptableFindMask(""));
    // '*' and '?' cannot be matched inside a file name by a wildcard, but in a typed mask they are
    // the wildcards and must pass.
    for (const char* good : {"*", "a(1)?.txt", "Café*.jpg", "[x]{y}"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(IsAcceptableSearchMask(good));
        EXPECT_TRUE(IsAcceptableFindMask(good));
    }
}

}  // namespace
