#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

#include "tests/support/ScratchFolder.h"

namespace {

// Every test gets a private state folder of its own ($XDG_STATE_HOME), removed after it: the
// recovery modes save scan states there, and no test may touch the user's saved scans or find
// another test's.
class PrivateStateFolders : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* saved = std::getenv("XDG_STATE_HOME");
        m_hadSaved = saved != nullptr;
        m_saved = saved != nullptr ? saved : "";
        std::string pattern = ScratchBase() + "/sv_state_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_folder = pattern;
        setenv("XDG_STATE_HOME", m_folder.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (m_hadSaved)
            setenv("XDG_STATE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        if (!m_folder.empty())
            nftw(m_folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
                 FTW_DEPTH | FTW_PHYS);
        m_folder.clear();
    }

private:
    std::string m_folder;
    std::string m_saved;
    bool m_hadSaved = false;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateStateFolders());
    return RUN_ALL_TESTS();
}
