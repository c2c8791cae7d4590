// What the program tells its log about itself and the machine at start-up, and the reading of
// the command line's trace argument. No window is needed for any of it.
#pragma once

#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Types.h"

// Level 1 when an argument after the program's name is "-trace" or "/trace" in any case,
// else level 2.
LOGLEVEL LogLevelFromArguments(const std::vector<std::string>& arguments);

// Type 1 when the loader mutex is already held (a launcher started us), else 0.
LOGTYPE LogTypeFromLoaderMutex();
extern const char* const kLoaderMutexName;

// The executable's folder with its trailing '/', or empty when /proc/self/exe cannot be read.
std::string ModuleFolder();

// Memory counts in bytes. Reading makes no allocation and uses only calls that are safe in a
// signal handler, so the crash handler can log the same lines.
struct MemoryStatus {
    u64 totalPhysical = 0;
    u64 availablePhysical = 0;
    u64 totalPageFile = 0;
    u64 availablePageFile = 0;
};
bool ReadMemoryStatus(const char* meminfoPath, MemoryStatus* status);

// "Memory status:" and its two lines; "Failed to query memory status." first when the counts
// cannot be read.
void LogMemoryStatus(const char* meminfoPath = "/proc/meminfo");

// The one operating-system line, from os-release and the kernel's name.
void LogOperatingSystem(const char* osReleasePath = "/etc/os-release");

// The start-up lines in their order: product, date, memory, operating system, folders.
void LogStartupLines();

extern const char* const kProductLine;
extern const char* const kSystemFolder;
