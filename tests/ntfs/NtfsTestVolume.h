// Test fixtures for the NTFS readers: an image-file device, and NTFS volumes made at test time
// with mkntfs and filled through an ntfs-3g mount.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "storage/ImageFileDevice.h"

namespace ntfs_test {

// An image file read as a disk. A read past the end, or a sector listed as bad, fails.
class ImageDevice : public CImageFileDevice {
public:
    explicit ImageDevice(const std::string& path) : CImageFileDevice(path.c_str()) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        ++m_reads;
        for (u64 s = first; s < first + count; ++s) {
            if (m_bad.count(s)) {
                std::memset(buffer, 0xCC, count * kSectorSize);  // what a failing driver may leave
                return FALSE;
            }
        }
        return CImageFileDevice::ReadSectors(buffer, first, count);
    }

    void MarkBad(u64 sector) { m_bad.insert(sector); }
    u64 m_reads = 0;

private:
    std::set<u64> m_bad;
};

inline bool HaveTool(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline int Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline std::vector<u8> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of an image in place (used to damage a fixture after it was built).
inline void PatchImage(const std::string& path, u64 offset, const void* bytes, size_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
    ::close(fd);
}

// Deterministic file content.
inline std::vector<u8> Pattern(size_t n, u32 seed) {
    std::vector<u8> v(n);
    u32 x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<u8>(x >> 16);
    }
    return v;
}

// A scratch folder with one image file and a mount point, removed at the end.
class NtfsVolume {
public:
    NtfsVolume() {
        char tmpl[] = "/tmp/sv-ntfs-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        if (d) m_dir = d;
        m_image = m_dir + "/vol.img";
        m_mount = m_dir + "/mnt";
    }
    ~NtfsVolume() {
        Unmount();
        if (!m_dir.empty()) Run("rm -rf '" + m_dir + "'");
    }
    // mkntfs on a sparse image of sizeMiB; clusterBytes 0 leaves mkntfs's choice.
    bool Make(u32 sizeMiB, u32 clusterBytes = 0, const char* label = "PHOTOS") {
        if (m_dir.empty() || Run("truncate -s " + std::to_string(sizeMiB) + "M '" + m_image + "'") != 0) return false;
        std::string cmd = "mkntfs -F -Q -q";
        if (clusterBytes) cmd += " -c " + std::to_string(clusterBytes);
        if (label) cmd += std::string(" -L ") + label;
        return Run(cmd + " '" + m_image + "'") == 0;
    }
    // Mounts with ntfs-3g; false (the caller skips) when FUSE does not work here.
    bool Mount(const char* options = "") {
        if (Run("mkdir -p '" + m_mount + "'") != 0) return false;
        std::string cmd = "ntfs-3g ";
        if (*options) cmd += std::string("-o ") + options + " ";
        if (Run(cmd + "'" + m_image + "' '" + m_mount + "'") != 0) return false;
        m_mounted = true;
        return true;
    }
    void Unmount() {
        if (!m_mounted) return;
        Run("umount '" + m_mount + "'");
        m_mounted = false;
    }
    std::string Path(const std::string& rel) const { return m_mount + "/" + rel; }
    const std::string& Image() const { return m_image; }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir, m_image, m_mount;
    bool m_mounted = false;
};

#define SV_REQUIRE_TOOL(name)                                    \
    do {                                                         \
        if (!ntfs_test::HaveTool(name)) GTEST_SKIP() << name " is not installed"; \
    } while (0)

}  // namespace ntfs_test
