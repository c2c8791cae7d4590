/*
 * Gives a test its own XDG_STATE_HOME and puts the old value back afterwards. The constructors
 * settle on a folder, either a new one or one that a parent process left in the environment, and
 * Point saves the old value before replacing it. The destructor undoes both and deletes the folder
 * in the process that made it.
 */
#include "tests/app/AppTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string MakeStateHome() {
    const std::string pattern = ScratchBase() + "/sv_state_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr) << "cannot make a folder like " << pattern;
    return made != nullptr ? made : "";
}

}  // namespace

ScopedStateHome::ScopedStateHome() {
    m_home = MakeStateHome();
    Point();
}

ScopedStateHome::ScopedStateHome(const std::string& name) {
    // The death test's child inherits the environment: it finds the parent's folder there.
    const std::string variable = "SV_TEST_STATE_HOME_" + name;
    if (const char* inherited = std::getenv(variable.c_str())) {
        m_home = inherited;
        m_inherited = true;
    } else {
        m_home = MakeStateHome();
        m_variable = variable;
        setenv(variable.c_str(), m_home.c_str(), 1);
    }
    Point();
}

void ScopedStateHome::Point() {
    const char* saved = std::getenv("XDG_STATE_HOME");
    // The flag tells a variable that was unset from one set to an empty text, so the destructor
    // can restore either.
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
    if (!m_variable.empty()) unsetenv(m_variable.c_str());
    // The folder belongs to whoever made it: a child that found its parent's leaves it alone.
    if (m_inherited || m_home.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    // A file that cannot be opened gives no lines rather than an error.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
