/*
 * Turns names and times from a disk into ones a Linux destination accepts, and creates, writes and
 * stamps the files that carry them. MakeSafeNameComponent first replaces single bytes, then
 * repairs the name as a whole, and cuts it to length last, so that the cut counts every byte added
 * before it. The functions that create or write touch *error only when they fail. Writing and
 * setting attributes work on an open descriptor, not on a path.
 */
#include "platform/RecoveredFiles.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence that starts at s[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    u32 cp;
    if (c < 0x80) return 1;
    // The lead byte gives the length, and its low bits start the code point. A lone continuation
    // byte such as 0x80 fits none of the patterns and yields 0.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // This has to come before the loop, which reads up to s[i + n - 1] without a check of its own.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if (!IsContinuationByte(d)) return 0;
        // Each continuation byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC. C0 AF
        // builds 0x2F with n = 2, which the overlong test below refuses.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The longest prefix of s that fits in limit bytes without splitting a multi-byte character.
std::string_view CutAtUtf8Boundary(std::string_view s, size_t limit) {
    if (s.size() <= limit) return s;
    // s[n] is the first byte to be dropped; while it is a continuation byte, the cut would split a
    // character, so it moves back. "aé" is 61 C3 A9: with limit 2, s[2] is A9, n becomes 1, and
    // "a" remains. A long run of stray continuation bytes can shrink the result to nothing.
    size_t n = limit;
    while (n > 0 && IsContinuationByte(static_cast<unsigned char>(s[n]))) --n;
    return s.substr(0, n);
}

bool IsWindowsForbidden(char c) {
    switch (c) {
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices on Windows, with any extension, so
// FAT and NTFS destinations that keep Windows' rules refuse them as file names.
bool IsReservedDeviceName(const std::string& name) {
    // Only the part before the first dot counts, without its trailing spaces, so "con .tar.gz" is
    // compared as "CON".
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    // The exact length of 4 keeps ordinary names such as "COM10" out and makes stem[3] valid to
    // read.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

void SplitNameExtension(std::string_view name, std::string* base, std::string* extension) {
    size_t dot = name.rfind('.');
    // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" stays whole as the base.
    if (dot == std::string_view::npos || dot == 0) {
        base->assign(name);
        extension->clear();
        return;
    }
    base->assign(name.substr(0, dot));
    extension->assign(name.substr(dot));
}

std::string FitNameComponent(std::string_view base, std::string_view suffix, std::string_view extension,
                             size_t limit) {
    if (base.size() + suffix.size() + extension.size() <= limit)
        return std::string(base) + std::string(suffix) + std::string(extension);
    // Keep the extension only while it leaves room for a useful part of the name.
    std::string ext(extension);
    // With limit 255 and no suffix, a 300-byte extension is cut to at most 63 bytes, which leaves
    // the base at least 192.
    if (ext.size() + suffix.size() + 8 > limit) ext = std::string(CutAtUtf8Boundary(ext, limit / 4));
    // The sizes are unsigned, so the comparison keeps the subtraction from wrapping to a huge room
    // when suffix and extension already fill the limit.
    size_t room = limit > suffix.size() + ext.size() ? limit - suffix.size() - ext.size() : 0;
    std::string out(CutAtUtf8Boundary(base, room));
    out += suffix;
    out += ext;
    // Needed when the suffix and extension alone exceed the limit; otherwise the parts already fit
    // and this changes nothing.
    return std::string(CutAtUtf8Boundary(out, limit));
}

std::string MakeSafeNameComponent(std::string_view name, NameForm form, size_t limit) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\0' || c < 0x20 || c == 0x7F) {
            out += '_';
            ++i;
            continue;
        }
        if (form != NameForm::Plain) {
            // Bytes are replaced one at a time, so a two-byte character becomes "__".
            if (form == NameForm::Ascii && c >= 0x80) {
                out += '_';
                ++i;
                continue;
            }
            if (IsWindowsForbidden(static_cast<char>(c))) {
                out += '_';
                ++i;
                continue;
            }
            // Plain never gets here and keeps bytes that are not UTF-8 as they are. On a bad
            // sequence only its first byte is replaced, and decoding resumes at the next one.
            size_t n = Utf8SequenceLength(name, i);
            if (n == 0) {
                out += '_';
                ++i;
                continue;
            }
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    if (form != NameForm::Plain) {
        // Windows drops trailing dots and spaces, so such a name would collide with another.
        for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
    }
    // In the other forms the loop above has already turned the dots into underscores, so "." and
    // ".." still occur here only for Plain; ".." becomes "__".
    if (out.empty() || out == "." || out == "..") out = out.empty() ? "_" : std::string(out.size(), '_');
    // The prefix goes in before the length check, so that its extra byte is counted against the
    // limit.
    if (form != NameForm::Plain && IsReservedDeviceName(out)) out.insert(0, "_");
    if (out.size() > limit) {
        std::string base, ext;
        SplitNameExtension(out, &base, &ext);
        out = FitNameComponent(base, "", ext, limit);
        // Cutting can leave nothing, for example when a Plain name is one long run of continuation
        // bytes; an empty string would not be a usable component.
        if (out.empty()) out = "_";
    }
    return out;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Release empties the source before the old descriptor is closed, so two objects never own the
    // same one. The result of that close is dropped here; a caller that needs it calls Reset
    // itself.
    if (this != &other) Reset(other.Release());
    return *this;
}

bool UniqueFd::Reset(int fd) {
    bool ok = true;
    // fd must not be the descriptor already held, since that one is closed first. Even after a
    // failed close it is given up, because Linux may already have reused the number.
    if (m_fd >= 0) ok = ::close(m_fd) == 0;
    m_fd = fd;
    return ok;
}

int OpenDestinationFolder(const std::string& path, int* error) {
    if (path.empty()) {
        *error = ENOENT;
        return -1;
    }
    // Create each level in turn; an existing level must be a folder.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        // Skips the extra levels that repeated or trailing slashes produce: "/a//b/" makes only
        // "/a" and "/a//b".
        if (part.empty() || part.back() == '/') continue;
        // EEXIST also comes back for a plain file, which is why the type is checked next. The mode
        // is still narrowed by the umask.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return -1;
        }
        struct stat st;
        if (::stat(part.c_str(), &st) != 0) {
            *error = errno;
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = ENOTDIR;
            return -1;
        }
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) *error = errno;
    return fd;
}

