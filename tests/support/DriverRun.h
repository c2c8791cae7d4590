// Running the headless driver from a test: where its build put it, and what
// one run of it prints.
#pragma once

#include <string>

// The driver of the build these tests belong to, or "" when that build leaves it out (it comes with
// bench/). When the build makes it but it is missing, the calling test fails.
std::string DriverPath();

// Runs a shell command (its standard error dropped) and answers its standard output; *rc gets the
// exit code, or -1 when it did not exit normally.
std::string RunDriver(const std::string& command, int* rc);

// The last line of what RunDriver answers, without its newline.
std::string LastLineOf(const std::string& output);
