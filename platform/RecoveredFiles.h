// Creating recovered files and folders inside a destination folder.
//
// Every name written here comes from a disk or a saved scan and is untrusted: it becomes exactly
// one path component, and files and folders are created relative to an open handle of the folder
// that holds them, never through a path string built from such names. A name that was reserved
// (created with O_EXCL) is the one that is written through its descriptor, so nothing can be
// swapped in between, and O_NOFOLLOW keeps a planted symbolic link from redirecting a write.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

// The longest name component Linux file systems take, in bytes.
constexpr size_t kMaxNameComponent = 255;

enum class NameForm {
    // "/" and NUL replaced, control characters replaced, "", "." and ".." renamed.
    Plain,
    // Plain, and also the characters that FAT, NTFS and exFAT destinations refuse
    // (\ : * ? " < > |), bytes that are not valid UTF-8, trailing dots and spaces, and Windows'
    // device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) get a leading "_".
    WindowsSafe,
    // WindowsSafe, and every byte outside printable ASCII replaced: the last resort for a
    // destination that refuses everything else.
    Ascii,
};

// Makes one path component from a recovered name, cut to `limit` bytes at a UTF-8 boundary while
// keeping the extension.
std::string MakeSafeNameComponent(std::string_view name, NameForm form, size_t limit = kMaxNameComponent);

// Splits a name at its last dot; the extension keeps the dot. A dot that starts the name does not
// begin an extension, and no dot gives an empty extension.
void SplitNameExtension(std::string_view name, std::string* base, std::string* extension);

// base + suffix + extension, with base (and, when it alone is too long, the extension) cut at a
// UTF-8 boundary so that the whole fits in `limit` bytes.
std::string FitNameComponent(std::string_view base, std::string_view suffix, std::string_view extension,
                             size_t limit = kMaxNameComponent);

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor; false when close itself reported an error (a delayed write error).
    bool Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Creates every missing folder of a user-chosen destination path (like mkdir -p) and opens it.
// The path is the user's own choice, so symbolic links in it are followed. -1 with *error = errno
// when it cannot be made or opened.
int OpenDestinationFolder(const std::string& path, int* error);

// Creates the folder `name` inside dirFd (mkdirat) and opens it without following links.
// -1 with *error = errno (EEXIST when the name is taken).
int MakeFolderAt(int dirFd, const std::string& name, int* error);

// Creates the new, empty file `name` inside dirFd, O_EXCL|O_NOFOLLOW, open for reading and writing.
// -1 with *error = errno (EEXIST when the name is taken).
int CreateNewFileAt(int dirFd, const std::string& name, int* error);

// Writes all n bytes, retrying short writes and interruptions. False with *error = errno on any
// failure; a full destination is ENOSPC (or EDQUOT) and is a failure like any other.
bool WriteExact(int fd, const void* data, size_t n, int* error);

// File times are FILETIME values: 100-nanosecond intervals since 1601-01-01. Some file systems
// (FAT, and the EXT2 reader, which converts to local calendar time) hold local wall-clock times;
// those are converted to UTC here. 0 means "no time" and is never set.
bool FileTimeToTimespec(u64 fileTime, bool isLocalTime, struct timespec* out);

// Sets the last-access and last-write times through the open descriptor; a time that is not
// valid or is 0 is left as it is. Creation times have no Linux call and are not set.
bool SetRecoveredFileTimes(int fd, u64 accessTime, bool accessValid, u64 writeTime, bool writeValid,
                           bool isLocalTime);

// The read-only attribute becomes permission bits: write permission is removed.
bool SetRecoveredFileReadOnly(int fd);
