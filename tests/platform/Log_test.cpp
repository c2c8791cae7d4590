/*
 * Tests the log through its file output and through its in-memory capture. The first test lets
 * eight threads write at once and then reads the file line by line; the second compares captured
 * lines, which carry no level prefix.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(Log, LinesFromManyThreadsAreWholeAndFiltered) {
    ScratchFolder dir("sv_log_");
    const std::string path = dir.File("test.log");
    InitLog(path.c_str(), LOGLEVEL_INFO, LOGTYPE_OWN);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) LogInfo("thread %d line %d %s", t, i, "end");
            DebugTrace("hidden at this level");
        });
    }
    for (auto& th : threads) th.join();
    // The threads are joined and the log closed before the file is read, so no line is still on
    // its way.
    CloseLog();

    std::ifstream in(path);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        EXPECT_NE(line.find("[info] thread "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
        ++count;
    }
    // A DebugTrace line let through at info level would push the count past 1600 and fail the
    // prefix check as well.
    EXPECT_EQ(count, 8 * 200);
}

TEST(Log, SixtyFourBitFieldsKeepTheirText) {
    StartLogCapture();
    LogInfo("Total physical memory:%4" PRId64 " MB", static_cast<int64_t>(3));
    // The percent signs arrive as an argument, so a second formatting pass over the finished text
    // would show up here.
    LogInfo("%s", "100% literal %s");
    auto lines = StopLogCapture();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Total physical memory:   3 MB");
    EXPECT_EQ(lines[1], "100% literal %s");
}

}  // namespace
