// Small bounded readers for the one-value text files of sysfs and procfs, and the listing of its
// folders.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

// The file's first maxBytes bytes with one trailing newline removed; empty when it cannot be read.
// Identity texts are kept to 259 bytes because the stored identity record holds 260 with the NUL.
std::string ReadSysfsText(const std::string& path, size_t maxBytes = 259);

// A decimal number file ("size", "start", "removable"); false when absent or not a number.
bool ReadSysfsU64(const std::string& path, u64* value);

// True when the path names something (file, folder or link).
bool SysfsExists(const std::string& path);

// The names in a folder (without "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> SysfsFolderEntries(const std::string& dir);
