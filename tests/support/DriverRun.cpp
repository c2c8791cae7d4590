/*
 * Locates the driver binary through a path compiled in and runs shell commands through popen,
 * handing back output and exit code for the test to check.
 */
#include "tests/support/DriverRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

std::string DriverPath() {
#ifdef SV_DRIVE_PATH
    // This build makes the driver, so a missing one is a broken build rather than a reason to skip.
    if (::access(SV_DRIVE_PATH, X_OK) != 0) {
        ADD_FAILURE() << "sv-drive is built with these tests but missing: " SV_DRIVE_PATH;
    }
    return SV_DRIVE_PATH;
#else
    return {};
#endif
}

std::string RunDriver(const std::string& command, int* rc) {
    std::string out;
    *rc = -1;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    // A command ended by a signal has no exit code to report, hence the -1.
    const int status = ::pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string LastLineOf(const std::string& output) {
    // Trailing newlines go first, or the last line would come out empty: "a\nb\n" gives "b".
    std::string out = output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const size_t nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}
