/*
 * Finds the mount point that holds a path and tells whether a mount point carries NTFS, both by
 * comparing text against the mount table. GetRootPath and IsNtfsVolume clean the path lexically,
 * without following symbolic links, and read the table afresh on each call, so nothing is cached.
 * Where several entries fit equally well, the later one wins, since it covers the earlier. The
 * device itself is opened only when the table says fuseblk, a type that does not name the file
 * system behind it.
 */
#include "ui/controls/VolumePaths.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "filesystems/VolumeProbes.h"
#include "storage/ImageFileDevice.h"

namespace {

// The mount table writes space, tab, newline and backslash as three octal digits.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: \377 is 255, and \040 gives 0
        // * 64 + 4 * 8 + 0 = 32, a space. A backslash without three such digits after it is copied
        // unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// "/a/b/../c/" -> "/a/c"; the path is taken as written (it may not exist yet).
std::string Lexical(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." above the root is dropped, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The character after the prefix must be a slash, or "/mnt/a" would claim "/mnt/ab". The root is
// handled first because its own slash is already the last character of the prefix.
bool Holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return true;
    return path.size() >= mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

bool SourceIsNtfs(const std::string& source) {
    // A source that is not an absolute path names no device or image to open.
    if (source.empty() || source[0] != '/') return false;
    CImageFileDevice device(source.c_str());
    if (!device.IsOpen()) return false;
    CNtfsVolumeAnalyze probe(&device, 0);
    return probe.GetFileSystemKind() == FS_NTFS;
}

}  // namespace

std::vector<MountEntry> ReadMountEntries(const std::string& mountinfoPath) {
    std::vector<MountEntry> entries;
    std::ifstream in(mountinfoPath);
    std::string line;
    // Fields: id, parent, major:minor, root, mount point, options, optional fields..., "-",
    // type, source, super options.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devNumbers, root, mountPoint, field;
        if (!(fields >> id >> parent >> devNumbers >> root >> mountPoint)) continue;
        bool separator = false;
        while (fields >> field) {
            // The number of optional fields varies, so the lone "-" is the only mark of where the
            // type begins.
            if (field == "-") {
                separator = true;
                break;
            }
        }
        MountEntry e;
        if (!separator || !(fields >> e.type >> e.source)) continue;
        e.mountPoint = Unescape(mountPoint);
        e.source = Unescape(e.source);
        e.devNumbers = devNumbers;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string MountTablePath() {
    const char* v = std::getenv("SV_MOUNTINFO");
    return (v != nullptr && *v != '\0') ? std::string(v) : std::string("/proc/self/mountinfo");
}

int GetRootPath(const char* path, std::string* root) {
    if (path == nullptr || root == nullptr) return 0;
    const size_t length = std::strlen(path);
    // A lone "/" is too short and gives 0. On a 0 return root keeps its old text.
    if (length < 2 || length > 260) return 0;
    root->clear();
    if (path[0] != '/') return 1;
    const std::string wanted = Lexical(path);
    // The last mount of a point hides the earlier ones; the longest point wins.
    for (const MountEntry& e : ReadMountEntries(MountTablePath())) {
        if (Holds(e.mountPoint, wanted) && e.mountPoint.size() >= root->size()) *root = e.mountPoint;
    }
    return 1;
}

bool IsNtfsVolume(const char* rootPath) {
    if (rootPath == nullptr || rootPath[0] != '/') return false;
    const std::string wanted = Lexical(rootPath);
    const MountEntry* found = nullptr;
    // The vector needs a name here: found points into it.
    const std::vector<MountEntry> entries = ReadMountEntries(MountTablePath());
    for (const MountEntry& e : entries) {
        if (e.mountPoint == wanted) found = &e;  // the last mount over a point is the one seen
    }
    if (found == nullptr) return false;
    if (found->type == "ntfs" || found->type == "ntfs3") return true;
    if (found->type == "fuseblk") return SourceIsNtfs(found->source);
    return false;
}
