/*
 * Works out which disk stretches, block devices and files a source device is stored on, then
 * compares a planned image's paths with them. The ImageSourceFootprint constructor does all the
 * collecting, going from the source object down to device nodes or files; the Refuse methods only
 * read those lists, the folder first and the single file names after it. An empty string means no
 * objection, and whatever cannot be resolved adds nothing to the lists. The write test and the
 * free-space figure share no state with the footprint.
 */
#include "storage/ImageDestination.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/BlockDevice.h"
#include "platform/DriveLetters.h"
#include "platform/Sysfs.h"
#include "storage/BasicPartitionDevice.h"
#include "storage/DiskDevice.h"
#include "storage/ImageFile.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageFileDeviceWithDecompress.h"
#include "storage/VolumeDevice.h"

const char* const kImageOnSourceText =
    "The Disk Image cannot be saved on the disk you are copying. Please choose a folder on another disk.";
const char* const kImageIsSourceText = "The Disk Image file cannot replace the file you are copying.";

namespace {

// Slice names a new image or location may take: the header has room for this many.
constexpr u32 kSliceNamesToTest = kImageMaxSlices;
// Windows inside windows are followed this far.
constexpr int kMaxWindowDepth = 8;

// Takes the "major:minor" form sysfs uses: "8:1" becomes makedev(8, 1). stoul stops at the first
// non-digit, so a trailing line end does no harm, and it throws on text without digits, which the
// catch turns into false. The empty text of a failed read is turned down by the colon test.
bool ParseDevNumbers(const std::string& text, dev_t* out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    try {
        *out = makedev(static_cast<unsigned>(std::stoul(text.substr(0, colon))),
                       static_cast<unsigned>(std::stoul(text.substr(colon + 1))));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string DevNumbers(dev_t d) { return std::to_string(major(d)) + ":" + std::to_string(minor(d)); }

}  // namespace

std::string ImageFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

u32 ImageFolderFreeMB(const std::string& path) {
    std::string folder = ImageFolderOf(path);
    // A path without a slash names a file in the current directory.
    if (folder.empty()) folder = ".";
    // The division rounds down, so 1,048,575 free bytes count as 0 MB; the clamp keeps a huge file
    // system from wrapping in 32 bits.
    const u64 mb = DestinationFreeBytes(folder) / 1048576;
    return mb > UINT32_MAX ? UINT32_MAX : static_cast<u32>(mb);
}

bool TestImageWriteFile(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a regular file is ever replaced; a FIFO would block the open, a link could point
        // anywhere.
        if (!S_ISREG(st.st_mode)) return false;
        int fd;
        do {
            // The path may change between lstat and open, so the flags repeat the checks at the
            // open itself. Without O_TRUNC the existing content stays as it is.
            fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    u8 zeros[kSectorSize] = {};
    size_t done = 0;
    bool ok = true;
    while (done < sizeof zeros) {
        const ssize_t n = ::pwrite(fd, zeros + done, sizeof zeros - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a delayed write error only at close, so a failing close fails the
    // test too.
    if (::close(fd) != 0) ok = false;
    // The file is ours (O_EXCL), so it goes whatever the write gave.
    ::unlink(path.c_str());
    return ok;
}

// Peels nested partition windows off the source and adds up their starts: a window at sector 2048
// inside one that starts at 63 gives offset 2111. The count is read before the walk, so it stays
// that of the outermost window. What remains underneath decides whether a device or files are
// recorded.
ImageSourceFootprint::ImageSourceFootprint(IStorageDevice* source, const SystemRoots& roots) : m_roots(roots) {
    u64 offset = 0;
    u64 count = source != nullptr ? source->GetSectorCount() : 0;
    bool window = false;
    for (int depth = 0; source != nullptr && depth < kMaxWindowDepth; ++depth) {
        auto* part = dynamic_cast<CBasicPartitionDevice*>(source);
        if (part == nullptr) break;
        offset += part->GetStartSector();
        window = true;
        source = part->GetParent();
    }
    // A null source leaves the footprint empty, and an empty footprint refuses nothing.
    if (source == nullptr) return;
    struct stat st;
    if (auto* disk = dynamic_cast<CDiskDevice*>(source)) {
        if (!disk->NodePath().empty() && ::stat(disk->NodePath().c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            AddBlockDevice(st.st_rdev, offset, count, !window);
    } else if (auto* volume = dynamic_cast<CVolumeDevice*>(source)) {
        DriveLetterEntry entry;
        if (DriveLetterTable::Instance().Lookup(volume->GetDriveLetter(), &entry) &&
            ::stat(entry.node.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            AddBlockDevice(st.st_rdev, offset, count, !window);
    } else if (auto* file = dynamic_cast<CImageFileDevice*>(source)) {
        if (::stat(file->GetPath(), &st) == 0) {
            // The path of an image device may itself be a block node. For a plain file the window
            // does not matter: the file as a whole is the source.
            if (S_ISBLK(st.st_mode)) {
                AddBlockDevice(st.st_rdev, offset, count, !window);
            } else {
                AddFile(file->GetPath());
            }
        }
    } else if (auto* image = dynamic_cast<CImageFileDeviceWithDecompress*>(source)) {
        // A compressed image is spread over its index, its list and the slices named in the list,
        // and overwriting one of them would damage the source, so each is recorded.
        const std::string index = image->GetIndexPath();
        AddFile(index);
        AddFile(ImageListName(index));
        int list = ::open(ImageListName(index).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (list >= 0) {
            if (::fstat(list, &st) == 0 && S_ISREG(st.st_mode)) {
                for (u32 k = 0; k < image->GetSliceCount(); ++k) {
                    std::string path;
                    // A line that cannot be read is skipped, and the slices after it are still
                    // recorded.
                    if (ReadImageListLine(list, k, &path)) AddFile(path);
                }
            }
            CloseFd(list);
        }
    }
}

// Files are kept as device and inode, not as text, so a hard link, a symbolic link or another
// spelling of the path still compares equal.
void ImageSourceFootprint::AddFile(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
    m_files.emplace_back(st.st_dev, st.st_ino);
    if (!S_ISREG(st.st_mode)) return;
    // A file attached to a loop device: a file system mounted from that device writes into it.
    const std::string block = m_roots.sysfs + "/block";
    for (const std::string& name : SysfsFolderEntries(block)) {
        // Only a block device with a file attached gives a text here; the rest read as empty and
        // are skipped.
        const std::string backing = ReadSysfsText(block + "/" + name + "/loop/backing_file", 4096);
        struct stat b;
        dev_t rdev;
        if (backing.empty() || ::stat(backing.c_str(), &b) != 0 || b.st_dev != st.st_dev || b.st_ino != st.st_ino)
            continue;
        if (!ParseDevNumbers(ReadSysfsText(block + "/" + name + "/dev", 32), &rdev)) continue;
        // A failed read leaves 0, which does no harm: with wholeDevice true the count is not used.
        u64 size = 0;
        ReadSysfsU64(block + "/" + name + "/size", &size);
        AddBlockDevice(rdev, 0, size, true);
    }
}

void ImageSourceFootprint::AddBlockDevice(dev_t rdev, u64 first, u64 count, bool wholeDevice) {
    // Recorded before the extents are resolved, so the device-number test in RefuseFolder works
    // even when resolving fails.
    m_devices.push_back(rdev);
    std::vector<DiskExtent> found;
    if (!ResolveBlockDeviceExtents(DevNumbers(rdev), std::string(), m_roots, &found)) return;
    for (DiskExtent e : found) {
        // Adding the window's start is right only when the device is one stretch of one disk. Over
        // several stretches the window cannot be placed this way, so all of them are kept whole,
        // which refuses too much rather than too little.
        if (!wholeDevice && found.size() == 1) {
            // A window: only its own sectors of the device.
            e.firstSector += first;
            // Cuts the window at the end of the stretch: with 1000 sectors, first 900 and count
            // 200, 100 remain. A start past the end gives 0 instead of wrapping below zero.
            e.sectorCount = std::min(count, e.sectorCount > first ? e.sectorCount - first : 0);
        }
        m_extents.push_back(e);
        // The partitions of the disk that the stretch covers, by their own device numbers.
        const std::string diskDir = m_roots.sysfs + "/block/" + e.disk;
        for (const std::string& sub : SysfsFolderEntries(diskDir)) {
            const std::string part = diskDir + "/" + sub;
            DiskExtent p;
            p.disk = e.disk;
            dev_t partDev;
            // Only partition folders hold a "partition" file; other entries of the disk's folder
            // are skipped here.
            if (!SysfsExists(part + "/partition") || !ReadSysfsU64(part + "/start", &p.firstSector) ||
                !ReadSysfsU64(part + "/size", &p.sectorCount) ||
                !ParseDevNumbers(ReadSysfsText(part + "/dev", 32), &partDev))
                continue;
            // A file system on a partition reports the partition's number as st_dev, not the
            // disk's, so each overlapped partition is needed for the comparison in RefuseFolder.
            if (DiskExtentsOverlap(e, p)) m_devices.push_back(partDev);
        }
        dev_t diskDev;
        // Covers a file system made straight on the disk, without partitions.
        if (ParseDevNumbers(ReadSysfsText(diskDir + "/dev", 32), &diskDev)) m_devices.push_back(diskDev);
    }
}

// Two tests, cheap one first. The device number of the folder's file system is looked up among the
// source's devices; failing that, the folder is resolved to disk stretches, which also finds an
// overlap when the two sides have different device numbers. The folder may not exist yet, so its
// nearest existing ancestor stands in for the first test.
std::string ImageSourceFootprint::RefuseFolder(const std::string& path) const {
    std::string folder = ImageFolderOf(path);
    if (folder.empty()) folder = ".";
    struct stat st;
    if (::stat(NearestExistingAncestor(folder).c_str(), &st) == 0 &&
        std::find(m_devices.begin(), m_devices.end(), st.st_dev) != m_devices.end())
        return kImageOnSourceText;
    if (m_extents.empty()) return {};
    std::vector<DiskExtent> extents;
    if (!ResolveFolderDiskExtents(folder, m_roots, &extents)) return {};
    for (const DiskExtent& d : extents)
        for (const DiskExtent& s : m_extents)
            if (DiskExtentsOverlap(d, s)) return kImageOnSourceText;
    return {};
}

std::string ImageSourceFootprint::RefuseFiles(const std::vector<std::string>& paths) const {
    for (const std::string& p : paths) {
        struct stat st;
        // A name that does not exist yet cannot be the source. stat follows links, so a link to a
        // source file is caught.
        if (::stat(p.c_str(), &st) != 0) continue;
        for (const auto& f : m_files)
            if (f.first == st.st_dev && f.second == st.st_ino) return kImageIsSourceText;
    }
    return {};
}

std::string ImageSourceFootprint::RefuseImagePath(const std::string& indexPath) const {
    std::string reason = RefuseFolder(indexPath);
    if (!reason.empty()) return reason;
    std::vector<std::string> files{indexPath, ImageListName(indexPath)};
    // How many slices the image will need is not known beforehand, so every name up to the limit
    // is tested.
    for (u32 k = 0; k < kSliceNamesToTest; ++k) files.push_back(ImageSliceName(indexPath, k));
    return RefuseFiles(files);
}

// Index and list are left out, because only slices move to a new location; the list keeps its name
// from the index path.
std::string ImageSourceFootprint::RefuseSliceLocation(const std::string& namePath) const {
    std::string reason = RefuseFolder(namePath);
    if (!reason.empty()) return reason;
    std::vector<std::string> files;
    for (u32 k = 0; k < kSliceNamesToTest; ++k) files.push_back(ImageSliceName(namePath, k));
    return RefuseFiles(files);
}
