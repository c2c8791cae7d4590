// Archives: cabinets and gzip streams (sized without a walk), and the chained records of ZIP,
// RAR 4, TAR and LZH archives.
#include <cstring>

#include "scan/carving/DocumentAnalysers.h"
#include "scan/carving/RawFileInfo.h"

// ---- CAB ------------------------------------------------------------------------------------

void FileCABAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('M'); }

int FileCABAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "MSCF", 4) != 0) return 0;
    if (LoadLE32(sector + 4) != 0 || LoadLE32(sector + 12) != 0 || LoadLE32(sector + 20) != 0) return 0;
    if (LoadLE16(sector + 24) != 0x0103) return 0;
    const u32 size = LoadLE32(sector + 8);
    if (size == 0) return 0;
    record->m_dwTypeId = RawTypeId("CAB");
    record->m_u64Length = size;
    return 1;
}

// ---- GZ -------------------------------------------------------------------------------------

void FileGZAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(0x1F); }

int FileGZAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 0x1F || sector[1] != 0x8B || sector[2] != 0x08) return 0;
    record->m_dwTypeId = RawTypeId("GZ");
    return 1;
}

// A deflate stream tells its end only to an inflater: the file is given the largest carved size.
int FileGZAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice*) {
    record->m_u64Length = MaxCarvedSize();
    return 1;
}

// ---- ZIP ------------------------------------------------------------------------------------

namespace {

// The size of the ZIP record at the position, 0 when there is no valid record there; *readable is
// false when its bytes could not be read.
u64 ZipRecordSize(RawSectorWindow& window, u64 position, bool* readable) {
    *readable = false;
    const u8* p = window.Lookup(position, 4);
    if (p == nullptr || p[0] != 'P' || p[1] != 'K') {
        *readable = p != nullptr;
        return 0;
    }
    const u8 kind = p[2];
    const u8 subKind = p[3];
    if (kind == 3 && subKind == 4) {
        p = window.Lookup(position, 30);
        if (p == nullptr) return 0;
        *readable = true;
        const u32 nameLength = LoadLE16(p + 26);
        if (LoadLE16(p + 8) > 10 || nameLength > 1040) return 0;
        return 30 + static_cast<u64>(LoadLE32(p + 18)) + nameLength + LoadLE16(p + 28);
    }
    if (kind == 1 && subKind == 2) {
        p = window.Lookup(position, 46);
        if (p == nullptr) return 0;
        *readable = true;
        return 46 + static_cast<u64>(LoadLE16(p + 28)) + LoadLE16(p + 30) + LoadLE16(p + 32);
    }
    if (kind == 5 && subKind == 6) {
        p = window.Lookup(position, 22);
        if (p == nullptr) return 0;
        *readable = true;
        return 22 + static_cast<u64>(LoadLE16(p + 20));
    }
    *readable = true;
    return 0;
}

}  // namespace

void FileZIPAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('P'); }

int FileZIPAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (sector[0] != 'P' || sector[1] != 'K' || sector[2] != 3 || sector[3] != 4) return 0;
    record->m_dwTypeId = RawTypeId("ZIP");
    return 1;
}

int FileZIPAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    bool readable = false;
    u64 position = ZipRecordSize(window, 0, &readable);
    if (position == 0) return 0;
    const u64 maximum = MaxCarvedSize();
    while (position <= maximum) {
        const u64 size = ZipRecordSize(window, position, &readable);
        if (size == 0 || !AdvanceChecked(position, size)) break;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- RAR 4 ----------------------------------------------------------------------------------

namespace {

const u8 kRarMark[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const u8 kRarEndBlock[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

// The size of the block whose 16 first bytes are given (fewer may lie beyond the file, they are
// read only for the block types that have them); 0 when the block is not valid.
u64 RarBlockSize(const u8* block) {
    const u8 type = block[2];
    const u64 headerSize = LoadLE16(block + 5);
    if (headerSize <= 6) return 0;
    switch (type) {
        case 0x73:
            return headerSize >= 10 ? headerSize : 0;
        case 0x74:
            if (LoadLE32(block + 7) > LoadLE32(block + 11) || block[15] >= 5) return 0;
            return headerSize + LoadLE32(block + 7);
        case 0x77:
            if (block[13] != 0) return 0;
            return headerSize + LoadLE32(block + 7);
        case 0x75:
            return headerSize + LoadLE16(block + 7);
        case 0x76:
            return headerSize;
        case 0x78:
        case 0x7A:
        case 0x7B:
            return headerSize >= 10 ? headerSize + LoadLE32(block + 7) : 0;
        default:
            return 0;
    }
}

}  // namespace

void FileRARAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set('R'); }

int FileRARAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, kRarMark, sizeof kRarMark) != 0) return 0;
    record->m_dwTypeId = RawTypeId("RAR");
    return 1;
}

int FileRARAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* block = window.Lookup(7, 16);
    if (block == nullptr) return 0;
    const u64 first = RarBlockSize(block);
    if (first == 0) return 0;
    u64 position = 7 + first;
    const u64 maximum = MaxCarvedSize();
    while (position <= maximum) {
        block = window.Lookup(position, 16);
        if (block == nullptr) return 0;
        const u64 size = RarBlockSize(block);
        if (size == 0 || !AdvanceChecked(position, size)) break;
    }
    const u8* end = window.Lookup(position, sizeof kRarEndBlock);
    if (end != nullptr && std::memcmp(end, kRarEndBlock, sizeof kRarEndBlock) == 0) position += sizeof kRarEndBlock;
    record->m_u64Length = position;
    return 1;
}

// ---- TAR ------------------------------------------------------------------------------------

namespace {

// The entry's size: 11 characters at 124, most significant first; a character that is not a digit
// counts 0.
u64 TarEntrySize(const u8* header) {
    u64 size = 0;
    for (int i = 0; i < 11; ++i) {
        const u8 c = header[124 + i];
        size = size * 8 + (c >= '0' && c <= '9' ? static_cast<u64>(c - '0') : 0);
    }
    return size;
}

bool IsZeroBlock(const u8* block) {
    for (u32 i = 0; i < kSectorSize; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

}  // namespace

void FileTARAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(); }

int FileTARAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector + 257, "ustar", 5) != 0) return 0;
    record->m_dwTypeId = RawTypeId("TAR");
    return 1;
}

// Headers follow one another, each with its data rounded up to whole blocks. Folders and empty
// files have no data; the archive ends at a zero block, which is counted with the second zero
// block that follows it.
int FileTARAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    u64 position = 0;
    while (position <= maximum) {
        const u8* header = window.Lookup(position, kSectorSize);
        if (header == nullptr) break;
        if (IsZeroBlock(header)) {
            if (position == 0) return 0;
            position += 2 * kSectorSize;
            break;
        }
        // Whatever is not a header ends the archive before it.
        if (std::memcmp(header + 257, "ustar", 5) != 0) {
            if (position == 0) return 0;
            break;
        }
        const u64 size = TarEntrySize(header);
        const u64 data = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
        if (!AdvanceChecked(position, data + kSectorSize)) break;
    }
    record->m_u64Length = position;
    return 1;
}

// ---- LZH ------------------------------------------------------------------------------------

namespace {
bool IsLzhMethod(const u8* header) {
    return std::memcmp(header + 2, "-lh5-", 5) == 0 || std::memcmp(header + 2, "-lh0-", 5) == 0;
}
}  // namespace

void FileLZHAnalyser::GetFirstBytes(std::bitset<256>& out) const { out.set(); }

int FileLZHAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (!IsLzhMethod(sector)) return 0;
    record->m_dwTypeId = RawTypeId("LZH");
    return 1;
}

int FileLZHAnalyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 maximum = MaxCarvedSize();
    u64 position = 0;
    while (position <= maximum) {
        const u8* header = window.Lookup(position, 11);
        if (header == nullptr) break;
        if (!IsLzhMethod(header)) {
            if (position == 0) return 0;
            break;
        }
        // The header's own size byte is signed; with a packed size of 0 a negative one would step
        // back or stand still, and the archive is taken to end here.
        const i64 advance = static_cast<i64>(static_cast<i8>(header[0])) + static_cast<i64>(LoadLE32(header + 7)) + 2;
        if (advance <= 0) break;
        position += static_cast<u64>(advance);
    }
    if (position == 0) return 0;
    record->m_u64Length = position;
    return 1;
}
