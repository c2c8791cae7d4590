// The program's side of the update check that needs no network: the answer the update server
// sends, the version comparison, the weekly throttle of the automatic check, and the address
// setting.
//
// The answer is UTF-8 text of "key=value" lines (LF or CR LF): "version=A.B.C.D" (each part 0 to
// 65535) and "details=URL"; other lines are ignored. An answer without a valid version line is a
// failed check.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Types.h"

// The running version as two words: (2 << 16 | 1, 1 << 16 | 0), that is 2.1.1.0.
constexpr u32 kRunningVersionHigh = 0x00020001;
constexpr u32 kRunningVersionLow = 0x00010000;

struct UpdateAnswer {
    u32 versionHigh = 0;
    u32 versionLow = 0;
    std::string details;  // as sent; "" when the answer had none
};

// False when the text holds no valid version line. A later line of a key wins over an earlier one.
bool ParseUpdateAnswer(const char* text, size_t size, UpdateAnswer& answer);

// 0 when the answer announces a version newer than (high, low); 1 otherwise.
int CompareUpdateVersion(const UpdateAnswer& answer, u32 high, u32 low);

// The machine-wide setting of the update address: "UpdateUrl=" in this file. At most 260 bytes
// with the terminator, as the registry value was; a longer value, a missing line, an unreadable
// file, or one that its group or others may write or that belongs to neither root nor the running
// user give "" (there is no built-in address, so every check then fails).
constexpr const char* kUpdateConfigPath = "/etc/sv/update.conf";
constexpr size_t kUpdateUrlBytes = 260;
std::string ReadUpdateUrlSetting(const std::string& configPath);

// Time stamps are FILETIME values of the local time: 100 ns units since 1601-01-01.
constexpr u64 kUpdateThrottle = 6048000000000ull;  // 7 days
using UpdateClock = std::function<u64()>;
// The local time now as a FILETIME.
u64 LocalFileTimeNow();

// The throttle of the automatic check, over the 8-byte stamp file: false (no check) when 8 bytes
// could be read and now is not before the stamp and less than 7 days after it. Otherwise the stamp
// is set to now and the answer is true; a file that cannot be opened gives true with no stamp.
bool UpdateCheckDue(const std::string& stampPath, u64 now);
