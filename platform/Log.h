// The program's log: one file, opened once at start-up, written from any thread.
//
// Lines written before InitLog are dropped, or go to stderr when SV_LOG_STDERR is set in the
// environment. Every format is a literal: outside text (labels, names, paths) goes in as "%s".
#pragma once

#include <string>
#include <vector>

enum LOGLEVEL { LOGLEVEL_DEBUG = 0, LOGLEVEL_TRACE = 1, LOGLEVEL_INFO = 2 };
enum LOGTYPE { LOGTYPE_OWN = 0, LOGTYPE_LAUNCHED = 1 };

#define SV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

void InitLog(const char* path, LOGLEVEL level, LOGTYPE type);
void LogInfo(const char* format, ...) SV_PRINTF(1, 2);
void ReleaseTrace(const char* format, ...) SV_PRINTF(1, 2);
void DebugTrace(const char* format, ...) SV_PRINTF(1, 2);

// Diagnostic output meant for a developer watching the program run (timing lines and the like);
// it goes to stderr when SV_DEBUG_OUTPUT is set, and nowhere otherwise.
void OutputDebugText(const char* format, ...) SV_PRINTF(1, 2);

// Closes the log file (tests, shut-down). Later lines are dropped again.
void CloseLog();

// Tests: every line written from now on is also kept in memory, as it went to the file.
void StartLogCapture();
std::vector<std::string> StopLogCapture();
