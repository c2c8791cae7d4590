// Data for the codec and disk-image tests: blocks of zeros, random bytes, text and a real JPEG
// made by ImageMagick, and a small runner for the outside tools the tests check against.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

enum class TestData { Zeros, Random, Text, Jpeg };

const char* TestDataName(TestData kind);
// size bytes of that kind; the JPEG kind repeats a plasma picture written by `convert` into
// folder (empty when ImageMagick is missing). Random bytes come from a fixed seed.
std::vector<u8> MakeTestData(TestData kind, size_t size, const std::string& folder);

// Runs argv (no shell); true on exit status 0.
bool RunProgram(const std::vector<std::string>& argv);
bool HaveProgram(const std::string& name);
