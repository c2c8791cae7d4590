/*
 * Reads small kernel text files and lists folders, reporting failure through an empty or false
 * result without a reason. ReadSysfsU64 builds on ReadSysfsText and is stricter, accepting digits
 * only.
 */
#include "platform/Sysfs.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ReadSysfsText(const std::string& path, size_t maxBytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    std::string text(maxBytes, '\0');
    size_t got = 0;
    while (got < maxBytes) {
        ssize_t r = ::read(fd, text.data() + got, maxBytes - got);
        if (r < 0 && errno == EINTR) continue;
        // A read error ends the loop like end of file, so bytes already read are still returned.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    text.resize(got);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool ReadSysfsU64(const std::string& path, u64* value) {
    std::string text = ReadSysfsText(path, 32);
    if (text.empty()) return false;
    u64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        u64 digit = static_cast<u64>(c - '0');
        // Tests before multiplying: with v = 1844674407370955161, digit 5 gives exactly
        // UINT64_MAX, and digit 6 is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool SysfsExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link also counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> SysfsFolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
