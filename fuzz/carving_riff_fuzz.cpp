// Fuzzes the header test of the RIFF container analyser (WAVE, AVI, animated cursors, Corel forms).
#include "fuzz/carving_fuzz_support.h"
#include "scan/carving/MediaAnalysers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size, {new FileRIFFAnalyser});
    return 0;
}
