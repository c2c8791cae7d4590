// The analysers of audio and video files and of the RIFF container family (which also holds
// animated cursors and Corel drawings). Each recognises its format by the first sector of a file;
// the length comes from the header or from a walk over the file's structure.
#pragma once

#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawTypeTable.h"

SV_DECLARE_ANALYSER(File3GPAnalyser, RawTypeId("3GP"))
SV_DECLARE_HEADER_ANALYSER(FileAUAnalyser, RawTypeId("AU"))
SV_DECLARE_ANALYSER(FileMIDAnalyser, RawTypeId("MID"))
SV_DECLARE_ANALYSER(FileMP3Analyser, RawTypeId("MP3"))
SV_DECLARE_ANALYSER(FileMP4Analyser, RawTypeId("MP4"))
SV_DECLARE_HEADER_ANALYSER(FileRIFFAnalyser, RawTypeId("RIFF"))
SV_DECLARE_HEADER_ANALYSER(FileSWFAnalyser, RawTypeId("SWF"))

// MOV's signature is the type of its first atom, at offset 4: any first byte can start one.
class FileMOVAnalyser : public IRawFileAnalyser {
public:
    FileMOVAnalyser() : IRawFileAnalyser(RawTypeId("MOV")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override;
};

// ASF reads whole sectors into a buffer of its own rather than through the shared window.
class FileASFAnalyser : public IRawFileAnalyser {
public:
    FileASFAnalyser() : IRawFileAnalyser(RawTypeId("ASF")) {}
    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override;
    void GetFirstBytes(std::bitset<256>& out) const override;

private:
    u8 m_buffer[1024] = {};
};

// The length in bytes of the MPEG audio frame (MPEG-1, MPEG-2 or MPEG-2.5, layer I, II or III)
// whose 4-byte header, read big-endian, is given; 0 when the value is not a frame header.
u32 MpegAudioFrameLength(u32 header);
