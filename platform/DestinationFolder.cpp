/*
 * Judges whether a folder can receive files, measures the space there, and finds which disk
 * sectors lie beneath it. All three start by climbing from the given path to the nearest part that
 * exists, so a folder not yet made can be examined too. The check goes from text rules to file
 * system state and ends with creating and removing a real file. The disk lookup goes from path to
 * mount table entry to sysfs folder, then down through stacked devices to partitions or whole
 * disks. Those extents can be compared for overlap.
 */
#include "platform/DestinationFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Sysfs.h"

namespace {

bool HasForbiddenCharacter(const std::string& path) {
    return path.find_first_of("*?:\"<>|") != std::string::npos;
}

// The path with its last component dropped; "/" stays "/".
std::string ParentOf(const std::string& path) {
    // Trailing slashes are skipped first, so "/a/b//" yields "/a" rather than "/a/b". A bare
    // relative name yields ".", which is its own parent and so ends the climb in
    // NearestExistingAncestor.
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes and removes one file named name in the folder; answers the errno of the step that failed
// (EEXIST when the name is taken), 0 when both worked.
int TryWriteTestName(int dirFd, const std::string& name) {
    // O_EXCL guarantees that a success means this call made the file, so an existing file or link
    // of that name is never opened or altered.
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    struct stat made;
    // Device and inode identify the file made here, so that the removal below can recognise it
    // after the descriptor is closed.
    const bool haveMade = ::fstat(fd, &made) == 0;
    int result = haveMade ? 0 : errno;
    if (::close(fd) != 0 && result == 0) result = errno;
    // Remove only the file made above: if something else took the name meanwhile, leave it.
    struct stat now;
    if (haveMade && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
        now.st_ino == made.st_ino) {
        if (::unlinkat(dirFd, name.c_str(), 0) != 0 && result == 0) result = errno;
    } else if (result == 0) {
        // The name vanished or now belongs to another file, so the test cannot count as passed.
        result = EIO;
    }
    return result;
}

}  // namespace

// Climbs one component at a time until stat succeeds. For "/f/x/y" where "/f" is a plain file it
// returns "/f" with ENOTDIR, so the result need not be a folder. The error is 0 when the path
// itself exists.
std::string NearestExistingAncestor(const std::string& path, int* error) {
    std::string at = path.empty() ? std::string("/") : path;
    int firstError = 0;
    for (int guard = 0; guard < 4096; ++guard) {
        struct stat st;
        if (::stat(at.c_str(), &st) == 0) break;
        // ENOENT is provisional and gives way to a later, more telling error; any other error
        // stays. ENOENT at the end therefore means that parts were simply missing.
        if (firstError == 0 || firstError == ENOENT) firstError = errno;
        const std::string parent = ParentOf(at);
        if (parent == at) break;
        at = parent;
    }
    if (error != nullptr) *error = firstError;
    return at;
}

int RunDestinationWriteTest(const std::string& folder) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return DESTINATION_NOT_WRITABLE;
    int result = EEXIST;
    // Only a taken name leads to another try; any other failure ends the loop at once. The process
    // id in the later names keeps simultaneous runs apart.
    for (int variant = 0; variant < 100 && result == EEXIST; ++variant) {
        std::string name = kWriteTestFileName;
        if (variant > 0) name = "!t_1_e_s_2_3_t-" + std::to_string(::getpid()) + "-" + std::to_string(variant) + ".tst";
        result = TryWriteTestName(dirFd, name);
    }
    ::close(dirFd);
    return result == 0 ? DESTINATION_OK : DESTINATION_NOT_WRITABLE;
}

