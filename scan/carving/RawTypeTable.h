// The rows of the built-in carving types: id, short name, description, and the analyser classes
// made for the id (by class name, in order).
#pragma once

#include <string_view>

#include "platform/Types.h"

// One built-in type. The id repeats the row's position in the table so that the compiler can check
// one against the other.
struct RawTypeRow {
    u32 id;
    const char* name;
    const char* description;
    // Slots left out of a row's braces are null: JPG fills one, DOC fills both, and DLL and EXE
    // have none. Code reading the names must test for null before using one.
    const char* analysers[2];
};

// Rows 0 ("Raw", not a carving type) to 68, in id order. Every other part of the program names a
// built-in type through RawTypeId, so each id is written here and nowhere else.
inline constexpr RawTypeRow kRawTypeRows[69] = {
    {0, "Raw", "Raw", {}},
    {1, "3DS", "3DS file", {"File3DSAnalyser"}},
    {2, "3GP", "3GP Multimedia file", {"File3GPAnalyser"}},
    {3, "ADP", "Access Project file", {"FileONEAnalyser"}},
    {4, "ANI", "ANI file", {"FileRIFFAnalyser"}},
    {5, "AI", "Adobe Illustrator file", {"FilePDFAnalyser"}},
    {6, "ASF", "Audio Streaming Format file", {"FileASFAnalyser"}},
    {7, "AU", "AU file", {"FileAUAnalyser"}},
    {8, "AVI", "Audio Video Interleave file", {"FileRIFFAnalyser"}},
    {9, "BMP", "Bitmap file", {"FileBMPAnalyser"}},
    {10, "CAB", "Cabinet file", {"FileCABAnalyser"}},
    {11, "CDR", "COREL Darw file", {"FileRIFFAnalyser"}},
    {12, "CHM", "CHM file", {"FileCHMAnalyser"}},
    {13, "CLK", "Corel Draw Corel RAVE Image file", {"FileRIFFAnalyser"}},
    {14, "CMX", "Corel Draw Vector Image file", {"FileRIFFAnalyser"}},
    {15, "CPT", "Corel Photo Paint Image file", {"FileCPTAnalyser"}},
    {16, "CRW", "Canon Raw graphics file", {"FileCRWAnalyser"}},
    {17, "CSL", "CSL file", {"FileRIFFAnalyser"}},
    {18, "CUR", "Cursor file", {"FileICOAnalyser"}},
    {19, "DBX", "Outlook Express Email file", {"FileDBXAnalyser"}},
    {20, "DLL", "DLL file", {}},
    {21, "DOC", "Microsoft Word Document", {"FileOLEAnalyser", "FileLowDocAnalyser"}},
    {22, "DWG", "AutoCAD Drawing file", {"FileDWGAnalyser"}},
    {23, "DXF", "AutoCad DX File", {"FileDXFAnalyser"}},
    {24, "EMF", "Enhanced Metafile", {"FileEMFAnalyser"}},
    {25, "EPS", "Encapsulated Postscript file", {"FileEPSAnalyser"}},
    {26, "EXE", "EXE file", {}},
    {27, "FH11", "Freehand 10 file", {"FileFH11Analyser"}},
    {28, "GIF", "GIF graphics file", {"FileGIFAnalyser"}},
    {29, "GZ", "GZIP compression file", {"FileGZAnalyser"}},
    {30, "HLP", "Help file", {"FileHLPAnalyser"}},
    {31, "HTM", "HTML Documents file", {"FileHTMAnalyser", "FileUnicodeHTMAnalyser"}},
    {32, "ICO", "Icon file", {"FileICOAnalyser"}},
    {33, "JPG", "JPEG Graphics file", {"FileJPGAnalyser"}},
    {34, "LZH", "LZH compression file", {"FileLZHAnalyser"}},
    {35, "MAX", "3d Studio Max file", {"FileOLEAnalyser"}},
    {36, "MID", "Musical Instrument Digital Interface file", {"FileMIDAnalyser"}},
    {37, "MDB", "Access Database file", {"FileMDBAnalyser"}},
    {38, "MNY", "Microsoft Money file", {"FileMNYAnalyser"}},
    {39, "MOF", "MOF file", {"FileOLEAnalyser"}},
    {40, "MOV", "MOV Multimedia file", {"FileMOVAnalyser"}},
    {41, "MP3", "MP3 Music file", {"FileMP3Analyser"}},
    {42, "MP4", "MP4 Multimedia file", {"FileMP4Analyser"}},
    {43, "MPP", "Microsoft Project file", {"FileOLEAnalyser"}},
    {44, "OLE", "Compound file", {"FileOLEAnalyser"}},
    {45, "ONE", "Microsoft OneNote file", {"FileONEAnalyser"}},
    {46, "PDF", "Adobe Portable Document", {"FilePDFAnalyser"}},
    {47, "PNG", "Portable Network Graphic file", {"FilePNGAnalyser"}},
    {48, "PPT", "Microsoft PowerPoint Presentation file", {"FileOLEAnalyser"}},
    {49, "PUB", "Microsoft Publisher Document", {"FileOLEAnalyser"}},
    {50, "PSD", "Adobe Photoshop file", {"FilePSDAnalyser"}},
    {51, "PSP", "Paint Shop Pro file", {"FilePSPAnalyser"}},
    {52, "PST", "Outlook Email file", {"FilePSTAnalyser"}},
    {53, "QPW", "QuattroPro 7 File", {"FileOLEAnalyser"}},
    {54, "RAR", "RAR compression file", {"FileRARAnalyser"}},
    {55, "RIFF", "RIFF Multimedia file", {"FileRIFFAnalyser"}},
    {56, "RTF", "Rich Text Document", {"FileRTFAnalyser"}},
    {57, "SHW", "Corel Presentation File", {"FileOLEAnalyser", "FileWPDAnalyser"}},
    {58, "SWF", "ShockWave Flash file", {"FileSWFAnalyser"}},
    {59, "TAR", "TAR archive file", {"FileTARAnalyser"}},
    {60, "TIF", "Tagged Image File", {"FileTIFAnalyser"}},
    {61, "TTF", "True Type Font file", {"FileTTFAnalyser"}},
    {62, "VSD", "Microsoft Visio Drawing", {"FileOLEAnalyser"}},
    {63, "WAV", "WAVE Multimedia file", {"FileRIFFAnalyser"}},
    {64, "WPD", "WordPerfect file", {"FileOLEAnalyser", "FileWPDAnalyser"}},
    {65, "WPG", "WordPerfect Documents and Graphics v8", {"FileOLEAnalyser", "FileWPDAnalyser"}},
    {66, "WMF", "WMF Multimedia file", {"FileWMFAnalyser"}},
    {67, "XLS", "Microsoft Excel XML Documents", {"FileOLEAnalyser"}},
    {68, "ZIP", "Zip compression file", {"FileZIPAnalyser"}},
};

