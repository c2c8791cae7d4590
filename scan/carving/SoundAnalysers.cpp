// Sound and animation formats with a simple frame: Sun audio (its header holds the data's place
// and size), standard MIDI files (a header chunk, then track chunks) and Flash movies (the header
// holds the size; for the compressed form the size once uncompressed).
#include <cstring>

#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

// ---- AU --------------------------------------------------------------------------------------

void FileAUAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('.'); }

int FileAUAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, ".snd", 4) != 0) return 0;
    const u32 dataOffset = LoadBE32(sector + 4);
    const u32 dataSize = LoadBE32(sector + 8);
    if (dataOffset <= 23 || dataSize == 0xFFFFFFFF) return 0;
    record->m_dwTypeId = RawTypeId("AU");
    record->m_u64Length = static_cast<u64>(dataOffset) + dataSize;  // 64-bit: two u32 never wrap
    return 1;
}

// ---- MID -------------------------------------------------------------------------------------

void FileMIDAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('M'); }

int FileMIDAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    static const u8 kHeader[8] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    if (std::memcmp(sector, kHeader, 8) != 0) return 0;
    if (LoadBE16(sector + 8) > 2 || LoadBE16(sector + 10) == 0) return 0;
    record->m_dwTypeId = RawTypeId("MID");
    return 1;
}

int FileMIDAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    u64 position = 14;  // after the header chunk
    while (position <= maximum) {
        const u8* chunk = window.Lookup(position, 8);
        if (chunk == nullptr || !EqualNoCase(chunk, "MTrk", 4)) break;
        position += static_cast<u64>(LoadBE32(chunk + 4)) + 8;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- SWF -------------------------------------------------------------------------------------

void FileSWFAnalyser::GetFirstBytes(std::bitset<256>& out) const {
    out.set('F');
    out.set('C');
}

int FileSWFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "FWS", 3) != 0 && std::memcmp(sector, "CWS", 3) != 0) return 0;
    record->m_dwTypeId = RawTypeId("SWF");
    record->m_u64Length = LoadLE32(sector + 4);
    return 1;
}
