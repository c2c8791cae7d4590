// Whole-name tests of found files against a typed mask with the wildcards '*' and '?'
// (CFileNameMatcher) or against a ';'-separated extension list (CFileTypeMatcher). Each turns its
// text into a regular expression once, in its constructor, and then tests any number of names.
//
// Names in the found-file tree are UTF-8. The byte engine gives the right answer for a name that
// is plain ASCII, and for any name when the expression neither holds a one-character wildcard nor
// a non-ASCII letter: a '*' run passes every byte of a multi-byte character alike. Only a name with
// a non-ASCII character tested against an expression with a '?' wildcard or a non-ASCII letter is
// decoded once to UTF-32 and matched by the Unicode engine, so that '?' stands for one character
// and letter case folds beyond ASCII. Both engines work on random-access text, which keeps their
// bound on backtracking: a mask that would take exponential time makes the engine give up, and
// giving up counts as no match.
//
// Plain C++: no Qt header, so the headless driver and the tests use the same matchers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class IFileProperties;

// What every '*' of a mask becomes: any run of characters other than '/', '*', '?', ':', '"',
// '<', '>' and '|'.
extern const char* const kWildcardAnyRunPattern;  // [^/\x2A\x3F:"<>|]*
// What every '?' of a mask becomes: exactly one such character.
extern const char* const kWildcardOneCharPattern;  // [^/\x2A\x3F:"<>|]{1}

// Mode 1 is the find dialog's: a mask without '*' matches anywhere in a name unless whole word is
// on. Mode 2 is the search filter's whole-mask mode (always passed whole word off).
enum FileNameMatchMode : int { MATCH_MODE_FIND = 1, MATCH_MODE_SEARCH = 2 };

// The expression text built from a mask, before compiling: wrapping (mode 1), collapsing wildcard
// runs, the trailing '?', escaping metacharacters and '.', then the two wildcards. Pure.
std::string BuildFileNameExpression(std::string pattern, bool wholeWord, int mode);

// The expression text built from an extension list such as ".jpg;.jpeg" (an empty list counts as
// "*"): `(*\x2ejpg$)|(*\x2ejpeg$)` with every '*' made the any-run wildcard. Pure.
std::string BuildFileTypeExpression(std::string list);

// The compiled pair of engines behind one expression.
class CompiledNameExpression;

class CFileNameMatcher {
public:
    // pattern is never empty (callers put "*" in place of an empty mask). When the expression does
    // not compile, the matcher falls back to the bare wildcard "*" with the same case flag.
    CFileNameMatcher(std::string pattern, bool caseSensitive, bool wholeWord, int mode);
    ~CFileNameMatcher();
    CFileNameMatcher(const CFileNameMatcher&) = delete;
    CFileNameMatcher& operator=(const CFileNameMatcher&) = delete;

    // The mask as kept (mode 1's wrapping applied).
    const std::string& GetPattern() const { return m_pattern; }
    bool IsCaseSensitive() const { return m_bCaseSensitive; }
    // The text that was compiled: the built expression, or the fallback's.
    const std::string& GetExpressionText() const;
    bool UsedFallback() const;

    // Whole-name test of one UTF-8 name; false when the engine gives up.
    bool Matches(std::string_view utf8Name) const;
    // The same test always through a regular-expression engine, without the shortcut for the bare
    // wildcard (which must answer alike).
    bool MatchesThroughEngine(std::string_view utf8Name) const;

private:
    std::string m_pattern;
    bool m_bCaseSensitive = false;
    std::unique_ptr<CompiledNameExpression> m_expression;
};

class CFileTypeMatcher {
public:
    // list is an extension list such as ".jpg;.jpeg;.jpe", or "*" for every file. Always
    // case-insensitive; falls back to the bare wildcard when the expression does not compile.
    explicit CFileTypeMatcher(std::string list);
    ~CFileTypeMatcher();
    CFileTypeMatcher(const CFileTypeMatcher&) = delete;
    CFileTypeMatcher& operator=(const CFileTypeMatcher&) = delete;

    const std::string& GetList() const { return m_list; }
    const std::string& GetExpressionText() const;
    bool UsedFallback() const;

    bool Matches(std::string_view utf8Name) const;

private:
    std::string m_list;
    std::unique_ptr<CompiledNameExpression> m_expression;
};

// False unless the properties' name is valid (valid-field bit 0x01); otherwise the whole-name test
// of the name against the matcher.
bool MatchFileName(const IFileProperties* properties, const CFileNameMatcher& matcher);
bool MatchFileType(const IFileProperties* properties, const CFileTypeMatcher& matcher);

// The checks the dialogs make on a typed mask before building a matcher: the search dialog's
// `[^\x5c/:"<>|]+` (one or more characters, none of '\', '/', ':', '"', '<', '>', '|') and the
// find dialog's `[^\x5c/:"<>|]*` (the same, empty allowed).
bool IsAcceptableSearchMask(std::string_view mask);
bool IsAcceptableFindMask(std::string_view mask);
