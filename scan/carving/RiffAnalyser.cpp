// RIFF containers: WAVE sound, AVI video, animated cursors and the Corel drawing forms. The kind
// follows from the form at 8 and the first chunk at 12; the length is the RIFF chunk's size.
#include <cstring>

#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {

u32 RiffKind(const u8* sector) {
    const u8* form = sector + 8;
    const u8* chunk = sector + 12;
    if (EqualNoCase(form, "WAVE", 4) && EqualNoCase(chunk, "fmt ", 4)) return RawTypeId("WAV");
    if (EqualNoCase(form, "AVI ", 4) && EqualNoCase(chunk, "LIST", 4)) return RawTypeId("AVI");
    if (EqualNoCase(form, "ACON", 4) && (EqualNoCase(chunk, "LIST", 4) || EqualNoCase(chunk, "anih", 4))) return RawTypeId("ANI");
    // The metafile form is told by its exact text; without it the later tests decide.
    if (std::memcmp(form, "CMX1", 4) == 0 && std::memcmp(sector + 20, "{Corel Binary Meta File}", 24) == 0) return RawTypeId("CMX");
    const bool version = EqualNoCase(chunk, "vrsn", 4);
    if (EqualNoCase(form, "CARC", 4) && version) return RawTypeId("CLK");
    if (EqualNoCase(form, "CSL2", 4) && version) return RawTypeId("CSL");
    if (version) {
        for (const char* drawing : {"CDR7", "CDR8", "CDR9", "CDRA", "CDRB", "CDRC"}) {
            if (EqualNoCase(form, drawing, 4)) return RawTypeId("CDR");
        }
    }
    return RawTypeId("RIFF");
}

}  // namespace

void FileRIFFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('R'); }

int FileRIFFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "RIFF", 4) != 0) return 0;
    record->m_dwTypeId = RiffKind(sector);
    // The chunk size counts what follows its 8-byte header; the sum cannot wrap in 64 bits.
    record->m_u64Length = static_cast<u64>(LoadLE32(sector + 4)) + 8;
    return 1;
}
