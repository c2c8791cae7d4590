// Fuzzes the header tests and length walks of the audio and video carving analysers.
#include "fuzz/carving_fuzz_support.h"
#include "scan/carving/MediaAnalysers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAnalysers(data, size,
                  {new File3GPAnalyser, new FileASFAnalyser, new FileAUAnalyser, new FileMIDAnalyser, new FileMOVAnalyser,
                   new FileMP3Analyser, new FileMP4Analyser, new FileSWFAnalyser});
    if (size >= 4) MpegAudioFrameLength(LoadBE32(data));
    return 0;
}
