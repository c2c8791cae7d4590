// What the program leaves behind when it dies of a fatal signal (a bad memory access, an abort,
// an illegal instruction, an arithmetic fault): a log line with the signal and the faulting
// address, the memory status, and a dump file "SVdump<n>.dmp" in the state folder with the same
// lines and a text backtrace. The signal is then raised again, so the process still dies of it
// (and leaves a core file where the system keeps them).
//
// The handler runs on an alternate stack, so a stack overflow is caught too, and it only makes
// calls that are safe in a signal handler: it never takes a lock and never allocates.
#pragma once

#include <string>

// Installs the handler. The paths are copied; an empty folder means no dump can be written.
void InstallCrashHandler(const std::string& stateFolder, const std::string& logPath);

// The code the crash lines give a memory problem: the one the program's allocator is known by.
constexpr unsigned kMemoryProblemExceptionCode = 0xE0000001;

// The dump of an exception that the program caught but cannot go on from (a memory problem on a
// worker): the next "SVdump<n>.dmp" in folder with the "Caught an excetpion!" line of the code and
// address, the memory status and a backtrace of the frames given (from backtrace()). False when
// the file cannot be made. The log lines are the caller's to write.
bool WriteCaughtExceptionDump(const std::string& folder, unsigned code, unsigned long long address,
                              void* const* frames, int frameCount);
