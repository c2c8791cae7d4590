/*
 * Builds a folder tree that imitates sysfs, /dev and the mount table, so that code given the paths
 * from Roots() reads it in place of the real system. The constructor lays an empty skeleton and
 * the destructor removes the tree. AddDisk has to come before AddPartition or WriteImage for the
 * same disk: partitions are written through the link it makes, and the image must already exist.
 */
#include "tests/support/StorageFakeSystem.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string MakeTempFolder(const std::string& prefix) {
    std::string pattern = ::testing::TempDir();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = ::mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr) << "cannot make a folder like " << pattern;
    return made != nullptr ? std::string(made) : std::string();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    // An output stream does not create missing folders, so the parents come first.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

FakeSystemTree::FakeSystemTree() {
    m_root = MakeTempFolder("sv_fake_sys_");
    fs::create_directories(m_root + "/sys/block");
    fs::create_directories(m_root + "/dev");
    WriteWholeFile(m_root + "/mountinfo", "");
}

FakeSystemTree::~FakeSystemTree() {
    std::error_code ec;
    if (!m_root.empty()) fs::remove_all(m_root, ec);
}

SystemRoots FakeSystemTree::Roots() const {
    SystemRoots r;
    r.sysfs = m_root + "/sys";
    r.dev = m_root + "/dev";
    r.mountinfo = m_root + "/mountinfo";
    return r;
}

std::string FakeSystemTree::AddDisk(const std::string& name, u64 sectors, const std::string& devicePath) {
    const std::string target = m_root + "/sys/devices/" + devicePath + "/" + name;
    fs::create_directories(target);
    // What is later written below this disk's sys/block entry lands in the devices folder through
    // this link.
    fs::create_directory_symlink(target, m_root + "/sys/block/" + name);
    WriteFile("sys/block/" + name + "/size", std::to_string(sectors) + "\n");
    const std::string image = NodePath(name);
    int fd = ::open(image.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << image;
    if (fd >= 0) {
        // Growing the empty file makes it read as zeros without writing them: 8 sectors give 8 *
        // kSectorSize zero bytes.
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * kSectorSize)), 0);
        ::close(fd);
    }
    return image;
}

void FakeSystemTree::WriteFile(const std::string& relative, const std::string& content) {
    WriteWholeFile(m_root + "/" + relative, content);
}

void FakeSystemTree::AddPartition(const std::string& disk, const std::string& name, u32 number, u64 start, u64 count,
                                  const std::string& devNumbers) {
    const std::string dir = "sys/block/" + disk + "/" + name;
    WriteFile(dir + "/partition", std::to_string(number) + "\n");
    WriteFile(dir + "/start", std::to_string(start) + "\n");
    WriteFile(dir + "/size", std::to_string(count) + "\n");
    WriteFile(dir + "/dev", devNumbers + "\n");
}

void FakeSystemTree::AddMount(const std::string& devNumbers, const std::string& escapedMountPoint) {
    ++m_mounts;
    std::ofstream out(m_root + "/mountinfo", std::ios::app);
    // The first line gets mount id 21, the next 22. The mount point goes in verbatim, so a space
    // in it must already be escaped as \040 to keep the fields apart.
    out << (20 + m_mounts) << " 1 " << devNumbers << " / " << escapedMountPoint
        << " rw,relatime shared:1 - ext4 /dev/x rw\n";
}

void FakeSystemTree::WriteImage(const std::string& name, u64 offset, const void* bytes, size_t size) {
    // Without O_CREAT, a name that AddDisk has not made fails here instead of yielding a stray
    // file.
    int fd = ::open(NodePath(name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    ::close(fd);
}
