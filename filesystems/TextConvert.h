// Names are held as UTF-8 throughout the tree. On-disk names come as UTF-16 (NTFS names, FAT long
// names); this converts them without any locale.
#pragma once

#include <string>

#include "platform/Types.h"

// Converts count UTF-16 units, stopping early at a NUL unit. A surrogate that is not part of a
// valid pair becomes "_", so every result is valid UTF-8.
std::string Utf16ToUtf8(const char16_t* text, size_t count);

// Appends the conversion to out (the same rules); used where a name is built in pieces.
void AppendUtf16AsUtf8(std::string& out, const char16_t* text, size_t count);

// Length of the longest prefix of text[0..length) that does not end inside a UTF-8 sequence and is
// at most limit bytes long. Used where a name or label is cut to a byte limit.
size_t Utf8PrefixLength(const char* text, size_t length, size_t limit);