namespace raw_type_detail {
void NoCarvingTypeHasThatName();  // never defined: reaching it stops the compilation
// Compares each id with its index, so swapping rows 5 and 6 fails at index 5. It also catches a
// missing last row: the array bound is fixed at 69, so the unfilled element would have id 0 at
// index 68.
constexpr bool RowsAreInIdOrder() {
    for (u32 i = 0; i < sizeof(kRawTypeRows) / sizeof(kRawTypeRows[0]); ++i) {
        if (kRawTypeRows[i].id != i) return false;
    }
    return true;
}
}  // namespace raw_type_detail
// With this holding, an id can be used directly as an index: kRawTypeRows[33] is JPG. A new type
// therefore goes at the end with id 69, and the array bound has to grow with it; a row inserted in
// the middle would shift all those after it and stop the build.
static_assert(raw_type_detail::RowsAreInIdOrder(), "each row of the type table sits at its id");

// The id of the built-in type with this short name, found at compile time.
consteval u32 RawTypeId(std::string_view name) {
    for (const RawTypeRow& row : kRawTypeRows) {
        // The match is exact and depends on case, so "JPG" finds 33 while "jpg" finds nothing.
        // Renaming a row's short name breaks the build at each RawTypeId call that still uses the
        // old one.
        if (name == row.name) return row.id;
    }
    // Reached only when no row matched. A consteval call must be a constant expression, and
    // calling a function that is not constexpr cannot be part of one, so a misspelt name is a
    // compile error where it is used.
    raw_type_detail::NoCarvingTypeHasThatName();
    // Satisfies the return type only; no caller receives 0 for an unknown name. RawTypeId("Raw")
    // does give 0, but through the match in the loop.
    return 0;
}

// A forward declaration is enough, because the maker type only mentions a pointer to the class.
class IRawFileAnalyser;
using RawAnalyserMaker = IRawFileAnalyser* (*)();

// One row per analyser class built into the program, in the alphabetical order of the class names.
struct RawAnalyserClass {
    // The same spelling as in the analysers slots of the type rows, which refer to classes by
    // name; renaming a class means changing both.
    const char* className;
    // A plain function pointer, so it can hold a free function or a lambda without captures, but
    // nothing that carries state.
    RawAnalyserMaker make;
};
// The bound is not known here, so sizeof cannot give the number of rows and a walk needs the count
// below. The extern matters too: a const at namespace scope is otherwise private to its source
// file.
extern const RawAnalyserClass kRawAnalyserClasses[];
extern const size_t kRawAnalyserClassCount;
