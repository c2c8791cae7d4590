// The one table of analyser classes built into the program. A format family adds its classes
// here, one line each, in the alphabetical order of the class names.
#include "scan/carving/DocumentAnalysers.h"
#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawTypeTable.h"

namespace {
// Gives each class a maker of the same shape, without arguments and returning the base pointer, so
// that one table can hold them all. A class needs a default constructor to be listed.
template <class T>
IRawFileAnalyser* Make() {
    // The caller owns the new object. Once appended to a RawFileAnalyserList it is deleted there
    // through the base class, whose destructor is virtual.
    return new T;
}
}  // namespace

// MakeRawFileAnalyser compares these names exactly, case included, and takes the first match, so a
// name must be spelled as the type table spells it; otherwise that type only gets a log line and
// no analyser. The row order is also the order in which CreateAllRawFileAnalysers fills a list,
// and so the order in which a search over that list would ask the analysers.
const RawAnalyserClass kRawAnalyserClasses[] = {
    {"File3DSAnalyser", Make<File3DSAnalyser>},
    {"File3GPAnalyser", Make<File3GPAnalyser>},
    {"FileASFAnalyser", Make<FileASFAnalyser>},
    {"FileAUAnalyser", Make<FileAUAnalyser>},
    {"FileBMPAnalyser", Make<FileBMPAnalyser>},
    {"FileCABAnalyser", Make<FileCABAnalyser>},
    {"FileCHMAnalyser", Make<FileCHMAnalyser>},
    {"FileCPTAnalyser", Make<FileCPTAnalyser>},
    {"FileCRWAnalyser", Make<FileCRWAnalyser>},
    {"FileDBXAnalyser", Make<FileDBXAnalyser>},
    {"FileDWGAnalyser", Make<FileDWGAnalyser>},
    {"FileDXFAnalyser", Make<FileDXFAnalyser>},
    {"FileEMFAnalyser", Make<FileEMFAnalyser>},
    {"FileEPSAnalyser", Make<FileEPSAnalyser>},
    {"FileFH11Analyser", Make<FileFH11Analyser>},
    {"FileGIFAnalyser", Make<FileGIFAnalyser>},
    {"FileGZAnalyser", Make<FileGZAnalyser>},
    {"FileHLPAnalyser", Make<FileHLPAnalyser>},
    {"FileHTMAnalyser", Make<FileHTMAnalyser>},
    {"FileICOAnalyser", Make<FileICOAnalyser>},
    {"FileJPGAnalyser", Make<FileJPGAnalyser>},
    {"FileLowDocAnalyser", Make<FileLowDocAnalyser>},
    {"FileLZHAnalyser", Make<FileLZHAnalyser>},
    {"FileMDBAnalyser", Make<FileMDBAnalyser>},
    {"FileMIDAnalyser", Make<FileMIDAnalyser>},
    {"FileMNYAnalyser", Make<FileMNYAnalyser>},
    {"FileMOVAnalyser", Make<FileMOVAnalyser>},
    {"FileMP3Analyser", Make<FileMP3Analyser>},
    {"FileMP4Analyser", Make<FileMP4Analyser>},
    {"FileOLEAnalyser", Make<FileOLEAnalyser>},
    {"FileONEAnalyser", Make<FileONEAnalyser>},
    {"FilePDFAnalyser", Make<FilePDFAnalyser>},
    {"FilePNGAnalyser", Make<FilePNGAnalyser>},
    {"FilePSDAnalyser", Make<FilePSDAnalyser>},
    {"FilePSPAnalyser", Make<FilePSPAnalyser>},
    {"FilePSTAnalyser", Make<FilePSTAnalyser>},
    {"FileRARAnalyser", Make<FileRARAnalyser>},
    {"FileRIFFAnalyser", Make<FileRIFFAnalyser>},
    {"FileRTFAnalyser", Make<FileRTFAnalyser>},
    {"FileSWFAnalyser", Make<FileSWFAnalyser>},
    {"FileTARAnalyser", Make<FileTARAnalyser>},
    {"FileTIFAnalyser", Make<FileTIFAnalyser>},
    {"FileTTFAnalyser", Make<FileTTFAnalyser>},
    {"FileUnicodeHTMAnalyser", Make<FileUnicodeHTMAnalyser>},
    {"FileWMFAnalyser", Make<FileWMFAnalyser>},
    {"FileWPDAnalyser", Make<FileWPDAnalyser>},
    {"FileZIPAnalyser", Make<FileZIPAnalyser>},
};
// Taken from the array itself, so a new row needs no second edit. It is computed here because
// sizeof needs the array's full definition.
const size_t kRawAnalyserClassCount = sizeof(kRawAnalyserClasses) / sizeof(kRawAnalyserClasses[0]);
