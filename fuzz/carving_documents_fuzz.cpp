// Fuzzes the header tests and length walks of the document carving analysers: compound files,
// PDF, RTF, web pages, mail stores, help files, databases and word-processor files.
#include "fuzz/carving_fuzz_support.h"
#include "scan/carving/DocumentAnalysers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size,
                  {new FileOLEAnalyser, new FilePDFAnalyser, new FileRTFAnalyser, new FileHTMAnalyser,
                   new FileUnicodeHTMAnalyser, new FileDBXAnalyser, new FilePSTAnalyser, new FileMNYAnalyser,
                   new FileONEAnalyser, new FileHLPAnalyser, new FileLowDocAnalyser, new FileWPDAnalyser,
                   new FileMDBAnalyser, new FileCHMAnalyser});
    return 0;
}