// The text rules come first and need no disk access; their order decides which code is reported
// when a path breaks several. The file system is then asked about the nearest existing ancestor.
int CheckDestinationFolder(const std::string& path) {
    if (path.size() > kMaxDestinationPathBytes) return DESTINATION_TOO_LONG;
    if (path.empty()) return DESTINATION_EMPTY;
    // This matches any component that begins with a dot, so "/home/.cache" is refused along with
    // "/home/..".
    if (path.find("/.") != std::string::npos) return DESTINATION_INVALID_PATH;
    if (path[0] != '/') return DESTINATION_NOT_ABSOLUTE;
    if (HasForbiddenCharacter(path)) return DESTINATION_FORBIDDEN_CHARACTER;

    int walkError = 0;
    const std::string ancestor = NearestExistingAncestor(path, &walkError);
    // A part of the path that exists but is no folder.
    if (walkError == ENOTDIR) return DESTINATION_INVALID_PATH;
    if (walkError == ENOMEDIUM) return DESTINATION_NO_MEDIUM;
    if (walkError == ENAMETOOLONG || walkError == ELOOP) return DESTINATION_INVALID_PATH;
    // A folder that cannot be looked into cannot be written into either.
    if (walkError == EACCES) return DESTINATION_NOT_WRITABLE;
    // ENOENT is let through here because a missing folder is acceptable; whether its ancestor is
    // usable is settled below.
    if (walkError != 0 && walkError != ENOENT) return DESTINATION_NOT_READY;
    struct stat st;
    if (::stat(ancestor.c_str(), &st) != 0) return errno == ENOMEDIUM ? DESTINATION_NO_MEDIUM : DESTINATION_NOT_READY;
    if (!S_ISDIR(st.st_mode)) return DESTINATION_INVALID_PATH;
    struct statvfs vfs;
    if (::statvfs(ancestor.c_str(), &vfs) != 0) return errno == ENOMEDIUM ? DESTINATION_NO_MEDIUM : DESTINATION_NOT_READY;
    // Tested before the early success below, so a folder still to be made on a read-only mount is
    // refused as well.
    if ((vfs.f_flag & ST_RDONLY) != 0) return DESTINATION_NOT_WRITABLE;
    // A folder that does not exist yet is made by the writer; there is nothing to test in.
    if (walkError != 0) return DESTINATION_OK;
    // The walk met no error, so ancestor is the requested folder itself and the test file goes
    // there, not into some parent.
    return RunDestinationWriteTest(ancestor);
}

u64 DestinationFreeBytes(const std::string& path) {
    if (path.empty()) return 0;
    struct statvfs vfs;
    if (::statvfs(NearestExistingAncestor(path).c_str(), &vfs) != 0) return 0;
    // f_bavail counts the blocks open to unprivileged callers, in units of f_frsize. Both are
    // widened before multiplying so that large volumes do not overflow a narrower type.
    return static_cast<u64>(vfs.f_bavail) * static_cast<u64>(vfs.f_frsize);
}

DestinationSpace QueryDestinationSpace(const std::string& path) {
    DestinationSpace space;
    if (path.empty()) return space;
    struct statvfs vfs;
    // On failure the caller receives the default-constructed record, with no separate error.
    if (::statvfs(NearestExistingAncestor(path).c_str(), &vfs) != 0) return space;
    const u64 unit = static_cast<u64>(vfs.f_frsize);
    // freeToCaller leaves out blocks reserved for privileged users, while totalFree includes them,
    // so the two can differ on the same volume.
    space.freeToCaller = static_cast<u64>(vfs.f_bavail) * unit;
    space.total = static_cast<u64>(vfs.f_blocks) * unit;
    space.totalFree = static_cast<u64>(vfs.f_bfree) * unit;
    return space;
}

bool DestinationHasRoomFor(const std::string& path, u64 bytes) {
    // Zero bytes fit anywhere, even where the free space cannot be read and counts as 0.
    return bytes == 0 || DestinationFreeBytes(path) >= bytes;
}

bool DiskExtentsOverlap(const DiskExtent& a, const DiskExtent& b) {
    if (a.disk.empty() || a.disk != b.disk || a.sectorCount == 0 || b.sectorCount == 0) return false;
    // Ranges are half open, so neighbours do not overlap: sectors 100 to 149 and an extent
    // starting at 150 fail the test, since 150 < 150 is false.
    return a.firstSector < b.firstSector + b.sectorCount && b.firstSector < a.firstSector + a.sectorCount;
}

