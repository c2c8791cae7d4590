/*
 * Finds the per-user state folder, creates it when needed and checks it before handing out a path.
 * Nothing is cached: StateFilePath goes through StateFolder on each call, so the checks are
 * repeated, and any failure comes back as an empty string.
 */
#include "platform/StateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSubfolder = "sv";

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // The strings in entry point into this buffer, so pw_dir is copied into the returned string
    // before the buffer goes.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

// Makes every missing folder of an absolute path, each one private.
bool MakeFolders(const std::string& path) {
    // Starting at 1 skips the empty prefix before the leading slash. Existing levels keep their
    // mode.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string StateFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return std::string();
        base = home + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!MakeFolders(base)) return std::string();

    std::string folder = base + "/" + kSubfolder;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st;
    // lstat looks at the name itself, so a symbolic link fails the folder test instead of being
    // followed.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return std::string();
    // Any group or other bit triggers the change: 0755 & 077 is 055, so the mode becomes 0700.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return std::string();
    return folder;
}

std::string StateFilePath(const char* fileName) {
    std::string folder = StateFolder();
    if (folder.empty()) return folder;
    return folder + "/" + fileName;
}
