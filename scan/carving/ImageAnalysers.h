// The analysers of image and drawing formats. Each class recognises its format by the first
// sector of a file; the length comes from the header or from a walk over the file's structure.
#pragma once

#include "scan/carving/RawFileAnalyser.h"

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

SV_DECLARE_HEADER_ANALYSER(File3DSAnalyser, 1)
SV_DECLARE_HEADER_ANALYSER(FileBMPAnalyser, 9)
SV_DECLARE_ANALYSER(FileCPTAnalyser, 15)
SV_DECLARE_ANALYSER(FileDWGAnalyser, 22)
SV_DECLARE_ANALYSER(FileDXFAnalyser, 23)
SV_DECLARE_HEADER_ANALYSER(FileEPSAnalyser, 25)
SV_DECLARE_ANALYSER(FileFH11Analyser, 27)
SV_DECLARE_ANALYSER(FileGIFAnalyser, 28)
SV_DECLARE_HEADER_ANALYSER(FileICOAnalyser, 32)
SV_DECLARE_ANALYSER(FileJPGAnalyser, 33)
SV_DECLARE_ANALYSER(FilePNGAnalyser, 47)
SV_DECLARE_ANALYSER(FilePSDAnalyser, 50)
SV_DECLARE_ANALYSER(FilePSPAnalyser, 51)
SV_DECLARE_ANALYSER(FileTIFAnalyser, 60)
SV_DECLARE_HEADER_ANALYSER(FileWMFAnalyser, 66)

// EMF's signature lies at offset 40, so any first byte can start one.
class FileEMFAnalyser : public IRawFileAnalyser {
public:
    FileEMFAnalyser() : IRawFileAnalyser(24) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
};

// CRW reads whole sectors into a buffer of its own rather than through the shared window.
class FileCRWAnalyser : public IRawFileAnalyser {
public:
    FileCRWAnalyser() : IRawFileAnalyser(16) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override;
    void GetFirstBytes(std::bitset<256>& out) const override;

private:
    u8 m_buffer[1024] = {};
};
