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

// The fast path: the expression read back into its pieces, the two wildcards and literal
// characters, and matched by plain comparisons. It answers exactly as the engine it stands in for:
// the same units (bytes for the byte engine, code points for the Unicode one), the same letter
// case (the classic locale's ASCII folding for bytes, the Unicode engine's lower-casing for code
// points), and the same wildcard class. It is used only for shapes the engine cannot give up on
// (no '*', one '*', or a '*' at each end around one run of fixed pieces), so that its answer never
// differs from the engine's by the engine giving up.
struct FastPiece {
    bool oneChar = false;  // '?': one unit that is not forbidden; else the literal value (folded)
    char32_t value = 0;
};

// One alternative: fixed runs of pieces between its '*'s. Only the shapes above.
struct FastAlternative {
    std::vector<std::vector<FastPiece>> runs;  // runs.size() == number of '*' + 1
};

// The forbidden characters as two 64-bit masks over the ASCII range.
struct ForbiddenMask {
    u64 bits[2] = {0, 0};
    constexpr ForbiddenMask() {
        for (char c : kForbiddenInNames) bits[static_cast<unsigned char>(c) >> 6] |= u64{1} << (c & 63);
    }
};
constexpr ForbiddenMask kForbiddenMask;

inline bool IsForbiddenUnit(char32_t u) { return u < 0x80 && ((kForbiddenMask.bits[u >> 6] >> (u & 63)) & 1) != 0; }

char32_t FoldAscii(char32_t u) { return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u; }

// What the Unicode engine compares when case does not count: each code point lower-cased.
char32_t FoldWide(char32_t u) {
    if (u < 0x80) return FoldAscii(u);
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(u)));
}

template <typename Unit, typename Fold>
bool RunMatchesAt(const Unit* name, const std::vector<FastPiece>& run, size_t at, Fold fold) {
    for (size_t k = 0; k < run.size(); ++k) {
        const char32_t u = static_cast<char32_t>(name[at + k]);
        if (run[k].oneChar) {
            if (IsForbiddenUnit(u)) return false;
        } else if (fold(u) != run[k].value) {
            return false;
        }
    }
    return true;
}

template <typename Unit>
bool AnyForbidden(const Unit* name, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (IsForbiddenUnit(static_cast<char32_t>(name[i]))) return true;
    return false;
}

template <typename Unit, typename Fold>
bool AlternativeMatches(const Unit* name, size_t n, const FastAlternative& alt, Fold fold) {
    const auto& runs = alt.runs;
    if (runs.size() == 1) return n == runs[0].size() && RunMatchesAt(name, runs[0], 0, fold);
    if (runs.size() == 2) {
        const auto& head = runs[0];
        const auto& tail = runs[1];
        if (n < head.size() + tail.size()) return false;
        return RunMatchesAt(name, head, 0, fold) && RunMatchesAt(name, tail, n - tail.size(), fold) &&
               !AnyForbidden(name, head.size(), n - tail.size());
    }
    // "*run*": the run somewhere, every unit around it permitted.
    const auto& middle = runs[1];
    if (n < middle.size()) return false;
    size_t firstForbidden = n, lastForbidden = 0;
    for (size_t i = 0; i < n; ++i) {
        if (IsForbiddenUnit(static_cast<char32_t>(name[i]))) {
            if (firstForbidden == n) firstForbidden = i;
            lastForbidden = i;
        }
    }
    for (size_t at = 0; at + middle.size() <= n; ++at) {
        if (firstForbidden != n && (at > firstForbidden || at + middle.size() <= lastForbidden)) continue;
        if (RunMatchesAt(name, middle, at, fold)) return true;
    }
    return false;
}

