// Fuzzes the header tests and length walks of the header carving analysers.
#include "fuzz/carving_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size, {new FileBMPAnalyser, new FileICOAnalyser, new FileWMFAnalyser, new FileEMFAnalyser, new File3DSAnalyser, new FileEPSAnalyser});
    return 0;
}