namespace {

// Bounds both recursions below, through stacked devices and through overlay mounts, so a cycle
// ends in failure instead of exhausting the stack.
constexpr int kMaxResolveDepth = 8;

std::string BaseName(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

// The sysfs folder of a block device: <sysfs>/block/<disk> or <sysfs>/block/<disk>/<partition>.
std::string FindByNumbers(const std::string& devNumbers, const SystemRoots& roots) {
    const std::string block = roots.sysfs + "/block";
    for (const std::string& disk : SysfsFolderEntries(block)) {
        const std::string dir = block + "/" + disk;
        if (ReadSysfsText(dir + "/dev", 32) == devNumbers) return dir;
        for (const std::string& sub : SysfsFolderEntries(dir)) {
            const std::string part = dir + "/" + sub;
            // A disk's folder also holds entries that are not partitions; only those with a
            // partition file are compared.
            if (SysfsExists(part + "/partition") && ReadSysfsText(part + "/dev", 32) == devNumbers) return part;
        }
    }
    return {};
}

std::string FindByName(const std::string& name, const SystemRoots& roots) {
    // The name is joined into a sysfs path, so anything that could step out of the block folder is
    // refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    const std::string block = roots.sysfs + "/block";
    if (SysfsExists(block + "/" + name)) return block + "/" + name;
    for (const std::string& disk : SysfsFolderEntries(block)) {
        const std::string dir = block + "/" + disk;
        if (SysfsExists(dir + "/" + name + "/partition")) return dir + "/" + name;
        // Device-mapper volumes are listed as dm-N, so their readable name has to be looked up
        // inside the folder.
        if (ReadSysfsText(dir + "/dm/name") == name) return dir;
    }
    return {};
}

// Reduces a sysfs folder to extents: a partition gives its own range, a stacked device gives those
// of its members, and anything else counts as a whole disk. An empty dir, from a failed lookup,
// returns false.
bool ExtentsOfFolder(const std::string& dir, const SystemRoots& roots, int depth, std::vector<DiskExtent>* out) {
    if (dir.empty() || depth > kMaxResolveDepth) return false;
    if (SysfsExists(dir + "/partition")) {
        DiskExtent e;
        // A partition's folder lies inside its disk's folder, so ".../block/sda/sda1" gives "sda".
        // Extents on the same disk thus share a name and can be compared.
        e.disk = BaseName(ParentOf(dir));
        if (!ReadSysfsU64(dir + "/start", &e.firstSector) || !ReadSysfsU64(dir + "/size", &e.sectorCount)) return false;
        out->push_back(e);
        return true;
    }
    const std::vector<std::string> slaves = SysfsFolderEntries(dir + "/slaves");
    if (!slaves.empty()) {
        // A device-mapper or md device: wherever any of its members lies.
        bool any = false;
        // The recursive call stands left of the || so that it runs for every member; the other way
        // round, the first success would skip the rest. One resolved member is enough for true.
        for (const std::string& slave : slaves) any = ExtentsOfFolder(FindByName(slave, roots), roots, depth + 1, out) || any;
        return any;
    }
    DiskExtent whole;
    whole.disk = BaseName(dir);
    if (!ReadSysfsU64(dir + "/size", &whole.sectorCount)) return false;
    out->push_back(whole);
    return true;
}

// The name a mount source path ("/dev/sda1", "/dev/mapper/vg-home") stands for in sysfs.
std::string SourceDeviceName(const std::string& source, const SystemRoots& roots) {
    if (source.rfind("/dev/", 0) != 0) return {};
    const std::string node = roots.dev + source.substr(4);
    char resolved[PATH_MAX];
    // Mapper names are usually links, so "/dev/mapper/vg-home" may resolve to "dm-0". If resolving
    // fails, the plain "vg-home" is returned, which FindByName can still match through dm/name.
    if (::realpath(node.c_str(), resolved) != nullptr) return BaseName(resolved);
    return BaseName(source);
}

// "\040" and the other octal escapes of the mount table.
std::string UnescapeMountField(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands. "\040" becomes 0
        // * 64 + 4 * 8 + 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct MountEntry {
    std::string devNumbers;
    std::string mountPoint;
    std::string fsType;
    std::string source;
    std::string superOptions;
};

bool IsUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    // The character after the prefix must end a component, or "/mnt/data2" would count as lying
    // under "/mnt/data".
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount whose mount point holds the path most closely; of equal mount points the later one,
// which covers the earlier.
bool FindMountOf(const std::string& canonical, const SystemRoots& roots, MountEntry* found) {
    std::ifstream in(roots.mountinfo);
    std::string line;
    size_t best = 0;
    bool any = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, field;
        if (!(fields >> id >> parent >> numbers >> root >> mountPoint)) continue;
        // The number of optional fields varies from line to line; the lone "-" ends them, and the
        // file system type and source follow it.
        while (fields >> field && field != "-") {
        }
        MountEntry entry;
        entry.devNumbers = numbers;
        entry.mountPoint = UnescapeMountField(mountPoint);
        if (!(fields >> entry.fsType >> entry.source)) continue;
        // Read outside the condition above, so a line without options is still used.
        fields >> entry.superOptions;
        entry.source = UnescapeMountField(entry.source);
        if (!IsUnder(canonical, entry.mountPoint)) continue;
        if (!any || entry.mountPoint.size() >= best) {
            best = entry.mountPoint.size();
            *found = entry;
            any = true;
        }
    }
    return any;
}

std::string SuperOption(const std::string& options, const std::string& key) {
    std::istringstream list(options);
    std::string option;
    // Splitting comes before unescaping, so a comma written as an octal escape inside a value does
    // not cut it short.
    while (std::getline(list, option, ','))
        if (option.rfind(key + "=", 0) == 0) return UnescapeMountField(option.substr(key.size() + 1));
    return {};
}

bool ResolveFolder(const std::string& path, const SystemRoots& roots, int depth, std::vector<DiskExtent>* out) {
    if (depth > kMaxResolveDepth || path.empty()) return false;
    char resolved[PATH_MAX];
    // Mount points are compared as text, so links and relative parts must be resolved first or the
    // wrong mount could match.
    if (::realpath(NearestExistingAncestor(path).c_str(), resolved) == nullptr) return false;
    MountEntry mount;
    if (!FindMountOf(resolved, roots, &mount)) return false;
    if (mount.fsType == "overlay") {
        // Writes to an overlay land in its upper folder, so that folder's disk is the one that
        // matters. An overlay without one yields false.
        const std::string upper = SuperOption(mount.superOptions, "upperdir");
        return !upper.empty() && ResolveFolder(upper, roots, depth + 1, out);
    }
    // Major 0 is an anonymous device (btrfs, tmpfs, network file systems): only the mount's
    // source names a block device, if any does.
    const bool anonymous = mount.devNumbers.rfind("0:", 0) == 0;
    return ResolveBlockDeviceExtents(anonymous ? std::string() : mount.devNumbers,
                                     SourceDeviceName(mount.source, roots), roots, out);
}

}  // namespace

bool ResolveBlockDeviceExtents(const std::string& devNumbers, const std::string& name, const SystemRoots& roots,
                               std::vector<DiskExtent>* out) {
    std::string dir;
    if (!devNumbers.empty()) dir = FindByNumbers(devNumbers, roots);
    if (dir.empty()) dir = FindByName(name, roots);
    // Extents gather here first, so a failure leaves *out untouched even if some members had been
    // resolved. On success they are appended to what *out already holds.
    std::vector<DiskExtent> found;
    if (!ExtentsOfFolder(dir, roots, 0, &found)) return false;
    out->insert(out->end(), found.begin(), found.end());
    return true;
}

bool ResolveFolderDiskExtents(const std::string& path, const SystemRoots& roots, std::vector<DiskExtent>* out) {
    return ResolveFolder(path, roots, 0, out);
}
