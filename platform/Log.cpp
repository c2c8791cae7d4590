/*
 * Formats log lines and sends each to the capture list, the log file or stderr. LogInfo,
 * ReleaseTrace and DebugTrace differ only in level and tag, and all pass through WriteLine, which
 * holds one mutex while it touches the shared file, level and capture list. OutputDebugText stands
 * apart: it takes no lock and goes to stderr alone.
 */
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace {

// Everything here must work while the allocator is failing: the out-of-memory path logs through
// these functions, so formatting uses a fixed buffer and the capture list is filled only when a
// test asked for it.
std::mutex g_logMutex;
FILE* g_logFile = nullptr;
LOGLEVEL g_level = LOGLEVEL_INFO;
bool g_capturing = false;
// Null until the first StartLogCapture; the list is then kept and reused by later captures.
std::vector<std::string>* g_captured = nullptr;

bool StderrWanted(const char* variable) {
    const char* v = std::getenv(variable);
    // Only the first character counts: unset, empty or starting with "0" means no, anything else
    // yes.
    return v != nullptr && *v != '\0' && *v != '0';
}

__attribute__((format(printf, 3, 0))) void WriteLine(LOGLEVEL level, const char* tag, const char* format,
                                                     va_list args) {
    // The buffer is on the stack, so each thread formats its own line before taking the lock. Text
    // beyond 4095 bytes is cut off.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);

    std::lock_guard<std::mutex> lock(g_logMutex);
    // Capture comes before the file and level checks, so tests also get lines that go to no file
    // or lie below g_level.
    if (g_capturing && g_captured != nullptr) {
        try {
            g_captured->emplace_back(text);
        } catch (...) {
        }
    }
    if (g_logFile == nullptr) {
        if (StderrWanted("SV_LOG_STDERR")) std::fprintf(stderr, "[%s] %s\n", tag, text);
        return;
    }
    // Levels rise from debug to info, so LOGLEVEL_INFO drops trace and debug lines. The stderr
    // path above ignores the level.
    if (level < g_level) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    std::fprintf(g_logFile, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] %s\n", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000), tag,
                 text);
    // Flushing after each line hands it to the system at once, so the last lines survive if the
    // process crashes.
    std::fflush(g_logFile);
}

}  // namespace

void InitLog(const char* path, LOGLEVEL level, LOGTYPE type) {
    (void)type;  // a launcher's log is the same file; nothing differs here
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFile != nullptr) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
    g_level = level;
    // Mode "a" adds to an existing log, and "e" keeps the descriptor from programs this one
    // starts. If opening fails, g_logFile stays null and lines are handled as before InitLog.
    if (path != nullptr && *path != '\0') g_logFile = std::fopen(path, "ae");
}

void CloseLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFile != nullptr) std::fclose(g_logFile);
    g_logFile = nullptr;
}

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(LOGLEVEL_INFO, "info", format, args);
    va_end(args);
}

void ReleaseTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(LOGLEVEL_TRACE, "trace", format, args);
    va_end(args);
}

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(LOGLEVEL_DEBUG, "debug", format, args);
    va_end(args);
}

void OutputDebugText(const char* format, ...) {
    if (!StderrWanted("SV_DEBUG_OUTPUT")) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
}

void StartLogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_captured == nullptr) g_captured = new std::vector<std::string>();
    g_captured->clear();
    g_capturing = true;
}

std::vector<std::string> StopLogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_capturing = false;
    std::vector<std::string> lines;
    // The swap hands over the lines without copying and leaves the kept list empty.
    if (g_captured != nullptr) lines.swap(*g_captured);
    return lines;
}
