// Fuzzes the header tests and length walks of the archive carving analysers.
#include "fuzz/carving_fuzz_support.h"
#include "scan/carving/DocumentAnalysers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size,
                  {new FileZIPAnalyser, new FileRARAnalyser, new FileGZAnalyser, new FileTARAnalyser,
                   new FileCABAnalyser, new FileLZHAnalyser});
    return 0;
}
