// The analysers of documents, mail stores, help files, web pages, archives and fonts. Each class
// recognises its format by the first sector of a file; the length comes from the header, from a
// fixed rule of the format, or from a walk over the file's structure.
#pragma once

#include "scan/carving/RawFileAnalyser.h"
#include "scan/carving/RawTypeTable.h"

// A class whose header tells the length, and one that walks the file for it.
#define SV_DOCUMENT_HEADER_ANALYSER(Name, TypeName)                       \
    class Name : public IRawFileAnalyser {                                \
    public:                                                               \
        Name() : IRawFileAnalyser(RawTypeId(TypeName)) {}                 \
        int CheckHeader(const u8* sector, CRawFileInfo* record) override; \
        void GetFirstBytes(std::bitset<256>& out) const override;         \
    };

#define SV_DOCUMENT_WALK_ANALYSER(Name, TypeName)                                 \
    class Name : public IRawFileAnalyser {                                        \
    public:                                                                       \
        Name() : IRawFileAnalyser(RawTypeId(TypeName)) {}                         \
        int CheckHeader(const u8* sector, CRawFileInfo* record) override;         \
        int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override; \
        void GetFirstBytes(std::bitset<256>& out) const override;                 \
    };

// Archives (ArchiveAnalysers.cpp).
SV_DOCUMENT_HEADER_ANALYSER(FileCABAnalyser, "CAB")
SV_DOCUMENT_WALK_ANALYSER(FileGZAnalyser, "GZ")
SV_DOCUMENT_WALK_ANALYSER(FileLZHAnalyser, "LZH")
SV_DOCUMENT_WALK_ANALYSER(FileRARAnalyser, "RAR")
SV_DOCUMENT_WALK_ANALYSER(FileTARAnalyser, "TAR")
SV_DOCUMENT_WALK_ANALYSER(FileZIPAnalyser, "ZIP")

// Mail stores, help files, databases and word-processor files (OfficeAnalysers.cpp).
SV_DOCUMENT_HEADER_ANALYSER(FileCHMAnalyser, "CHM")
SV_DOCUMENT_HEADER_ANALYSER(FileDBXAnalyser, "DBX")
SV_DOCUMENT_HEADER_ANALYSER(FileHLPAnalyser, "HLP")
SV_DOCUMENT_HEADER_ANALYSER(FileLowDocAnalyser, "DOC")
SV_DOCUMENT_WALK_ANALYSER(FileMDBAnalyser, "MDB")
SV_DOCUMENT_HEADER_ANALYSER(FileMNYAnalyser, "MNY")
SV_DOCUMENT_HEADER_ANALYSER(FileONEAnalyser, "ONE")
SV_DOCUMENT_HEADER_ANALYSER(FilePSTAnalyser, "PST")

// Web pages and text documents (TextDocumentAnalysers.cpp).
SV_DOCUMENT_WALK_ANALYSER(FileHTMAnalyser, "HTM")
SV_DOCUMENT_WALK_ANALYSER(FileRTFAnalyser, "RTF")
SV_DOCUMENT_WALK_ANALYSER(FileUnicodeHTMAnalyser, "HTM")

// Fonts (FontAnalyser.cpp).
SV_DOCUMENT_HEADER_ANALYSER(FileTTFAnalyser, "TTF")

// PDF, and Illustrator files found inside one (TextDocumentAnalysers.cpp).
class FilePDFAnalyser : public IRawFileAnalyser {
public:
    FilePDFAnalyser() : IRawFileAnalyser(RawTypeId("PDF")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override;
    void GetFirstBytes(std::bitset<256>& out) const override;
    void GetTypeIds(std::vector<u32>& out) const override;
};

// WordPerfect documents, graphics and presentations (OfficeAnalysers.cpp).
class FileWPDAnalyser : public IRawFileAnalyser {
public:
    FileWPDAnalyser() : IRawFileAnalyser(RawTypeId("WPD")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    void GetFirstBytes(std::bitset<256>& out) const override;
    void GetTypeIds(std::vector<u32>& out) const override;
};

// Compound files (CompoundFileAnalyser.cpp): the length from the allocation table, the kind from
// the names of the first directory entries. Reads whole sectors from the device.
class FileOLEAnalyser : public IRawFileAnalyser {
public:
    FileOLEAnalyser() : IRawFileAnalyser(RawTypeId("OLE")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override;
    void GetFirstBytes(std::bitset<256>& out) const override;
    void GetTypeIds(std::vector<u32>& out) const override;
};

#undef SV_DOCUMENT_HEADER_ANALYSER
#undef SV_DOCUMENT_WALK_ANALYSER
