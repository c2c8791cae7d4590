// Formats built of atoms (a big-endian u32 size, then a four-character type): QuickTime movies
// that begin with their data or movie atom, and the ISO media files (MP4, M4V, 3GP, 3G2) that
// begin with a file-type atom naming their brand.
#include <cstring>

#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {

// How many atoms the ISO media walk takes after the first one.
constexpr u32 kMaxFurtherAtoms = 500;
// Positions of the ISO media walk are kept as signed 32-bit numbers: one of 2^31 or more counts
// as past the maximum carved size.
constexpr u64 kSignedPositionLimit = 0x80000000ULL;

bool IsIsoMediaAtom(const u8* type) {
    for (const char* known : {"mdat", "moov", "free", "moof", "mfra"}) {
        if (EqualNoCase(type, known, 4)) return true;
    }
    return false;
}

bool IsMovieAtom(const u8* type) {
    for (const char* known : {"free", "mdat", "moov", "pnot", "wide"}) {
        if (std::memcmp(type, known, 4) == 0) return true;
    }
    return false;
}

// The file-type atom, then the top-level atoms a media file is made of.
int IsoMediaLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* first = window.Lookup(0, 4);
    if (first == nullptr) return 0;
    const u32 firstSize = LoadBE32(first);
    if (firstSize == 0 || firstSize == 0xFFFFFFFF) return 0;
    const u64 maximum = MaxCarvedSize();
    u64 position = firstSize;
    for (u32 n = 0; n < kMaxFurtherAtoms; ++n) {
        if (position > maximum || position >= kSignedPositionLimit) break;
        const u8* atom = window.Lookup(position, 8);
        if (atom == nullptr) break;
        const u32 size = LoadBE32(atom);
        if (size == 0 || size == 0xFFFFFFFF || !IsIsoMediaAtom(atom + 4)) break;
        position += size;
    }
    record->m_u64Length = position;
    return 1;
}

}  // namespace

// ---- MOV -------------------------------------------------------------------------------------

int FileMOVAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector + 4, "moov", 4) != 0 && std::memcmp(sector + 4, "mdat", 4) != 0) return 0;
    record->m_dwTypeId = RawTypeId("MOV");
    return 1;
}

int FileMOVAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    u64 position = 0;
    while (position <= maximum) {
        const u8* atom = window.Lookup(position, 8);
        if (atom == nullptr) break;
        const u32 size = LoadBE32(atom);
        if (size < 8 || !IsMovieAtom(atom + 4)) break;
        position += size;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- MP4 and 3GP -----------------------------------------------------------------------------

void FileMP4Analyser::GetFirstBytes(std::bitset<256>& out) const { out.set(); }

int FileMP4Analyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    const u8* brand = sector + 4;
    if (!EqualNoCase(brand, "ftypisom", 8) && !EqualNoCase(brand, "ftypmp42", 8) && !EqualNoCase(brand, "ftypM4V ", 8)) {
        return 0;
    }
    record->m_dwTypeId = RawTypeId("MP4");
    record->m_u64Length = 0;
    return 1;
}

int FileMP4Analyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) { return IsoMediaLength(record, device); }

void File3GPAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(); }

int File3GPAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    const u8* brand = sector + 4;
    if (!EqualNoCase(brand, "ftyp3g2a", 8) && !EqualNoCase(brand, "ftyp3gp4", 8)) return 0;
    record->m_dwTypeId = RawTypeId("3GP");
    record->m_u64Length = 0;
    return 1;
}

int File3GPAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) { return IsoMediaLength(record, device); }
