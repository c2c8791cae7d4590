// The slice list of a sliced disk image as the open-image wizard checks and repairs it: one
// absolute slice path per line, in slice order. The list is hand-editable text, so nothing read
// from it is trusted: lines are bounded as the image reader bounds them, only regular files are
// opened (without blocking, so a FIFO named in a line cannot hang the caller), and a rewrite
// replaces the list in one rename, so a failed write never leaves half a list behind.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

// The longest line the image reader takes (ReadImageListLine): a longer one counts as missing.
constexpr size_t kImageListMaxLine = 4096;
// A list longer than this is not a slice list (58 slices of the longest lines fit many times).
constexpr size_t kImageListMaxBytes = 1u << 20;

// The lines of a list's bytes, each without the line end it has: CR LF, LF, or nothing for a
// last line without one. A line longer than kImageListMaxLine is kept as it is, and
// IsSliceListLine refuses it.
std::vector<std::string> SplitImageSliceList(const char* data, size_t size);

// A line the wizard can use: an absolute path ("/..."), not longer than the reader's limit,
// without a CR, LF or NUL inside.
bool IsSliceListLine(const std::string& line);

// The list's lines; false when it is not a regular file, cannot be read, or is too long.
bool ReadImageSliceList(const std::string& listPath, std::vector<std::string>* lines);

// Whether the path names a regular file that opens for reading. Opened without blocking and
// closed again at once.
bool SliceFileOpens(const std::string& path);

// The slice count the header of an index file records (offset 268); false when the index is not
// a regular file or shorter than a header.
bool ReadImageHeaderSliceCount(const std::string& indexPath, u32* count);

// The number of a slice file name that ends in "part<k>.vmg" (as the writer names them), or -1.
int SliceNumberFromName(const std::string& fileName);

// The text after the last '/'.
std::string SliceFileName(const std::string& path);

// A repaired list: rows numbered 0..n-1, each once, in order; n the header's slice count; every
// row's file present.
bool SliceRowsRepaired(const std::vector<int>& numbers, const std::vector<bool>& present, u32 expected);

// Replaces the list with these paths, each followed by CR LF: written to a new file beside it
// (O_EXCL|O_NOFOLLOW), synced, then renamed over the list and the folder synced. A path that is
// not a valid line is refused before anything is written. False with the reason in *error; the
// old list is then untouched.
bool WriteImageSliceList(const std::string& listPath, const std::vector<std::string>& paths, std::string* error);
