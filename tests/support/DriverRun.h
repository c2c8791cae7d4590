// Running the headless driver from a test: where it is built beside the test programs, and what
// one run of it prints.
#pragma once

#include <string>

// <build>/tests/<program> -> <build>/bench/sv-drive (it may not exist: the driver is built only
// with the benchmarks).
std::string DriverPath();

// Runs a shell command (its standard error dropped) and answers its standard output; *rc gets the
// exit code, or -1 when it did not exit normally.
std::string RunDriver(const std::string& command, int* rc);

// The last line of what RunDriver answers, without its newline.
std::string LastLineOf(const std::string& output);
