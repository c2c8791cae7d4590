/*
 * Mounts a size-limited tmpfs when run as root and detaches it on destruction; a failed mount or
 * remount leaves m_mounted false.
 */
#include "tests/support/TmpfsMount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

TmpfsMount::TmpfsMount(const std::string& path, const std::string& size, const std::string& readOnlyFolder)
    : m_path(path) {
    if (::geteuid() != 0) return;
    ::mkdir(path.c_str(), 0755);
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return;
    m_mounted = true;
    if (readOnlyFolder.empty()) return;
    // The folder must be made while the mount is still writable. The remount repeats nosuid and
    // nodev, because flags left out would be dropped.
    if (::mkdir((path + "/" + readOnlyFolder).c_str(), 0755) != 0 ||
        ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        ::umount2(path.c_str(), MNT_DETACH);
        m_mounted = false;
    }
}

TmpfsMount::~TmpfsMount() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
}
