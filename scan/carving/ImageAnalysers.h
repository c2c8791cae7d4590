// The analysers of image and drawing formats. Each class recognises its format by the first
// sector of a file; the length comes from the header or from a walk over the file's structure.
#pragma once

#include "scan/carving/RawFileAnalyser.h"
#include "scan/carving/RawTypeTable.h"

// Declares an analyser class with a fixed own type id and the first byte(s) its signature allows.
#define SV_DECLARE_ANALYSER(Name, OwnId)                                  \
    class Name : public IRawFileAnalyser {                                \
    public:                                                               \
        Name() : IRawFileAnalyser(OwnId) {}                               \
        int CheckHeader(const u8* sector, CRawFileInfo* record) override; \
        int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override; \
        void GetFirstBytes(std::bitset<256>& out) const override;         \
    };

#define SV_DECLARE_HEADER_ANALYSER(Name, OwnId)                           \
    class Name : public IRawFileAnalyser {                                \
    public:                                                               \
        Name() : IRawFileAnalyser(OwnId) {}                               \
        int CheckHeader(const u8* sector, CRawFileInfo* record) override; \
        void GetFirstBytes(std::bitset<256>& out) const override;         \
    };

SV_DECLARE_HEADER_ANALYSER(File3DSAnalyser, RawTypeId("3DS"))
SV_DECLARE_HEADER_ANALYSER(FileBMPAnalyser, RawTypeId("BMP"))
SV_DECLARE_ANALYSER(FileCPTAnalyser, RawTypeId("CPT"))
SV_DECLARE_ANALYSER(FileDWGAnalyser, RawTypeId("DWG"))
SV_DECLARE_ANALYSER(FileDXFAnalyser, RawTypeId("DXF"))
SV_DECLARE_HEADER_ANALYSER(FileEPSAnalyser, RawTypeId("EPS"))
SV_DECLARE_ANALYSER(FileFH11Analyser, RawTypeId("FH11"))
SV_DECLARE_ANALYSER(FileGIFAnalyser, RawTypeId("GIF"))
SV_DECLARE_ANALYSER(FileJPGAnalyser, RawTypeId("JPG"))
SV_DECLARE_ANALYSER(FilePNGAnalyser, RawTypeId("PNG"))
SV_DECLARE_ANALYSER(FilePSDAnalyser, RawTypeId("PSD"))
SV_DECLARE_ANALYSER(FilePSPAnalyser, RawTypeId("PSP"))
SV_DECLARE_ANALYSER(FileTIFAnalyser, RawTypeId("TIF"))
SV_DECLARE_HEADER_ANALYSER(FileWMFAnalyser, RawTypeId("WMF"))

// EMF's signature lies at offset 40, so any first byte can start one.
class FileEMFAnalyser : public IRawFileAnalyser {
public:
    FileEMFAnalyser() : IRawFileAnalyser(RawTypeId("EMF")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
};

// CRW reads whole sectors into a buffer of its own rather than through the shared window.
class FileCRWAnalyser : public IRawFileAnalyser {
public:
    FileCRWAnalyser() : IRawFileAnalyser(RawTypeId("CRW")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override;
    void GetFirstBytes(std::bitset<256>& out) const override;

private:
    u8 m_buffer[1024] = {};
};

// Icons and cursors share one layout; the directory's type field tells them apart.
class FileICOAnalyser : public IRawFileAnalyser {
public:
    FileICOAnalyser() : IRawFileAnalyser(RawTypeId("ICO")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    void GetFirstBytes(std::bitset<256>& out) const override;
    void GetTypeIds(std::vector<u32>& out) const override { out.insert(out.end(), {RawTypeId("ICO"), RawTypeId("CUR")}); }
};
