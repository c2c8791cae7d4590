// Formats whose header holds the file's size: bitmaps, icons and cursors, metafiles, 3D Studio
// meshes and DOS-binary EPS files.
#include "scan/carving/ImageAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

// Recognises its formats from the first sector alone and reads nothing more from the device. The
// first-byte functions mark the byte values that can open a format; the header checks then compare
// signatures, reserved fields and sizes. A check writes to the record only after its last test has
// passed, so a result of 0 leaves the record untouched, while 1 means that type and length are
// both set. The checks share no state.
void FileBMPAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('B'); }

int FileBMPAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 'B' || sector[1] != 'M') return 0;
    // Two letters match plain text too easily, so the four reserved bytes must be zero as well.
    if (LoadLE16(sector + 6) != 0 || LoadLE16(sector + 8) != 0) return 0;
    const u32 infoSize = LoadLE32(sector + 14);
    if (infoSize != 40 && infoSize != 124) return 0;
    record->m_dwTypeId = RawTypeId("BMP");
    record->m_u64Length = LoadLE32(sector + 2);
    return 1;
}

void FileICOAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x00); }

int FileICOAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0 || sector[1] != 0 || sector[3] != 0 || (sector[2] != 1 && sector[2] != 2)) return 0;
    const u32 count = LoadLE16(sector + 4);
    // At most 16 entries keep the directory within the first 6 + 16 * 16 = 262 bytes of the
    // sector, which bounds every read in the loop.
    if (count < 1 || count > 16) return 0;
    const u32 directoryEnd = 6 + 16 * count;
    u64 total = 6;
    for (u32 i = 0; i < count; ++i) {
        const u8* entry = sector + 6 + 16 * i;
        // Width and height bytes of 0 stand for 256 pixels, so any value is a size. An image
        // has bytes and lies after the directory.
        if (entry[3] != 0) return 0;
        if (LoadLE16(entry + 6) > 256) return 0;
        const u32 size = LoadLE32(entry + 8);
        const u32 offset = LoadLE32(entry + 12);
        if (size == 0 || size > 10485760 || offset < directoryEnd || offset > 10485760) return 0;
        total += static_cast<u64>(size) + 16;
    }
    // The sum takes the images as lying back to back: two of 1000 and 3000 bytes give 6 + 1016 +
    // 3016 = 4038. This limit is tighter than the one per image, so a single image of 2000000
    // bytes passes the loop and fails here.
    if (total > 1048576) return 0;
    record->m_dwTypeId = LoadLE16(sector + 2) == 1 ? RawTypeId("ICO") : RawTypeId("CUR");
    record->m_u64Length = total;
    return 1;
}

void FileWMFAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x01); }

int FileWMFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (LoadLE32(sector) != 0x00090001 || LoadLE16(sector + 16) != 0) return 0;
    record->m_dwTypeId = RawTypeId("WMF");
    record->m_u64Length = 2ULL * LoadLE32(sector + 6);  // the size field counts 16-bit words
    return 1;
}

int FileEMFAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[40] != 0x20 || sector[41] != 0x45 || sector[42] != 0x4D || sector[43] != 0x46) return 0;
    if (LoadLE16(sector + 58) != 0) return 0;
    const u32 size = LoadLE32(sector + 48);
    if (size == 0) return 0;
    record->m_dwTypeId = RawTypeId("EMF");
    record->m_u64Length = size;
    return 1;
}

void File3DSAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x4D); }

int File3DSAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    // The second identifier sits at 16 because a 6-byte main chunk header and a 10-byte version
    // chunk come before it.
    if (LoadLE16(sector) != 0x4D4D || LoadLE16(sector + 16) != 0x3D3D) return 0;
    const u32 size = LoadLE32(sector + 2);
    if (size == 0 || size < LoadLE32(sector + 18)) return 0;
    record->m_dwTypeId = RawTypeId("3DS");
    record->m_u64Length = size;
    return 1;
}

void FileEPSAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0xC5); }

int FileEPSAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    static const u8 kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    for (int i = 0; i < 4; ++i) {
        if (sector[i] != kMagic[i]) return 0;
    }
    const u8* tail = sector + 28;
    if (tail[0] != 0xFF || tail[1] != 0xFF) return 0;
    u64 length = 0;
    if ((tail[2] == 0x25 && tail[3] == 0x21) || (tail[2] == 0 && tail[3] == 0)) {
        // PostScript, metafile and TIFF sections: each an offset and a length.
        length = static_cast<u64>(LoadLE32(sector + 12)) + LoadLE32(sector + 16) + LoadLE32(sector + 20) +
                 LoadLE32(sector + 24);
    } else if (EqualNoCase(tail + 2, "II", 2)) {
        // With the TIFF preview right after the header, the PostScript section comes last, so its
        // offset plus its length is the end: 5000 and 20000 give 25000. The cast keeps the sum
        // from wrapping at 32 bits.
        length = static_cast<u64>(LoadLE32(sector + 4)) + LoadLE32(sector + 8);
    } else {
        return 0;
    }
    record->m_dwTypeId = RawTypeId("EPS");
    record->m_u64Length = length;
    return 1;
}
