// Where a new disk image may be written. An image written onto the device being imaged
// overwrites the very sectors it is meant to rescue, so a folder whose file system lies on the
// source is refused, and so is an image file that is the source file itself. The files of the
// image are tested the way the writer makes them: only regular files, never through a link.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/DestinationFolder.h"
#include "platform/SystemRoots.h"
#include "platform/Types.h"

class IStorageDevice;

// The write test of an image path. A missing file is created (O_EXCL|O_NOFOLLOW), 512 zero bytes
// are written and the file is removed again whatever the write gave; the test passes when the
// write succeeded. An existing regular file is only opened for writing and closed (without
// blocking, and never through a link); anything else that exists fails.
bool TestImageWriteFile(const std::string& path);

// The folder part of a path, up to and including its last '/'; empty without one.
std::string ImageFolderOf(const std::string& path);

// Free megabytes for an unprivileged writer (statvfs f_bavail) on the file system of the path's
// folder; 0 when it cannot be measured.
u32 ImageFolderFreeMB(const std::string& path);

// What the source device is stored on: stretches of whole disks, block device numbers (the
// source's node and, for a disk, its partitions) and files (device and inode).
class ImageSourceFootprint {
public:
    ImageSourceFootprint() = default;
    explicit ImageSourceFootprint(IStorageDevice* source, const SystemRoots& roots = SystemRoots::FromEnvironment());

    // Empty when an image with this index path may be made; else the reason, for the user.
    std::string RefuseImagePath(const std::string& indexPath) const;
    // The same for the following slices of a new location, named from namePath.
    std::string RefuseSliceLocation(const std::string& namePath) const;

    // For tests and the log.
    const std::vector<DiskExtent>& Extents() const { return m_extents; }
    const std::vector<dev_t>& Devices() const { return m_devices; }
    const std::vector<std::pair<dev_t, ino_t>>& Files() const { return m_files; }

private:
    void AddBlockDevice(dev_t rdev, u64 first, u64 count, bool wholeDevice);
    void AddFile(const std::string& path);
    std::string RefuseFolder(const std::string& path) const;
    std::string RefuseFiles(const std::vector<std::string>& paths) const;

    SystemRoots m_roots;
    std::vector<DiskExtent> m_extents;
    std::vector<dev_t> m_devices;
    std::vector<std::pair<dev_t, ino_t>> m_files;
};

extern const char* const kImageOnSourceText;
extern const char* const kImageIsSourceText;
