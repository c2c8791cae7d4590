// Fuzzes the header tests and length walks of the jpeg carving analysers.
#include "fuzz/carving_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size, {new FileJPGAnalyser});
    return 0;
}
