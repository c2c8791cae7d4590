// The names of EXT2 directory entries are UTF-8 bytes. The tree keeps UTF-8, so a name is kept
// as it is when it decodes; one that does not keeps its raw bytes.
#pragma once

#include <cstddef>

#include "platform/Types.h"

// Decodes standard UTF-8 into UTF-16 units (code points above U+FFFF as surrogate pairs). A
// malformed lead or continuation byte, an overlong form, a surrogate or a code point above
// U+10FFFF gives 0; a sequence cut by the end of the input ends the decoding with what was
// decoded. The count of units written; never more than capacity (0 when they do not fit).
size_t Utf8ToUtf16(const u8* bytes, size_t length, char16_t* out, size_t capacity);
// The name in the program's text form (UTF-8), re-encoded from what Utf8ToUtf16 decodes: the
// byte count, or 0 when it does not decode or does not fit capacity.
size_t Utf8ToAnsi(const u8* bytes, size_t length, char* out, size_t capacity);
