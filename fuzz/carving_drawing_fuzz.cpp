// Fuzzes the header tests and length walks of the drawing carving analysers.
#include "fuzz/carving_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size, {new FileDWGAnalyser, new FileDXFAnalyser, new FileFH11Analyser, new FileCRWAnalyser});
    return 0;
}
