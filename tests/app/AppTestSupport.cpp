#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

ScopedStateHome::ScopedStateHome() {
    std::string pattern = ::testing::TempDir() + "/sv_state_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr);
    m_home = made != nullptr ? made : "";
    Point();
}

ScopedStateHome::ScopedStateHome(const std::string& fixedName) {
    m_home = ::testing::TempDir() + "/sv_state_" + fixedName;
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
    std::filesystem::create_directories(m_home, ignored);
    Point();
}

void ScopedStateHome::Point() {
    const char* saved = std::getenv("XDG_STATE_HOME");
    if (saved != nullptr) {
        m_hadSaved = true;
        m_saved = saved;
    }
    setenv("XDG_STATE_HOME", m_home.c_str(), 1);
}

ScopedStateHome::~ScopedStateHome() {
    if (m_hadSaved)
        setenv("XDG_STATE_HOME", m_saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
