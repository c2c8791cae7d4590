// Mail stores, help files, databases and word-processor files: most carry their size in the
// header; Access databases are walked page by page, and Money and OneNote files get a fixed size.
#include <cstring>

#include "scan/carving/DocumentAnalysers.h"
#include "scan/carving/RawFileInfo.h"

namespace {

// Length in bytes for files whose size is not read: Money, OneNote, and mail stores of a version
// the PST check does not list.
constexpr u64 kFixedDocumentSize = 1048576;

const u8 kChmGuid1[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                          0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
const u8 kChmGuid2[16] = {0x11, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                          0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
const u8 kDbxMessages[16] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F,
                             0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};
const u8 kDbxOther[16] = {0xCF, 0xAD, 0x12, 0xFE, 0x30, 0x9D, 0xFE, 0x26,
                          0x8F, 0x1A, 0xD2, 0x11, 0xAA, 0xBF, 0x00, 0x60};
const u8 kDbxJmf[8] = {'J', 'M', 'F', '6', 0x03, 0x00, 0x10, 0x00};
const u8 kMdbSignature[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                              'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
const u8 kOneSignature[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                              0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
constexpr u64 kMdbPage = 2048;
constexpr u64 kMdbWalkEnd = 104857600;

}  // namespace

// ---- CHM ------------------------------------------------------------------------------------

void FileCHMAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('I'); }

// The header is 0x60 = 96 bytes long, so the fields from 96 on belong to the section behind it: a
// fixed value, a zero word, the 64-bit file size at 104 and two more zero words. The fixed and
// zero words around the size make a chance match unlikely.
int FileCHMAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "ITSF", 4) != 0 || LoadLE32(sector + 8) != 0x60) return 0;
    if (std::memcmp(sector + 24, kChmGuid1, 16) != 0) return 0;
    // Free Pascal's compiler writes the first identifier in both places.
    if (std::memcmp(sector + 40, kChmGuid2, 16) != 0 && std::memcmp(sector + 40, kChmGuid1, 16) != 0) return 0;
    if (LoadLE32(sector + 96) != 0x1FE) return 0;
    if (LoadLE32(sector + 100) != 0 || LoadLE32(sector + 112) != 0 || LoadLE32(sector + 116) != 0) return 0;
    record->m_dwTypeId = RawTypeId("CHM");
    record->m_u64Length = LoadLE64(sector + 104);
    return 1;
}

// ---- DBX ------------------------------------------------------------------------------------

void FileDBXAnalyser::GetFirstBytes(std::bitset<256>& out) const {
    // Two of the three signatures begin with CF and the third with 'J'. A signature with another
    // first byte would need that byte added here as well.
    out.set(0xCF);
    out.set('J');
}

int FileDBXAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    bool known = std::memcmp(sector, kDbxOther, 16) == 0 || std::memcmp(sector, kDbxJmf, 8) == 0;
    // Byte 4 is left out of the comparison because three values of it are accepted; the other
    // fifteen bytes must match exactly.
    if (!known && std::memcmp(sector, kDbxMessages, 4) == 0 && std::memcmp(sector + 5, kDbxMessages + 5, 11) == 0) {
        known = sector[4] == 0xC5 || sector[4] == 0xC6 || sector[4] == 0xC7;
    }
    if (!known) return 0;
    record->m_dwTypeId = RawTypeId("DBX");
    record->m_u64Length = LoadLE32(sector + 124);
    return 1;
}

// ---- HLP ------------------------------------------------------------------------------------

void FileHLPAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x3F); }

int FileHLPAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0x3F || sector[1] != 0x5F || sector[2] != 0x03 || sector[3] != 0x00) return 0;
    const u32 size = LoadLE32(sector + 12);
    // The value at 4 is an offset into the file, so a total size below it contradicts the header;
    // sizes under 512 bytes are turned down too.
    if (size <= 511 || size < LoadLE32(sector + 4)) return 0;
    record->m_dwTypeId = RawTypeId("HLP");
    record->m_u64Length = size;
    return 1;
}

// ---- Word for DOS and early Word for Windows ------------------------------------------------

void FileLowDocAnalyser::GetFirstBytes(std::bitset<256>& out) const {
    out.set(0xDB);
    out.set(0x94);
}

int FileLowDocAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    static const u8 kWinWord1[4] = {0xDB, 0xA5, 0x2D, 0x00};
    static const u8 kWinWord2[4] = {0x94, 0xA6, 0x2E, 0x00};
    if (std::memcmp(sector, kWinWord1, 4) != 0 && std::memcmp(sector, kWinWord2, 4) != 0) return 0;
    // Both parts are added in 64 bits, then rounded up to whole sectors: with 512-byte sectors a
    // sum of 1000 becomes 1024, and 1024 stays as it is.
    const u64 size = static_cast<u64>(LoadLE32(sector + 292)) + LoadLE16(sector + 296);
    record->m_dwTypeId = RawTypeId("DOC");
    record->m_u64Length = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
    return 1;
}

// ---- MDB ------------------------------------------------------------------------------------

void FileMDBAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x00); }

int FileMDBAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kMdbSignature, sizeof kMdbSignature) != 0) return 0;
    record->m_dwTypeId = RawTypeId("MDB");
    return 1;
}

// Pages of 2048 bytes follow while each opens with a page type of at most 5 (bytes 0x80 to 0xFF,
// read as signed numbers, go on as well).
int FileMDBAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    // The walk begins at the second page, as the first holds the header already matched, so the
    // length is at least 2048.
    u64 position = kMdbPage;
    // position is the end of the pages accepted so far and grows by whole pages, so when the
    // maximum ends the walk the length lies just above it, by at most one page.
    while (position <= maximum && position < kMdbWalkEnd) {
        const u8* page = window.Lookup(position);
        // A page that cannot be looked up ends the file instead of failing it. The signed cast
        // matters: 0x85 becomes -123 and goes on, while 6 stops the walk.
        if (page == nullptr || static_cast<i8>(*page) > 5) break;
        position += kMdbPage;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- Money, OneNote -------------------------------------------------------------------------

void FileMNYAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(); }

int FileMNYAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    // The signature starts at offset 4 and the four bytes before it are not compared, which is why
    // every first byte is allowed.
    if (std::memcmp(sector + 4, "MSISAM Database", 15) != 0) return 0;
    record->m_dwTypeId = RawTypeId("MNY");
    record->m_u64Length = kFixedDocumentSize;
    return 1;
}

void FileONEAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0xE4); }

int FileONEAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kOneSignature, sizeof kOneSignature) != 0) return 0;
    record->m_dwTypeId = RawTypeId("ONE");
    record->m_u64Length = kFixedDocumentSize;
    return 1;
}

// ---- PST ------------------------------------------------------------------------------------

void FilePSTAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('!'); }

int FilePSTAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "!BDN", 4) != 0) return 0;
    record->m_dwTypeId = RawTypeId("PST");
    // The format version picks where the file size is kept: 32-bit and 64-bit stores.
    if (sector[10] == 0x0E) {
        record->m_u64Length = LoadLE32(sector + 0xA8);
    } else if (sector[10] == 0x17) {
        record->m_u64Length = LoadLE32(sector + 0xB8);
    } else {
        // An unlisted version is still accepted as a mail store, with the fixed length in place of
        // a stored one.
        record->m_u64Length = kFixedDocumentSize;
    }
    return 1;
}

// ---- WordPerfect ----------------------------------------------------------------------------

void FileWPDAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0xFF); }

// One class stands for three types, so all of them are listed; a new row in kKinds with a new type
// belongs here too.
void FileWPDAnalyser::GetTypeIds(std::vector<u32>& out) const {
    out.insert(out.end(), {RawTypeId("WPD"), RawTypeId("WPG"), RawTypeId("SHW")});
}

int FileWPDAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0xFF || std::memcmp(sector + 1, "WPC", 3) != 0) return 0;
    struct Kind {
        u8 product[4];
        u8 version[4];
        u32 type;
    };
    static const Kind kKinds[] = {
        {{0x01, 0x0A, 0x02, 0x01}, {0x00, 0x02, 0x05, 0x00}, RawTypeId("WPD")},
        {{0x01, 0x16, 0x02, 0x00}, {0x00, 0x00, 0x03, 0x00}, RawTypeId("WPG")},
        {{0x0F, 0x0F, 0x01, 0x00}, {0x00, 0x00, 0x03, 0x00}, RawTypeId("SHW")},
    };
    for (const Kind& kind : kKinds) {
        // Bytes 12 and 13, between product and version, are not compared. Both fields must match
        // in the same row, so a known product with another version falls through to 0.
        if (std::memcmp(sector + 8, kind.product, 4) == 0 && std::memcmp(sector + 14, kind.version, 4) == 0) {
            record->m_dwTypeId = kind.type;
            record->m_u64Length = LoadLE32(sector + 20);
            return 1;
        }
    }
    return 0;
}
