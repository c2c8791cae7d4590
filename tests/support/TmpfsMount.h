// A small tmpfs mounted on a scratch folder for the length of a test (root only; elsewhere it is
// not mounted and the test skips what needs it). Unmounted when the object goes.
#pragma once

#include <string>

class TmpfsMount {
public:
    // size is tmpfs's size option ("1m"); readOnlyFolder, when not empty, is made inside first
    // and the mount is then made read-only.
    TmpfsMount(const std::string& path, const std::string& size, const std::string& readOnlyFolder = {});
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_mounted = false;
};
