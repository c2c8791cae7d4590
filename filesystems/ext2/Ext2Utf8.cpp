/*
 * Turns UTF-8 name bytes into UTF-16 units and, for the program's text form, back into UTF-8.
 * Utf8ToAnsi runs Utf8ToUtf16 first and encodes only what that accepted, so both follow one set of
 * validity rules. Neither adds a terminator or keeps state, and a result of 0 covers an empty
 * input as well as a rejected one.
 */
#include "filesystems/ext2/Ext2Utf8.h"

#include <vector>

size_t Utf8ToUtf16(const u8* bytes, size_t length, char16_t* out, size_t capacity) {
    size_t written = 0;
    size_t i = 0;
    while (i < length) {
        const u8 lead = bytes[i];
        u32 code;
        size_t extra;
        u32 least;
        if (lead < 0x80) {
            code = lead, extra = 0, least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, extra = 1, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, extra = 2, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, extra = 3, least = 0x10000;
        } else {
            return 0;  // a continuation byte or an impossible lead
        }
        // The highest index read below is i + extra, so it has to stay under length: with length
        // 5, a three-byte lead at index 3 stops here and the units already written are returned.
        if (i + extra >= length) break;  // a sequence cut by the end of the name
        for (size_t k = 1; k <= extra; ++k) {
            const u8 c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return 0;
            code = (code << 6) | (c & 0x3F);
        }
        // The least value catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that a
        // two-byte form has to reach.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        const size_t units = code > 0xFFFF ? 2 : 1;
        if (written + units > capacity) return 0;
        if (units == 2) {
            // U+1F600 leaves 0xF600 here: its top ten bits, 0x3D, give D83D and its low ten bits,
            // 0x200, give DE00.
            code -= 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return written;
}

size_t Utf8ToAnsi(const u8* bytes, size_t length, char* out, size_t capacity) {
    // One unit per input byte is room enough, since even a four-byte sequence gives just two
    // units.
    std::vector<char16_t> wide(length);
    const size_t units = Utf8ToUtf16(bytes, length, wide.data(), wide.size());
    size_t written = 0;
    for (size_t i = 0; i < units; ++i) {
        u32 code = wide[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units) {
            // The low half surely follows, because Utf8ToUtf16 writes both halves together and
            // refuses encoded surrogates.
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        u8 encoded[4];
        size_t n;
        if (code < 0x80) {
            encoded[0] = static_cast<u8>(code), n = 1;
        } else if (code < 0x800) {
            encoded[0] = static_cast<u8>(0xC0 | (code >> 6)), encoded[1] = static_cast<u8>(0x80 | (code & 0x3F)), n = 2;
        } else if (code < 0x10000) {
            encoded[0] = static_cast<u8>(0xE0 | (code >> 12));
            encoded[1] = static_cast<u8>(0x80 | ((code >> 6) & 0x3F));
            encoded[2] = static_cast<u8>(0x80 | (code & 0x3F));
            n = 3;
        } else {
            encoded[0] = static_cast<u8>(0xF0 | (code >> 18));
            encoded[1] = static_cast<u8>(0x80 | ((code >> 12) & 0x3F));
            encoded[2] = static_cast<u8>(0x80 | ((code >> 6) & 0x3F));
            encoded[3] = static_cast<u8>(0x80 | (code & 0x3F));
            n = 4;
        }
        if (written + n > capacity) return 0;
        for (size_t k = 0; k < n; ++k) out[written++] = static_cast<char>(encoded[k]);
    }
    return written;
}
