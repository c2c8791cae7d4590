// The rows of the built-in carving types: id, short name, description, and the analyser classes
// made for the id (by class name, in order).
#pragma once

#include "platform/Types.h"

struct RawTypeRow {
    u32 id;
    const char* name;
    const char* description;
    const char* analysers[2];
};

// Rows 0 ("Raw", not a carving type) to 68, in id order.
extern const RawTypeRow kRawTypeRows[69];

class IRawFileAnalyser;
using RawAnalyserMaker = IRawFileAnalyser* (*)();

// One row per analyser class built into the program, in the alphabetical order of the class names.
struct RawAnalyserClass {
    const char* className;
    RawAnalyserMaker make;
};
extern const RawAnalyserClass kRawAnalyserClasses[];
extern const size_t kRawAnalyserClassCount;
