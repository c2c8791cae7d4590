/*
 * Tests where the program's state folder lies, that it is private, and when it is refused. The
 * tests steer StateFolder through XDG_STATE_HOME and HOME, both pointed into a scratch folder. The
 * fixture saves the two variables before each test and restores them afterwards, because they
 * belong to the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StateFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

class StateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_scratch.Path();
        SaveVariable("XDG_STATE_HOME", &m_xdg);
        SaveVariable("HOME", &m_home);
    }
    void TearDown() override {
        RestoreVariable("XDG_STATE_HOME", m_xdg);
        RestoreVariable("HOME", m_home);
    }
    // lstat looks at a link itself, not at its target. The mask keeps the setuid, setgid and
    // sticky bits too, so an expected 0700 also rules those out. A path that can't be examined
    // gives 0.
    static mode_t Mode(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    ScratchFolder m_scratch{"sv_statefolder_"};
    std::string m_root;

private:
    // Keeps unset apart from empty, so that either state can be restored.
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void SaveVariable(const char* name, Saved* saved) {
        const char* value = std::getenv(name);
        saved->set = value != nullptr;
        if (value != nullptr) saved->value = value;
    }
    static void RestoreVariable(const char* name, const Saved& saved) {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved m_xdg;
    Saved m_home;
};

TEST_F(StateFolderTest, WhereTheFolderIs) {
    struct Case {
        const char* name;
        const char* xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {"absolute XDG_STATE_HOME", "/xdg/state", m_root + "/xdg/state/sv"},
        {"trailing slashes", "/xdg/slash///", m_root + "/xdg/slash/sv"},
        {"unset: under HOME", nullptr, m_root + "/home/.local/state/sv"},
        {"empty: under HOME", "", m_root + "/home/.local/state/sv"},
        {"relative is ignored", "relative/state", m_root + "/home/.local/state/sv"},
    };
    // Keeps the rows that fall back to HOME away from the user's real home folder.
    setenv("HOME", (m_root + "/home").c_str(), 1);
    for (const auto& c : cases) {
        // An empty string has no leading slash, so it is set as it stands, like the relative path;
        // absolute rows get the scratch root put in front.
        if (c.xdg == nullptr)
            unsetenv("XDG_STATE_HOME");
        else if (c.xdg[0] == '/')
            setenv("XDG_STATE_HOME", (m_root + c.xdg).c_str(), 1);
        else
            setenv("XDG_STATE_HOME", c.xdg, 1);
        EXPECT_EQ(StateFolder(), c.expected) << c.name;
        EXPECT_EQ(Mode(c.expected), 0700u) << c.name;
        EXPECT_EQ(StateFilePath("SVLog.log"), c.expected + "/SVLog.log") << c.name;
    }
    // Folders made on the way are private too.
    EXPECT_EQ(Mode(m_root + "/home/.local"), 0700u);
}

TEST_F(StateFolderTest, AnOpenFolderIsTightenedAndALinkIsRefused) {
    setenv("XDG_STATE_HOME", m_root.c_str(), 1);
    std::string folder = m_root + "/sv";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // The umask trims the mode given to mkdir, so chmod is needed to open the folder to everyone.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(StateFolder(), folder);
    EXPECT_EQ(Mode(folder), 0700u);

    std::filesystem::remove_all(folder);
    std::string elsewhere = m_root + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
    // Refused although the link leads to a folder with mode 0700. The empty string reports the
    // failure, and StateFilePath passes it on instead of returning "/SVLog.log".
    EXPECT_EQ(StateFolder(), "");
    EXPECT_EQ(StateFilePath("SVLog.log"), "");

    // Removes the link and not the folder behind it, which frees the name for a plain file.
    std::filesystem::remove(folder);
    std::ofstream(folder) << "a file, not a folder";
    EXPECT_EQ(StateFolder(), "");
}

}  // namespace