template <typename Unit, typename Fold>
bool AlternativesMatch(const Unit* name, size_t n, const std::vector<FastAlternative>& alts, Fold fold) {
    for (const FastAlternative& alt : alts)
        if (AlternativeMatches(name, n, alt, fold)) return true;
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The pieces of one alternative's text, as bytes ('*' pieces marked by a run break). False when the
// text holds anything but the two wildcards, \xHH escapes and characters without a meaning.
struct RawPiece {
    enum Kind { Literal, OneChar, AnyRun } kind;
    unsigned char byte = 0;
};

bool ReadPieces(std::string_view text, std::vector<RawPiece>& out) {
    const std::string_view anyRun = kWildcardAnyRunPattern;
    const std::string_view oneChar = kWildcardOneCharPattern;
    size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.substr(0, anyRun.size()) == anyRun) {
            out.push_back({RawPiece::AnyRun});
            i += anyRun.size();
        } else if (rest.substr(0, oneChar.size()) == oneChar) {
            out.push_back({RawPiece::OneChar});
            i += oneChar.size();
        } else if (text[i] == '\\') {
            // Only the escapes the builders insert, all below 0x80, where a byte and a code point agree.
            if (rest.size() < 4 || rest[1] != 'x' || HexValue(rest[2]) < 0 || HexValue(rest[3]) < 0 ||
                HexValue(rest[2]) > 7)
                return false;
            out.push_back({RawPiece::Literal, static_cast<unsigned char>(HexValue(rest[2]) * 16 + HexValue(rest[3]))});
            i += 4;
        } else if (std::string_view(".[]{}()*+?|^$#").find(text[i]) != std::string_view::npos) {
            return false;
        } else {
            out.push_back({RawPiece::Literal, static_cast<unsigned char>(text[i])});
            ++i;
        }
    }
    return true;
}

// Builds one alternative in bytes (wide false) or code points (wide true, the literal bytes read
// as UTF-8). False for a shape the fast path leaves to the engine.
bool BuildAlternative(const std::vector<RawPiece>& pieces, bool wide, bool caseSensitive, FastAlternative& alt) {
    alt.runs.assign(1, {});
    std::string literal;
    const auto flush = [&]() -> bool {
        if (literal.empty()) return true;
        std::u32string units;
        if (wide) {
            if (!DecodeUtf8(literal, units)) return false;
        } else {
            for (unsigned char b : literal) units.push_back(b);
        }
        for (char32_t u : units) {
            const char32_t v = caseSensitive ? u : (wide ? FoldWide(u) : FoldAscii(u));
            alt.runs.back().push_back({false, v});
        }
        literal.clear();
        return true;
    };
    for (const RawPiece& p : pieces) {
        if (p.kind == RawPiece::Literal) {
            literal.push_back(static_cast<char>(p.byte));
            continue;
        }
        if (!flush()) return false;
        if (p.kind == RawPiece::OneChar) alt.runs.back().push_back({true, 0});
        else alt.runs.emplace_back();
    }
    if (!flush()) return false;
    const size_t stars = alt.runs.size() - 1;
    if (stars <= 1) return true;
    return stars == 2 && alt.runs[0].empty() && alt.runs[2].empty();
}

// The alternatives of an expression: a name expression is one; a type expression is
// "(" a "$)|(" b "$)..." ('$' before the end of a whole-name match changes nothing).
bool SplitAlternatives(std::string_view text, std::vector<std::string_view>& out) {
    if (text.empty() || text.front() != '(') {
        out.push_back(text);
        return true;
    }
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '(') return false;
        const size_t close = text.find("$)", i);
        if (close == std::string_view::npos) return false;
        const std::string_view inner = text.substr(i + 1, close - i - 1);
        // Whatever else the alternative holds, ReadPieces refuses.
        out.push_back(inner);
        i = close + 2;
        if (i == text.size()) return true;
        if (text[i] != '|') return false;
        ++i;
    }
    return false;
}

// Both forms of the fast path for an expression; usable false leaves every name to the engine.
struct FastPlan {
    bool bytesUsable = false;
    bool wideUsable = false;
    std::vector<FastAlternative> bytes;
    std::vector<FastAlternative> wide;
};

