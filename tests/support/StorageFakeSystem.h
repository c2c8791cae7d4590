// A fake system tree for device-layer tests: a sysfs folder, a /dev folder whose "device nodes"
// are image files, and a mount table, all in a fresh temporary folder removed afterwards.
#pragma once

#include <string>

#include "platform/SystemRoots.h"
#include "platform/Types.h"

class FakeSystemTree {
public:
    FakeSystemTree();
    ~FakeSystemTree();
    FakeSystemTree(const FakeSystemTree&) = delete;
    FakeSystemTree& operator=(const FakeSystemTree&) = delete;

    SystemRoots Roots() const;
    const std::string& Root() const { return m_root; }

    // block/<name> as a link to devices/<devicePath>/block/<name> (as sysfs has it), its size
    // file, and an image of that many zero sectors as dev/<name>. Returns the image path.
    std::string AddDisk(const std::string& name, u64 sectors, const std::string& devicePath = "virtual/block");
    // Writes a file below the tree's root, making folders on the way.
    void WriteFile(const std::string& relative, const std::string& content);
    // A partition folder block/<disk>/<name> with partition, start, size and dev files.
    void AddPartition(const std::string& disk, const std::string& name, u32 number, u64 start, u64 count,
                      const std::string& devNumbers);
    // One line of the mount table.
    void AddMount(const std::string& devNumbers, const std::string& escapedMountPoint);
    // Writes bytes into dev/<name> at a byte offset.
    void WriteImage(const std::string& name, u64 offset, const void* bytes, size_t size);
    std::string NodePath(const std::string& name) const { return m_root + "/dev/" + name; }

private:
    std::string m_root;
    int m_mounts = 0;
};

// A unique empty temporary folder (under the test temp folder), for tests that need files.
std::string MakeTempFolder(const std::string& prefix);
// Writes a file whole; fails the test when it cannot.
void WriteWholeFile(const std::string& path, const std::string& content);
