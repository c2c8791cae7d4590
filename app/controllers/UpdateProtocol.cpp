/*
 * Reads the update answer and the address setting as lines of text, compares versions and decides
 * from a stamp file whether an automatic check is due. Both readers cut the text with views into
 * the caller's or a local buffer and copy only what they keep. Bad input never throws on purpose:
 * it ends in false, an empty address or, for the stamp, a check that is due.
 */
#include "app/controllers/UpdateProtocol.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A carriage return is cut only at the end, where splitting a CR LF text at the line feed leaves
// it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "A.B.C.D", each part 1 to 5 decimal digits worth at most 65535.
bool ParseVersion(std::string_view text, u32& high, u32& low) {
    u32 parts[4] = {};
    size_t part = 0, digits = 0;
    for (char c : text) {
        if (c == '.') {
            // Refuses an empty part, as in "1..2.3", and a fourth dot, as in "1.2.3.4.5", before
            // parts could be indexed past its end.
            if (digits == 0 || ++part == 4) return false;
            digits = 0;
            continue;
        }
        // Leading zeros count as digits: "00065" passes and "000065" does not. The limit also
        // keeps the sum far below the range of u32.
        if (c < '0' || c > '9' || ++digits > 5) return false;
        parts[part] = parts[part] * 10 + static_cast<u32>(c - '0');
        if (parts[part] > 0xFFFF) return false;
    }
    if (part != 3 || digits == 0) return false;
    high = parts[0] << 16 | parts[1];
    low = parts[2] << 16 | parts[3];
    return true;
}

}  // namespace

bool ParseUpdateAnswer(const char* text, size_t size, UpdateAnswer& answer) {
    std::string_view rest(text, size);
    // A UTF-8 byte order mark would otherwise stick to the first key, and a version on the first
    // line would not be recognised.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    // Filled apart from the parameter, so a failed parse leaves the caller's answer unchanged.
    UpdateAnswer parsed;
    bool haveVersion = false;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string_view line = TrimBlanks(rest.substr(0, newline));
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        // The split is at the first equals sign, so an address with further ones in its query
        // stays whole.
        const std::string_view value = TrimBlanks(line.substr(equals + 1));
        if (key == "version") {
            u32 high = 0, low = 0;
            // A malformed version line is passed over and does not undo a valid one before it.
            if (ParseVersion(value, high, low)) {
                parsed.versionHigh = high;
                parsed.versionLow = low;
                haveVersion = true;
            }
        } else if (key == "details") {
            parsed.details.assign(value.data(), value.size());
        }
    }
    if (!haveVersion) return false;
    answer = parsed;
    return true;
}

int CompareUpdateVersion(const UpdateAnswer& answer, u32 high, u32 low) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. As one number,
    // the high word outweighs the low one; equal versions give 1.
    const u64 offered = static_cast<u64>(answer.versionHigh) << 32 | answer.versionLow;
    const u64 running = static_cast<u64>(high) << 32 | low;
    return offered > running ? 0 : 1;
}

std::string ReadUpdateUrlSetting(const std::string& configPath) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer. The owner and mode are then
    // tested on this descriptor, so they belong to the very file that is read.
    const int fd = ::open(configPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    // A machine-wide setting: a file that someone else could have written is not taken.
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (trusted) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
            // Tested after the append, so at most 65536 + 4096 bytes are held.
            if (text.size() > 64 * 1024) break;  // a setting file, not a data file
        }
    }
    ::close(fd);
    std::string_view rest(text);
    std::string url;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string_view line = TrimBlanks(rest.substr(0, newline));
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (line.empty() || line.front() == '#' || line.substr(0, 10) != "UpdateUrl=") continue;
        const std::string_view value = TrimBlanks(line.substr(10));
        // The last matching line decides even when its value is empty or too long, which clears an
        // earlier address. 259 bytes still fit, 260 do not.
        url = value.size() < kUpdateUrlBytes ? std::string(value) : std::string();
    }
    return url;
}

u64 LocalFileTimeNow() {
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    const time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &local);
    // tm_gmtoff is the offset east of UTC in seconds: one hour east adds 3600 here, or 36000000000
    // units of 100 ns in the result.
    const i64 localSeconds = static_cast<i64>(ts.tv_sec) + local.tm_gmtoff;
    constexpr i64 kUnixEpochAsFileTime = 116444736000000000ll;
    return static_cast<u64>(localSeconds * 10000000ll + ts.tv_nsec / 100 + kUnixEpochAsFileTime);
}

bool UpdateCheckDue(const std::string& stampPath, u64 now) {
    if (stampPath.empty()) return true;
    const int fd = ::open(stampPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return true;
    u8 stored[8] = {};
    const ssize_t got = ::pread(fd, stored, sizeof(stored), 0);
    if (got == static_cast<ssize_t>(sizeof(stored))) {
        u64 stamp = 0;
        // The stamp is stored lowest byte first, so reading starts at byte 7, whatever the
        // machine's byte order.
        for (int i = 7; i >= 0; --i) stamp = stamp << 8 | stored[i];
        // The first test also keeps the unsigned difference from wrapping when the stamp lies in
        // the future. At exactly 7 days the check is due again.
        if (now >= stamp && now - stamp < kUpdateThrottle) {
            ::close(fd);
            return false;
        }
    }
    u8 bytes[8];
    // Written as soon as the check is found due, before its outcome is known. A newly created file
    // has no 8 bytes to read and comes here too.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(now >> (8 * i));
    // A stamp that cannot be written leaves the check to run at every start.
    (void)::pwrite(fd, bytes, sizeof(bytes), 0);
    ::close(fd);
    return true;
}
