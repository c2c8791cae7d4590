/*
 * Checks the log written while the program starts: which level the arguments choose, which type
 * the loader mutex chooses, which lines appear in which order, and how the memory and operating
 * system lines are derived. One test starts the whole application, closes the log and reads
 * SVLog.log back from a scoped state folder. The table tests instead write a small input file,
 * hand its path to the function under test and compare the lines caught between StartLogCapture
 * and StopLogCapture. Stamps are stripped only from the lines read back from disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/SystemStatus.h"
#include "platform/NamedMutex.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The text of a log line without the logger's stamp.
std::string Text(const std::string& line) {
    // The first "] " ends the stamp, so a later one inside the message stays in the text. A line
    // without it, such as an empty one, is kept whole.
    size_t tag = line.find("] ");
    return tag == std::string::npos ? line : line.substr(tag + 2);
}

std::vector<std::string> Texts(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(Text(line));
    return texts;
}

std::string WriteFixture(const ScratchFolder& dir, const std::string& name, const std::string& content) {
    std::string path = dir.File(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps the line breaks as given, and a file
    // of the same name is overwritten.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(StartupLog, TraceArgumentForms) {
    struct Case {
        std::vector<std::string> arguments;
        LOGLEVEL level;
    } cases[] = {
        {{"sv"}, LOGLEVEL_INFO},
        {{"sv", "-trace"}, LOGLEVEL_TRACE},
        {{"sv", "/trace"}, LOGLEVEL_TRACE},
        {{"sv", "/TRACE"}, LOGLEVEL_TRACE},
        {{"sv", "-TrAcE"}, LOGLEVEL_TRACE},
        {{"sv", "other", "/Trace"}, LOGLEVEL_TRACE},
        {{"sv", "trace"}, LOGLEVEL_INFO},
        {{"sv", "--trace"}, LOGLEVEL_INFO},
        {{"sv", "-tracer"}, LOGLEVEL_INFO},
        {{"sv", "-trac"}, LOGLEVEL_INFO},
        {{"sv", "\\trace"}, LOGLEVEL_INFO},
        {{"sv", "-"}, LOGLEVEL_INFO},
        {{"sv", ""}, LOGLEVEL_INFO},
        {{"-trace"}, LOGLEVEL_INFO},  // the program's own name is not an argument
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(LogLevelFromArguments(c.arguments), c.level) << shown;
    }
}

TEST(StartupLog, OnlyAnOutsideHolderOfTheLoaderMutexChangesTheType) {
    EXPECT_EQ(LogTypeFromLoaderMutex(), LOGTYPE_OWN);
    EXPECT_EQ(LogTypeFromLoaderMutex(), LOGTYPE_OWN);  // a second start is like the first
    {
        // The mutex is held for this block only, so the check after the block also shows that the
        // type goes back once the holder is gone.
        NamedMutex launcher(kLoaderMutexName);
        EXPECT_EQ(LogTypeFromLoaderMutex(), LOGTYPE_LAUNCHED);
    }
    EXPECT_EQ(LogTypeFromLoaderMutex(), LOGTYPE_OWN);
}

TEST(StartupLog, StartUpWritesTheLinesInOrderIntoThePrivateStateFolder) {
    // Both rounds take the same path through the start. "-verbose" stands for an argument that is
    // not known and leaves the level at info.
    for (bool trace : {false, true}) {
        ScopedStateHome state;
        ScriptedAppPrompter prompter;
        CQMTApp& app = TestApp();
        app.SetPrompter(&prompter);
        ASSERT_TRUE(app.InitInstance({"sv", trace ? "-TRACE" : "-verbose"}));
        ReleaseTrace("a diagnostic line");
        // The log is closed before the file is read, and before the next round starts it again.
        CloseLog();

        struct stat st;
        ASSERT_EQ(stat(state.Folder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::vector<std::string> texts = Texts(ReadLines(state.Folder() + "/SVLog.log"));
        // The checks below index up to texts[8], so a shorter log has to end the test here instead
        // of reading past the vector.
        ASSERT_GE(texts.size(), 9u);

        EXPECT_EQ(texts[0], "Tarvel Sarvito 2.1.1");
        // The date line carries its own "\r\n" in front of the logger's line break: the "\r" stays
        // at the end of this text and the "\n" produces the empty line after it.
        EXPECT_TRUE(std::regex_match(texts[1], std::regex(R"(Date Generated: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\r)")))
            << texts[1];
        EXPECT_EQ(texts[2], "");  // the date line ends in its own line break
        EXPECT_EQ(texts[3], "Memory status:");
        EXPECT_TRUE(std::regex_match(texts[4], std::regex(R"(Total physical memory: *\d+ MB\tAvailable physical memory: *\d+ MB)")))
            << texts[4];
        EXPECT_TRUE(std::regex_match(texts[5], std::regex(R"(Total   page    files: *\d+ MB\tAvailable    page   files: *\d+ MB)")))
            << texts[5];
        EXPECT_TRUE(std::regex_match(texts[6], std::regex(R"(OS - .+ (64|32)-bit .* \(\d+ \d+ 1 0\))")))
            << texts[6];
        EXPECT_EQ(texts[7], "OS Directory - /usr/bin");
        EXPECT_EQ(texts[8], "Module Directory - " + ModuleFolder());
        EXPECT_EQ(ModuleFolder().back(), '/');

        // The nine lines above come in both rounds, so the diagnostic line can be the tenth at the
        // earliest. It is looked for at the end because it was written last.
        bool traced = texts.size() > 9 && texts.back() == "a diagnostic line";
        EXPECT_EQ(traced, trace) << "trace " << trace;
        // The prompter dies with this round while the application lives on, so its pointer has to
        // be taken back first.
        app.SetPrompter(nullptr);
    }
}

TEST(StartupLog, MemoryStatusFromMeminfo) {
    struct Case {
        const char* name;
        const char* content;  // null: no such file
        // Sizes are kB divided by 1024 with the fraction cut off: 16318416 kB is 15935.95 MB and
        // shows as 15935. Numbers are padded to four places, so 10 MB shows as "  10". Without
        // MemAvailable the MemFree value is shown, and without a usable total the failure line
        // comes first but the status lines still follow with what was found.
        std::vector<std::string> lines;
    } cases[] = {
        {"full",
         "MemTotal:       16318416 kB\nMemFree:         1000000 kB\nMemAvailable:    8159208 kB\n"
         "SwapTotal:       2097148 kB\nSwapFree:        1048576 kB\n",
         {"Memory status:", "Total physical memory:15935 MB\tAvailable physical memory:7967 MB",
          "Total   page    files:2047 MB\tAvailable    page   files:1024 MB"}},
        {"small counts keep their width",
         "MemTotal: 1048576 kB\nMemAvailable: 10240 kB\n",
         {"Memory status:", "Total physical memory:1024 MB\tAvailable physical memory:  10 MB",
          "Total   page    files:   0 MB\tAvailable    page   files:   0 MB"}},
        {"old kernel without MemAvailable", "MemTotal: 2097152 kB\nMemFree: 524288 kB\n",
         {"Memory status:", "Total physical memory:2048 MB\tAvailable physical memory: 512 MB",
          "Total   page    files:   0 MB\tAvailable    page   files:   0 MB"}},
        {"no total", "MemFree: 524288 kB\nMemTotalX: 5 kB\nMemTotal: lots\n",
         {"Failed to query memory status.", "Memory status:",
          "Total physical memory:   0 MB\tAvailable physical memory: 512 MB",
          "Total   page    files:   0 MB\tAvailable    page   files:   0 MB"}},
        {"absurd number", "MemTotal: 99999999999999999999999 kB\n",
         {"Failed to query memory status.", "Memory status:",
          "Total physical memory:   0 MB\tAvailable physical memory:   0 MB",
          "Total   page    files:   0 MB\tAvailable    page   files:   0 MB"}},
        {"missing", nullptr,
         {"Failed to query memory status.", "Memory status:",
          "Total physical memory:   0 MB\tAvailable physical memory:   0 MB",
          "Total   page    files:   0 MB\tAvailable    page   files:   0 MB"}},
    };
    ScratchFolder dir("sv_meminfo_");
    for (const auto& c : cases) {
        // No case writes a file of this name, so the case without content passes a path that leads
        // nowhere.
        std::string path = dir.File("missing");
        if (c.content != nullptr) path = WriteFixture(dir, "meminfo", c.content);
        StartLogCapture();
        LogMemoryStatus(path.c_str());
        EXPECT_EQ(StopLogCapture(), c.lines) << c.name;
    }
}

TEST(StartupLog, OperatingSystemFromOsRelease) {
    struct Case {
        const char* name;
        const char* content;
        // Just the start of the line is compared, since the rest depends on the machine. The name
        // is followed by VERSION, or by VERSION_ID when there is no VERSION; with neither, two
        // blanks in a row remain.
        const char* prefix;
    } cases[] = {
        {"quoted", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                   "VERSION=\"12 (bookworm)\"\n",
         "OS - Debian GNU/Linux 12 (bookworm) "},
        {"plain and escaped", "NAME=Fedora\nVERSION_ID=40\nVERSION='40 (Workstation)'\n", "OS - Fedora 40 (Workstation) "},
        {"escapes", "NAME=\"Say \\\"hi\\\"\"\nVERSION_ID=1\n", "OS - Say \"hi\" 1 "},
        {"control characters dropped", "NAME=\"Bad\x1b[2JName\"\n", "OS - Bad[2JName  "},
        {"no name", "ID=debian\nVERSION_ID=12\n", "Unknown operating system!"},
        {"empty", "", "Unknown operating system!"},
    };
    ScratchFolder dir("sv_os_release_");
    for (const auto& c : cases) {
        std::string path = WriteFixture(dir, "os-release", c.content);
        StartLogCapture();
        LogOperatingSystem(path.c_str());
        std::vector<std::string> lines = StopLogCapture();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // A search backwards from position 0 can match only at the very start, so the result 0
        // means that the line begins with the prefix.
        EXPECT_EQ(lines[0].rfind(c.prefix, 0), 0u) << c.name << ": " << lines[0];
    }
}

}  // namespace
