/*
 * Makes a uniquely named folder below the temporary directory and removes it with its contents on
 * destruction; two helpers read and write whole files as byte vectors.
 */
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

std::string ScratchBase() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The loop then cuts "/tmp//" to "/tmp" but keeps a lone "/".
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    const std::string pattern = ScratchBase() + "/" + prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (const char* made = ::mkdtemp(buffer.data()))
        m_path = made;
    else
        ADD_FAILURE() << "cannot make a scratch folder like " << pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code passed in, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

std::vector<u8> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
