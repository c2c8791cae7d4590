#include "ui/tools/match/FileMatchers.h"

#include <boost/regex.hpp>
#include <boost/regex/icu.hpp>

#include <iterator>
#include <list>
#include <locale>
#include <vector>

#include "filesystems/FileProperties.h"

const char* const kWildcardAnyRunPattern = "[^/\\x2A\\x3F:\"<>|]*";
const char* const kWildcardOneCharPattern = "[^/\\x2A\\x3F:\"<>|]{1}";

namespace {

constexpr u32 kValidName = 0x01;

// The characters the wildcards never stand for.
constexpr std::string_view kForbiddenInNames = "/*?:\"<>|";

// The wildcard texts as replacement formats: in a format a doubled backslash yields one, so what
// lands in the expression is the text above.
const char* const kAnyRunFormat = "[^/\\\\x2A\\\\x3F:\"<>|]*";
const char* const kOneCharFormat = "[^/\\\\x2A\\\\x3F:\"<>|]{1}";

// Runs of wildcards that stand for one '*': stars then question marks, question marks then stars,
// or stars alone. Question marks alone stay, one character each.
const char* const kWildcardRunsPattern = "(\\*+\\?+)|(\\?+\\*+)|(\\*+)";

struct MetaEscape {
    const char* expression;
    const char* format;
};

// Each metacharacter of a mask that must lose its meaning, in the order of the passes. The
// backslash goes first: every later pass inserts backslashes that must stay escapes. The dialogs
// never pass a mask with a backslash, but one that did would otherwise turn the next character
// into an escape, or leave a dangling one that fails to compile and falls back to matching every
// name.
const MetaEscape kMetaEscapes[] = {
    {"\\\\", "\\\\x5C"}, {"\\[", "\\\\x5B"}, {"\\]", "\\\\x5D"}, {"\\{", "\\\\x7B"},
    {"\\}", "\\\\x7D"},  {"\\(", "\\\\x28"}, {"\\)", "\\\\x29"}, {"\\+", "\\\\x2B"},
    {"\\|", "\\\\x7C"},  {"\\^", "\\\\x5E"}, {"\\$", "\\\\x24"}, {"\\-", "\\\\x2D"},
};

// One left-to-right pass: every match replaced, the output never scanned again.
std::string ReplaceAll(const std::string& text, const char* expression, const char* format) {
    return boost::regex_replace(text, boost::regex(expression, boost::regex::perl), std::string(format));
}

bool HasNonAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Strict UTF-8 to UTF-32 into out: no overlong forms, no surrogates, nothing past U+10FFFF. False
// for a name that is not valid UTF-8, which is then matched as bytes.
bool DecodeUtf8(std::string_view text, std::u32string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t length;
        char32_t value;
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        out.push_back(value);
        i += length;
    }
    return true;
}

}  // namespace

// The byte engine over the expression, and, when the expression holds a one-character wildcard or
// a non-ASCII letter, the Unicode engine over the same text for names that need it.
class CompiledNameExpression {
public:
    CompiledNameExpression(const std::string& text, bool caseSensitive, bool fallback)
        : m_text(text), m_bFallback(fallback) {
        const auto flags = caseSensitive ? boost::regex::perl : boost::regex::perl | boost::regex::icase;
        // The classic locale: letter case folds the same whatever locale the program runs in.
        m_bytes.imbue(std::locale::classic());
        m_bytes.assign(text, flags);
        // User text reaches the expression only with '{' escaped, so the one-character wildcard's
        // text appears only where a '?' became it.
        m_bNeedsWide = text.find(kWildcardOneCharPattern) != std::string::npos || HasNonAscii(text);
        if (m_bNeedsWide) m_wide = boost::make_u32regex(text, flags);
        m_bAnyRun = text == kWildcardAnyRunPattern;
    }

    const std::string& Text() const { return m_text; }
    bool Fallback() const { return m_bFallback; }

    bool Match(std::string_view name) const {
        // The bare wildcard (the mask "*", which every search without a name tests) passes exactly
        // the names without a forbidden character; all of them are ASCII, so bytes tell.
        if (m_bAnyRun) return name.find_first_of(kForbiddenInNames) == std::string_view::npos;
        return MatchThroughEngine(name);
    }

    bool MatchThroughEngine(std::string_view name) const {
        try {
            if (m_bNeedsWide && HasNonAscii(name)) {
                // One buffer per thread, so a walk over a million names allocates once.
                thread_local std::u32string wide;
                if (DecodeUtf8(name, wide)) {
                    // UTF-32 code units through plain pointers: random-access text keeps the
                    // engine's bound on backtracking, which it loses over decoding iterators.
                    const UChar32* first = reinterpret_cast<const UChar32*>(wide.data());
                    return boost::u32regex_match(first, first + wide.size(), m_wide);
                }
            }
            return boost::regex_match(name.data(), name.data() + name.size(), m_bytes);
        } catch (...) {
            // The engine gave up (too complex a match) or memory ran out: this name is no hit.
            return false;
        }
    }

private:
    std::string m_text;
    bool m_bFallback = false;
    bool m_bNeedsWide = false;
    bool m_bAnyRun = false;
    boost::regex m_bytes;
    boost::u32regex m_wide;
};

