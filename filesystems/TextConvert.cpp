/*
 * Converts UTF-16 text to UTF-8 and finds where UTF-8 can be cut without splitting a character.
 * Utf16ToUtf8 wraps AppendUtf16AsUtf8, which joins surrogate pairs and hands each code point to
 * AppendCodePoint for encoding.
 */
#include "filesystems/TextConvert.h"

namespace {

void AppendCodePoint(std::string& out, u32 cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Appends to what out already holds and stops at count units or the first zero, whichever comes
// first.
void AppendUtf16AsUtf8(std::string& out, const char16_t* text, size_t count) {
    if (text == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        u32 unit = text[i];
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                u32 low = text[i + 1];
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i skips
                // the low half.
                AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
            } else {
                // Only the lone high half is replaced; the next unit is still converted by itself.
                out.push_back('_');
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.push_back('_');
        } else {
            AppendCodePoint(out, unit);
        }
    }
}

std::string Utf16ToUtf8(const char16_t* text, size_t count) {
    std::string out;
    AppendUtf16AsUtf8(out, text, count);
    return out;
}

// Reading text[limit] is in bounds because length is larger here. For bytes 61 E2 82 AC and limit
// 3, n backs off to 1, dropping the partial character.
size_t Utf8PrefixLength(const char* text, size_t length, size_t limit) {
    if (text == nullptr) return 0;
    if (length <= limit) return length;
    size_t n = limit;
    // Back off over continuation bytes so the cut falls before the start of a sequence.
    while (n > 0 && (static_cast<u8>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}
