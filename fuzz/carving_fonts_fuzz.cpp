// Fuzzes the header test of the TrueType font carving analyser.
#include "fuzz/carving_fuzz_support.h"
#include "scan/carving/DocumentAnalysers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size, {new FileTTFAnalyser});
    return 0;
}