namespace {

// Compiles text; when that fails in any way, the bare wildcard "*" with the same case flag.
std::unique_ptr<CompiledNameExpression> CompileOrFallback(const std::string& text, bool caseSensitive) {
    try {
        return std::make_unique<CompiledNameExpression>(text, caseSensitive, false);
    } catch (...) {
        return std::make_unique<CompiledNameExpression>(kWildcardAnyRunPattern, caseSensitive, true);
    }
}

}  // namespace

namespace {

// A mask without '*' in the find dialog matches anywhere in a name, unless whole word is on; a
// leading '?' keeps the mask anchored at the name's start. A wrapped mask holds '*', so wrapping
// twice changes nothing.
std::string WrapFindPattern(std::string text, bool wholeWord, int mode) {
    if (mode == MATCH_MODE_FIND && !wholeWord && text.find('*') == std::string::npos) {
        if (text.empty() || text.front() != '?') text.insert(text.begin(), '*');
        text.push_back('*');
    }
    return text;
}

}  // namespace

std::string BuildFileNameExpression(std::string pattern, bool wholeWord, int mode) {
    std::string text = WrapFindPattern(std::move(pattern), wholeWord, mode);
    text = ReplaceAll(text, kWildcardRunsPattern, "*");
    if (!text.empty() && text.back() == '?') {
        if (mode == MATCH_MODE_FIND || (mode == MATCH_MODE_SEARCH && text.find('.') == std::string::npos))
            text.back() = '*';
    }
    for (const MetaEscape& escape : kMetaEscapes) text = ReplaceAll(text, escape.expression, escape.format);
    text = ReplaceAll(text, "\\.", "\\\\x2e");
    // The wildcards last, so the escapes they insert are never escaped again and the '*' and '{1}'
    // they insert are never replaced.
    text = ReplaceAll(text, "\\*", kAnyRunFormat);
    text = ReplaceAll(text, "\\?", kOneCharFormat);
    return text;
}

std::string BuildFileTypeExpression(std::string list) {
    std::string text = list.empty() ? std::string("*") : std::move(list);
    text = ReplaceAll(text, "\\.", "\\\\x2e");
    std::list<std::string> elements;
    std::string rest = text;
    boost::regex_split(std::back_inserter(elements), rest, boost::regex(";", boost::regex::perl));
    // An empty element between two ';' is no extension: as "(*$)" it would pass every name.
    std::vector<std::string> kept;
    for (std::string& e : elements)
        if (!e.empty()) kept.push_back(std::move(e));
    if (kept.empty()) kept.push_back("*");
    // Each element is "(*" e "$)"; an element that begins with '*' itself (the list "*" of every
    // file) takes no second one, so the list "*" gives one any-run class, not two side by side.
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) {
        joined += i == 0 ? "(" : "$)|(";
        if (kept[i].front() != '*') joined += '*';
        joined += kept[i];
    }
    joined += "$)";
    return ReplaceAll(joined, "\\*", kAnyRunFormat);
}

CFileNameMatcher::CFileNameMatcher(std::string pattern, bool caseSensitive, bool wholeWord, int mode)
    : m_pattern(WrapFindPattern(std::move(pattern), wholeWord, mode)), m_bCaseSensitive(caseSensitive) {
    std::string text;
    try {
        text = BuildFileNameExpression(m_pattern, wholeWord, mode);
    } catch (...) {
        text = kWildcardAnyRunPattern;
    }
    m_expression = CompileOrFallback(text, caseSensitive);
}

CFileNameMatcher::~CFileNameMatcher() = default;

const std::string& CFileNameMatcher::GetExpressionText() const { return m_expression->Text(); }
bool CFileNameMatcher::UsedFallback() const { return m_expression->Fallback(); }
bool CFileNameMatcher::Matches(std::string_view utf8Name) const { return m_expression->Match(utf8Name); }
bool CFileNameMatcher::MatchesThroughEngine(std::string_view utf8Name) const {
    return m_expression->MatchThroughEngine(utf8Name);
}

CFileTypeMatcher::CFileTypeMatcher(std::string list) : m_list(std::move(list)) {
    std::string text;
    try {
        text = BuildFileTypeExpression(m_list);
    } catch (...) {
        text = kWildcardAnyRunPattern;
    }
    m_expression = CompileOrFallback(text, false);
}

CFileTypeMatcher::~CFileTypeMatcher() = default;

const std::string& CFileTypeMatcher::GetExpressionText() const { return m_expression->Text(); }
bool CFileTypeMatcher::UsedFallback() const { return m_expression->Fallback(); }
bool CFileTypeMatcher::Matches(std::string_view utf8Name) const { return m_expression->Match(utf8Name); }

bool MatchFileName(const IFileProperties* properties, const CFileNameMatcher& matcher) {
    if (properties == nullptr || (properties->GetValidFields() & kValidName) == 0) return false;
    return matcher.Matches(properties->GetName());
}

bool MatchFileType(const IFileProperties* properties, const CFileTypeMatcher& matcher) {
    if (properties == nullptr || (properties->GetValidFields() & kValidName) == 0) return false;
    return matcher.Matches(properties->GetName());
}

namespace {

bool WholeMatch(std::string_view text, const char* expression) {
    try {
        const boost::regex e(expression, boost::regex::perl);
        return boost::regex_match(text.data(), text.data() + text.size(), e);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool IsAcceptableSearchMask(std::string_view mask) { return WholeMatch(mask, "[^\\x5c/:\"<>|]+"); }
bool IsAcceptableFindMask(std::string_view mask) { return WholeMatch(mask, "[^\\x5c/:\"<>|]*"); }
