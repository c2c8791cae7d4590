#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

#include "app/CrashHandler.h"
#include "platform/Log.h"
#include "platform/StateFolder.h"
#include "tests/app/AppTestSupport.h"

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each descends a frame at a time so that a stack overflow really overflows.
volatile int g_depthLimit = 1 << 30;

__attribute__((noinline)) int Descend(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    int below = depth < g_depthLimit ? Descend(depth + 1) : 0;
    return below + frame[0];
}

enum class Fault { NullWrite, StackOverflow, Abort, UncaughtException };

[[noreturn]] void Crash(Fault fault) {
    // The child starts the way the program does: the log open, then the handler.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::string log = StateFilePath("SVLog.log");
    InitLog(log.c_str(), LOGLEVEL_INFO, LOGTYPE_OWN);
    LogInfo("before the crash");
    InstallCrashHandler(StateFolder(), log);
    switch (fault) {
        case Fault::NullWrite:
            *static_cast<volatile int*>(reinterpret_cast<void*>(static_cast<uintptr_t>(std::atoi("16")))) = 1;
            break;
        case Fault::StackOverflow:
            Descend(0);
            break;
        case Fault::Abort:
            std::abort();
        case Fault::UncaughtException: {
            // Nothing catches on a plain thread, so the run ends in std::terminate.
            std::thread worker([] { throw std::runtime_error("not caught anywhere"); });
            worker.join();
            break;
        }
    }
    std::_Exit(3);
}

struct CrashCase {
    const char* name;
    Fault fault;
    int signalNumber;
    const char* address;  // the address text, or null when any
};

// Checked in a function of its own: a death test's child runs the test again, and a failed
// assertion there must not end the test before the child reaches its own case.
void CheckCrashTraces(const CrashCase& c, const std::string& folder) {
    char code[96];
    std::snprintf(code, sizeof code, "Caught an excetpion! Exception Code:%08x Address:", c.signalNumber);
    std::string dump = ReadWhole(folder + "/SVdump0.dmp");
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.rfind(code, 0), 0u) << dump.substr(0, 200);
    if (c.address != nullptr) {
        EXPECT_EQ(dump.substr(std::strlen(code), 9), std::string(c.address) + "\n");
    }
    EXPECT_NE(dump.find("\nMemory status:\nTotal physical memory:"), std::string::npos);
    // The backtrace names the frames by module and address.
    size_t trace = dump.find("Backtrace:\n");
    ASSERT_NE(trace, std::string::npos);
    EXPECT_NE(dump.find("sv_app_tests", trace), std::string::npos);
    EXPECT_NE(dump.find("[0x", trace), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder + "/SVdump1.dmp"));

    std::vector<std::string> log = ReadLines(folder + "/SVLog.log");
    ASSERT_GE(log.size(), 5u);
    EXPECT_NE(log[0].find("[info] before the crash"), std::string::npos);
    EXPECT_NE(log[1].find(std::string("[info] ") + code), std::string::npos) << log[1];
    EXPECT_EQ(log[1].substr(0, 4), log[0].substr(0, 4));  // stamped like every other line
    EXPECT_NE(log[2].find("[info] Memory status:"), std::string::npos);
}

TEST(CrashHandlerDeathTest, AFatalSignalLeavesALogLineAndADumpThenKillsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashCase cases[] = {
        {"null write", Fault::NullWrite, SIGSEGV, "00000010"},
        {"stack overflow", Fault::StackOverflow, SIGSEGV, nullptr},
        {"abort", Fault::Abort, SIGABRT, "00000000"},
        {"uncaught exception", Fault::UncaughtException, SIGABRT, "00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStateHome state(std::string("crash_") + std::to_string(static_cast<int>(c.fault)));
        EXPECT_EXIT(Crash(c.fault), ::testing::KilledBySignal(c.signalNumber), "");
        CheckCrashTraces(c, state.Folder());
    }
}

[[noreturn]] void RaiseWithoutFolder(const std::string& log) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    InstallCrashHandler("", log);
    raise(SIGBUS);
    std::_Exit(3);
}

TEST(CrashHandlerDeathTest, WithoutAStateFolderTheLogSaysTheDumpFailed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedStateHome state("crash_no_folder");
    std::filesystem::create_directories(state.Folder());
    std::string log = state.Folder() + "/SVLog.log";
    EXPECT_EXIT(RaiseWithoutFolder(log), ::testing::KilledBySignal(SIGBUS), "");
    std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("Exception Code:00000007 Address:00000000"), std::string::npos) << lines[0];
    EXPECT_NE(lines[4].find("[info] Failed to process the exception!"), std::string::npos) << lines[4];
}

}  // namespace
