#include "tests/support/DriverRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

std::string DriverPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "bench" / "sv-drive").string();
}

std::string RunDriver(const std::string& command, int* rc) {
    std::string out;
    *rc = -1;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    const int status = ::pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string LastLineOf(const std::string& output) {
    std::string out = output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const size_t nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}
