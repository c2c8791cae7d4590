/*
 * Tests how recovered names become file names, and how files are then created, written, dated and
 * made read-only. MakeSafeNameComponent cleans a name, while SplitNameExtension and
 * FitNameComponent make room for a numbered suffix. The disk tests work in a temporary folder made
 * for each test: OpenDestinationFolder gives a folder descriptor, and the later calls create
 * entries relative to it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RecoveredFiles.h"

namespace {

// Takes the length from the lead byte and requires the bytes after it to have the form 10xxxxxx.
// It looks at that shape alone, so the encoded surrogate ED A0 80 passes here; the expected text
// in its row covers that case.
bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // n is 0 for a stray continuation byte or a lead byte of F8 and above; i + n past the size
        // means the last character is cut short.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(RecoveredNames, HostileNamesBecomeOneSafeComponent) {
    std::string longUtf8;
    for (int i = 0; i < 150; ++i) longUtf8 += "\xC3\xA9";  // 300 bytes of "é"
    struct Case {
        std::string in;
        NameForm form;
        std::string expected;  // empty: only the general rules are checked
    };
    // Each replaced byte becomes one underscore, so the length stays: "trail. " ends in two.
    // Device names get an underscore in front instead, matched without regard to case on the part
    // before the first dot, so Com9.tar.gz is caught while com10 and console are not. The Plain
    // form leaves these names and the backslash, colon, star and question mark alone. The row with
    // a NUL byte passes the length 3, because a string built from the bare literal would end after
    // "a".
    const Case cases[] = {
        {"photo.jpg", NameForm::Plain, "photo.jpg"},
        {"..", NameForm::Plain, "__"},
        {".", NameForm::Plain, "_"},
        {"", NameForm::Plain, "_"},
        {"a/b", NameForm::Plain, "a_b"},
        {"../../etc/passwd", NameForm::Plain, ".._.._etc_passwd"},
        {std::string("a\0b", 3), NameForm::Plain, "a_b"},
        {"line\nbreak", NameForm::Plain, "line_break"},
        {"a\\b:c*?.jpg", NameForm::Plain, "a\\b:c*?.jpg"},
        {"a\\b:c*?.jpg", NameForm::WindowsSafe, "a_b_c__.jpg"},
        {"trail. ", NameForm::WindowsSafe, "trail__"},
        {"con.jpg", NameForm::WindowsSafe, "_con.jpg"},
        {"LPT1", NameForm::WindowsSafe, "_LPT1"},
        {"Com9.tar.gz", NameForm::WindowsSafe, "_Com9.tar.gz"},
        {"com10.jpg", NameForm::WindowsSafe, "com10.jpg"},
        {"console.jpg", NameForm::WindowsSafe, "console.jpg"},
        {"con.jpg", NameForm::Plain, "con.jpg"},
        {"bad\xFF\xFEutf8.png", NameForm::WindowsSafe, "bad__utf8.png"},
        {"\xED\xA0\x80x", NameForm::WindowsSafe, "___x"},  // an encoded surrogate is not UTF-8
        {longUtf8 + ".jpeg", NameForm::Plain, ""},
        {std::string(300, 'x'), NameForm::Plain, std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        std::string out = MakeSafeNameComponent(c.in, c.form);
        SCOPED_TRACE(c.in);
        // The 300-byte UTF-8 name is the one row without an expected text; its details are checked
        // after the loop.
        if (!c.expected.empty()) {
            EXPECT_EQ(out, c.expected);
        }
        EXPECT_FALSE(out.empty());
        EXPECT_LE(out.size(), kMaxNameComponent);
        EXPECT_EQ(out.find('/'), std::string::npos);
        EXPECT_EQ(out.find('\0'), std::string::npos);
        EXPECT_NE(out, ".");
        EXPECT_NE(out, "..");
        // Cutting at the length limit must not break a valid name, for instance by halving a
        // two-byte character.
        if (IsValidUtf8(c.in)) {
            EXPECT_TRUE(IsValidUtf8(out));
        }
    }
    // A long name keeps its extension and is cut between characters.
    std::string cut = MakeSafeNameComponent(longUtf8 + ".jpeg", NameForm::Plain);
    EXPECT_EQ(cut.substr(cut.size() - 5), ".jpeg");
    EXPECT_TRUE(IsValidUtf8(cut));
    // The 5 bytes of .jpeg leave 250 of the 255 for the base, which is 125 two-byte characters.
    EXPECT_GE(cut.size(), 250u);
}

TEST(RecoveredNames, NumberedFormsFitAndKeepTheExtension) {
    std::string base, ext;
    // The last dot splits the name and stays with the extension. A name with no dot, or with just
    // a leading one, is all base.
    SplitNameExtension("a.b.jpg", &base, &ext);
    EXPECT_EQ(base, "a.b");
    EXPECT_EQ(ext, ".jpg");
    SplitNameExtension("README", &base, &ext);
    EXPECT_EQ(base, "README");
    EXPECT_EQ(ext, "");
    SplitNameExtension(".profile", &base, &ext);
    EXPECT_EQ(base, ".profile");
    EXPECT_EQ(ext, "");

    EXPECT_EQ(FitNameComponent("a", "_000", ".jpg"), "a_000.jpg");
    // Suffix and extension take 4 + 5 = 9 bytes, so the base shrinks from 255 to 246.
    std::string fitted = FitNameComponent(std::string(255, 'n'), "_123", ".tiff");
    EXPECT_EQ(fitted.size(), 255u);
    EXPECT_EQ(fitted.substr(fitted.size() - 9), "_123.tiff");
    // An "extension" too long to keep whole is cut too; the result still fits.
    EXPECT_LE(FitNameComponent("a", "_001", "." + std::string(400, 'e')).size(), 255u);
}

class RecoveredFilesDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "/sv_rf_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        m_root = mkdtemp(tmpl.data());
        ASSERT_FALSE(m_root.empty());
    }
    // The quotes keep a temporary path with spaces in it a single argument.
    void TearDown() override { std::system(("rm -rf '" + m_root + "'").c_str()); }
    std::string m_root;
};

TEST_F(RecoveredFilesDir, CreationIsExclusiveAndNeverFollowsLinks) {
    int err = 0;
    // Of this path just m_root exists, so the call has to create made, by and us on the way.
    UniqueFd dest(OpenDestinationFolder(m_root + "/made/by/us", &err));
    ASSERT_TRUE(dest.Valid()) << err;

    // A planted link in place of a name is never written through.
    std::string outside = m_root + "/outside";
    ASSERT_EQ(symlink(outside.c_str(), (m_root + "/made/by/us/x.jpg").c_str()), 0);
    EXPECT_EQ(CreateNewFileAt(dest.Get(), "x.jpg", &err), -1);
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(MakeFolderAt(dest.Get(), "x.jpg", &err), -1);
    EXPECT_EQ(err, EEXIST);
    struct stat st;
    // The link's target did not exist, so an open that followed the link would have created it.
    // That lstat fails shows nothing was made there.
    EXPECT_NE(lstat(outside.c_str(), &st), 0);

    UniqueFd sub(MakeFolderAt(dest.Get(), "sub", &err));
    ASSERT_TRUE(sub.Valid());
    UniqueFd file(CreateNewFileAt(sub.Get(), "a.jpg", &err));
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(WriteExact(file.Get(), "hello", 5, &err));
    // A second creation must fail rather than truncate: the size checked below is still the 5
    // bytes of "hello".
    EXPECT_EQ(CreateNewFileAt(sub.Get(), "a.jpg", &err), -1);
    EXPECT_EQ(err, EEXIST);
    ASSERT_EQ(stat((m_root + "/made/by/us/sub/a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);

    // A destination path through an existing file is refused.
    EXPECT_EQ(OpenDestinationFolder(m_root + "/made/by/us/sub/a.jpg/deeper", &err), -1);
}

// Seconds since 1970 as a FILETIME.
u64 FileTimeOf(i64 seconds) { return static_cast<u64>(seconds) * 10000000ULL + 116444736000000000ULL; }

TEST_F(RecoveredFilesDir, TimesAreSetOnlyWhenValidAndLocalTimesBecomeUtc) {
    const char* oldTz = std::getenv("TZ");
    // Copied because the setenv below may change the storage that getenv points to; afterwards
    // oldTz serves just as a sign that TZ was set.
    std::string saved = oldTz ? oldTz : "";
    // The sign in a POSIX TZ string counts westward, so EET-2 lies two hours ahead of UTC. The two
    // rules start summer time on the last Sunday of March and end it on the last Sunday of
    // October. The C library takes the change up through tzset.
    setenv("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4", 1);
    tzset();

    // 2020-06-01 12:00:00 read on a clock two hours (three in summer) ahead of UTC.
    const i64 wall = 1590991200 + 12 * 3600;
    struct timespec ts;
    ASSERT_TRUE(FileTimeToTimespec(FileTimeOf(wall), true, &ts));
    // June lies in summer time, so three hours come off rather than two.
    EXPECT_EQ(ts.tv_sec, wall - 3 * 3600);
    // A FILETIME counts steps of 100 ns, so 1234567 extra steps are 123456700 ns. With false the
    // time is taken as UTC and not shifted.
    ASSERT_TRUE(FileTimeToTimespec(FileTimeOf(wall) + 1234567, false, &ts));
    EXPECT_EQ(ts.tv_sec, wall);
    EXPECT_EQ(ts.tv_nsec, 123456700);
    EXPECT_FALSE(FileTimeToTimespec(0, false, &ts));

    int err = 0;
    UniqueFd dir(OpenDestinationFolder(m_root, &err));
    UniqueFd file(CreateNewFileAt(dir.Get(), "t", &err));
    ASSERT_TRUE(file.Valid());
    struct stat before;
    ASSERT_EQ(fstat(file.Get(), &before), 0);
    // Write time valid, access time 0: only the write time changes.
    ASSERT_TRUE(SetRecoveredFileTimes(file.Get(), 0, true, FileTimeOf(wall), true, true));
    struct stat after;
    ASSERT_EQ(fstat(file.Get(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, wall - 3 * 3600);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    // Nothing valid: nothing changes.
    ASSERT_TRUE(SetRecoveredFileTimes(file.Get(), FileTimeOf(5), false, FileTimeOf(7), false, false));
    ASSERT_EQ(fstat(file.Get(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, wall - 3 * 3600);

    ASSERT_TRUE(SetRecoveredFileReadOnly(file.Get()));
    ASSERT_EQ(fstat(file.Get(), &after), 0);
    // 0222 covers the write bits of owner, group and others.
    EXPECT_EQ(after.st_mode & 0222, 0u);

    // TZ goes back to unset if it was unset, since an empty value is a different setting.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