int MakeFolderAt(int dirFd, const std::string& name, int* error) {
    if (::mkdirat(dirFd, name.c_str(), 0777) != 0) {
        *error = errno;
        return -1;
    }
    // If the new folder has been replaced by a link since mkdirat, the open fails. The folder is
    // not removed when opening fails.
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) *error = errno;
    return fd;
}

int CreateNewFileAt(int dirFd, const std::string& name, int* error) {
    int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) *error = errno;
    return fd;
}

bool WriteExact(int fd, const void* data, size_t n, int* error) {
    const u8* p = static_cast<const u8*>(data);
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        // Treating a write of zero bytes as a full destination keeps the loop from running
        // forever.
        if (done == 0) {
            *error = ENOSPC;
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool FileTimeToTimespec(u64 fileTime, bool isLocalTime, struct timespec* out) {
    if (fileTime == 0) return false;
    // 1601-01-01 to 1970-01-01 in 100-nanosecond units.
    constexpr u64 kEpochDelta = 116444736000000000ULL;
    constexpr u64 kPerSecond = 10000000ULL;
    i64 seconds;
    i64 rest;
    if (fileTime >= kEpochDelta) {
        seconds = static_cast<i64>((fileTime - kEpochDelta) / kPerSecond);
        rest = static_cast<i64>((fileTime - kEpochDelta) % kPerSecond);
    } else {
        u64 before = kEpochDelta - fileTime;
        // Rounds the seconds down, away from zero, so that rest stays non-negative as tv_nsec
        // requires. One unit before 1970 gives before = 1, seconds = -1 and rest = 9999999, that
        // is 999999900 ns.
        seconds = -static_cast<i64>((before + kPerSecond - 1) / kPerSecond);
        rest = static_cast<i64>((kPerSecond - before % kPerSecond) % kPerSecond);
    }
    if (isLocalTime) {
        // The value is a wall-clock reading in the local zone: read it as calendar fields and
        // let mktime find the UTC instant, daylight saving included.
        time_t wall = static_cast<time_t>(seconds);
        struct tm fields;
        if (gmtime_r(&wall, &fields) == nullptr) return false;
        fields.tm_isdst = -1;
        errno = 0;
        time_t utc = mktime(&fields);
        // -1 is also the valid instant one second before 1970, so only errno, cleared above, tells
        // a failure apart.
        if (utc == static_cast<time_t>(-1) && errno != 0) return false;
        seconds = static_cast<i64>(utc);
    }
    // *out is written only on success; SetRecoveredFileTimes relies on this to keep its UTIME_OMIT
    // entries.
    out->tv_sec = static_cast<time_t>(seconds);
    out->tv_nsec = static_cast<long>(rest * 100);
    return true;
}

bool SetRecoveredFileTimes(int fd, u64 accessTime, bool accessValid, u64 writeTime, bool writeValid,
                           bool isLocalTime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT makes futimens leave that time alone, so one usable time can be set without the
    // other.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    bool any = false;
    if (accessValid && FileTimeToTimespec(accessTime, isLocalTime, &times[0])) any = true;
    if (writeValid && FileTimeToTimespec(writeTime, isLocalTime, &times[1])) any = true;
    // Having nothing to set counts as success.
    if (!any) return true;
    return ::futimens(fd, times) == 0;
}

bool SetRecoveredFileReadOnly(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    // Clears the three write bits and keeps the rest: 0644 becomes 0444. Descriptors already open
    // for writing stay writable.
    return ::fchmod(fd, st.st_mode & 07555) == 0;
}
