// The one table of analyser classes built into the program. A format family adds its classes
// here, in the alphabetical order of the class names.
#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawTypeTable.h"

namespace {
template <class T>
IRawFileAnalyser* Make() {
    return new T;
}
}  // namespace

const RawAnalyserClass kRawAnalyserClasses[] = {
    {"File3DSAnalyser", Make<File3DSAnalyser>},
    {"File3GPAnalyser", Make<File3GPAnalyser>},
    {"FileASFAnalyser", Make<FileASFAnalyser>},
    {"FileAUAnalyser", Make<FileAUAnalyser>},
    {"FileBMPAnalyser", Make<FileBMPAnalyser>},
    {"FileCPTAnalyser", Make<FileCPTAnalyser>},   {"FileCRWAnalyser", Make<FileCRWAnalyser>},
    {"FileDWGAnalyser", Make<FileDWGAnalyser>},   {"FileDXFAnalyser", Make<FileDXFAnalyser>},
    {"FileEMFAnalyser", Make<FileEMFAnalyser>},   {"FileEPSAnalyser", Make<FileEPSAnalyser>},
    {"FileFH11Analyser", Make<FileFH11Analyser>}, {"FileGIFAnalyser", Make<FileGIFAnalyser>},
    {"FileICOAnalyser", Make<FileICOAnalyser>},   {"FileJPGAnalyser", Make<FileJPGAnalyser>},
    {"FileMIDAnalyser", Make<FileMIDAnalyser>},
    {"FileMOVAnalyser", Make<FileMOVAnalyser>},
    {"FileMP3Analyser", Make<FileMP3Analyser>},
    {"FileMP4Analyser", Make<FileMP4Analyser>},
    {"FilePNGAnalyser", Make<FilePNGAnalyser>},   {"FilePSDAnalyser", Make<FilePSDAnalyser>},
    {"FilePSPAnalyser", Make<FilePSPAnalyser>},
    {"FileRIFFAnalyser", Make<FileRIFFAnalyser>},
    {"FileSWFAnalyser", Make<FileSWFAnalyser>},
    {"FileTIFAnalyser", Make<FileTIFAnalyser>},
    {"FileWMFAnalyser", Make<FileWMFAnalyser>},
};
const size_t kRawAnalyserClassCount = sizeof(kRawAnalyserClasses) / sizeof(kRawAnalyserClasses[0]);
