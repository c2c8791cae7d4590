// A private folder for one test's scratch files: made with mkdtemp below $TMPDIR (else /tmp),
// removed with everything in it when the object goes. Two runs at once, or a run as another user,
// never meet each other's files.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "sv_test_");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made (the test has failed then).
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The folder scratch folders are made in: $TMPDIR when set, else /tmp.
std::string ScratchBase();

// A file's bytes, and a file made of bytes (replacing what was there).
std::vector<u8> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<u8>& bytes);