FastPlan BuildFastPlan(const std::string& text, bool caseSensitive) {
    FastPlan plan;
    std::vector<std::string_view> alternatives;
    if (!SplitAlternatives(text, alternatives)) return plan;
    std::vector<std::vector<RawPiece>> pieces(alternatives.size());
    for (size_t i = 0; i < alternatives.size(); ++i)
        if (!ReadPieces(alternatives[i], pieces[i])) return plan;
    plan.bytesUsable = plan.wideUsable = true;
    for (const auto& p : pieces) {
        FastAlternative a;
        if (plan.bytesUsable && BuildAlternative(p, false, caseSensitive, a)) plan.bytes.push_back(std::move(a));
        else plan.bytesUsable = false;
        FastAlternative w;
        if (plan.wideUsable && BuildAlternative(p, true, caseSensitive, w)) plan.wide.push_back(std::move(w));
        else plan.wideUsable = false;
    }
    return plan;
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
        m_bCaseSensitive = caseSensitive;
        m_fast = BuildFastPlan(text, caseSensitive);
    }

    const std::string& Text() const { return m_text; }
    bool Fallback() const { return m_bFallback; }

    bool Match(std::string_view name) const {
        // The bare wildcard (the mask "*", which every search without a name tests) passes exactly
        // the names without a forbidden character; all of them are ASCII, so bytes tell.
        if (m_bAnyRun) return name.find_first_of(kForbiddenInNames) == std::string_view::npos;
        return MatchFast(name);
    }

    // The fast path where it applies, else the engine; the engine's choice of units is made the
    // same way, so both answer alike.
    bool MatchFast(std::string_view name) const {
        if (m_bNeedsWide && HasNonAscii(name)) {
            thread_local std::u32string wide;
            if (DecodeUtf8(name, wide)) {
                if (!m_fast.wideUsable) return MatchDecoded(name, wide);
                if (m_bCaseSensitive)
                    return AlternativesMatch(wide.data(), wide.size(), m_fast.wide, [](char32_t u) { return u; });
                return AlternativesMatch(wide.data(), wide.size(), m_fast.wide, FoldWide);
            }
        }
        if (!m_fast.bytesUsable) return MatchBytes(name);
        const auto* units = reinterpret_cast<const unsigned char*>(name.data());
        if (m_bCaseSensitive)
            return AlternativesMatch(units, name.size(), m_fast.bytes, [](char32_t u) { return u; });
        return AlternativesMatch(units, name.size(), m_fast.bytes, FoldAscii);
    }

    bool MatchThroughEngine(std::string_view name) const {
        if (m_bNeedsWide && HasNonAscii(name)) {
            // One buffer per thread, so a walk over a million names allocates once.
            thread_local std::u32string wide;
            if (DecodeUtf8(name, wide)) return MatchDecoded(name, wide);
        }
        return MatchBytes(name);
    }

    // The Unicode engine over a name already decoded.
    bool MatchDecoded(std::string_view, const std::u32string& wide) const {
        try {
            // UTF-32 code units through plain pointers: random-access text keeps the engine's
            // bound on backtracking, which it loses over decoding iterators.
            const UChar32* first = reinterpret_cast<const UChar32*>(wide.data());
            return boost::u32regex_match(first, first + wide.size(), m_wide);
        } catch (...) {
            // The engine gave up (too complex a match) or memory ran out: this name is no hit.
            return false;
        }
    }

    bool MatchBytes(std::string_view name) const {
        try {
            return boost::regex_match(name.data(), name.data() + name.size(), m_bytes);
        } catch (...) {
            return false;
        }
    }

private:
    std::string m_text;
    bool m_bFallback = false;
    bool m_bNeedsWide = false;
    bool m_bAnyRun = false;
    bool m_bCaseSensitive = false;
    FastPlan m_fast;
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
bool CFileTypeMatcher::MatchesThroughEngine(std::string_view utf8Name) const {
    return m_expression->MatchThroughEngine(utf8Name);
}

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
