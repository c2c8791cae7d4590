/*
 * Validates NTFS FILE records and reads attributes, names, times and the volume label out of them.
 * A raw record has the last two bytes of its sectors replaced by an update sequence number, so the
 * usual path is header check, removal of that sequence, then a bounded walk over the attributes.
 * The system-file tests ending in FileRecord expect the sequence already removed; those ending in
 * RecordBuffer take raw bytes and work on a copy. CNTFSFileRecord keeps a record in the removed
 * state for its lifetime and restores it at the end. Pointers handed out point into the record and
 * last no longer than it does.
 */
#include "filesystems/ntfs/NtfsFileRecord.h"

#include <algorithm>
#include <vector>

#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "storage/StorageDevice.h"

namespace {

// The end of the attribute walk in a buffer of this length.
u32 WalkEnd(u32 length) { return std::min(kNtfsAttributeWalkEnd, length); }

// The update-sequence array must lie inside the buffer and cover only whole sectors of it.
bool UpdateSequenceFits(const u8* record, u32 length, u32* offset, u32* count) {
    if (length < 8) return false;
    *offset = LoadLE16(record + 4);
    *count = LoadLE16(record + 6);
    // A count of 0 or 1 covers no sector, so the offset is left unchecked and must not be used.
    if (*count <= 1) return true;
    // The array holds one sequence number and one saved word per sector. A count of 3 at offset 48
    // needs 54 bytes for the array and 1024 bytes of record.
    if (u64{*offset} + 2u * u64{*count} > length) return false;
    return u64{*count - 1} * kSectorSize <= length;
}

}  // namespace

// Looks at fixed header fields only, so it works before the update sequence is removed. The
// 48-byte minimum also covers the base reference at 32 and the record number at 44, which later
// readers load without a length check. A 1024-byte record may state a count of at most 3.
bool CheckFileRecordHeader(const u8* record, u32 length) {
    if (length < 48) return false;
    if (std::memcmp(record, "FILE", 4) != 0) return false;
    const u32 usaOffset = LoadLE16(record + 4);
    const u32 usaCount = LoadLE16(record + 6);
    if (usaCount > 16 || usaCount > length / kSectorSize + 1) return false;
    return usaOffset >= 42 && usaOffset <= 256;
}

// A sector whose last word differs from the sequence number was not written together with the
// others, and the record fails.
int VerifyUpdateSequence(const u8* record, u32 length) {
    u32 offset, count;
    if (!UpdateSequenceFits(record, length, &offset, &count)) return 0;
    if (count <= 1) return 1;
    const u16 seq = LoadLE16(record + offset);
    for (u32 i = 0; i + 1 < count; ++i) {
        if (LoadLE16(record + i * kSectorSize + 510) != seq) return 0;
    }
    return 1;
}

// Verifies every covered sector before changing one, so a failing record is left untouched. With
// the array at 48 and a count of 3, the word at 50 goes to 510 and the word at 52 to 1022.
int RemoveUpdateSequence(u8* record, u32 length) {
    if (!VerifyUpdateSequence(record, length)) return 0;
    const u32 offset = LoadLE16(record + 4);
    const u32 count = LoadLE16(record + 6);
    for (u32 i = 0; i + 1 < count; ++i) {
        std::memcpy(record + i * kSectorSize + 510, record + offset + 2 + 2 * i, 2);
    }
    return 1;
}

// The reverse of RemoveUpdateSequence, to be called only after that succeeded. On a record that
// still carries the sequence it would overwrite the saved words with the sequence number and lose
// the real data.
void ApplyUpdateSequence(u8* record, u32 length) {
    u32 offset, count;
    if (!UpdateSequenceFits(record, length, &offset, &count) || count <= 1) return;
    for (u32 i = 0; i + 1 < count; ++i) {
        // The real word must be saved before the next line stamps the sequence number over it.
        std::memcpy(record + offset + 2 + 2 * i, record + i * kSectorSize + 510, 2);
        std::memcpy(record + i * kSectorSize + 510, record + offset, 2);
    }
}

// Changes the buffer while it runs and puts it back before returning, so the memory must be
// writable. A failed update sequence does not reject the record by itself; the attributes are then
// checked on the bytes as they are.
int IsValidFileRecord(u8* record, u32 length) {
    if (!CheckFileRecordHeader(record, length)) return 0;
    const bool removed = RemoveUpdateSequence(record, length) != 0;
    const int ok = CheckAttributes(record, length);
    if (removed) ApplyUpdateSequence(record, length);
    return ok;
}

// An end marker, a zero length or the walk limit ends the walk as valid, even when no attribute
// was seen. Only a malformed attribute gives 0.
int CheckAttributes(const u8* record, u32 length) {
    if (length < 24) return 0;
    const u32 end = WalkEnd(length);
    u32 off = LoadLE16(record + 20);
    while (off < end && u64{off} + 8 <= length) {
        const u8* a = record + off;
        if (AttrType(a) == kNtfsAttrEnd) break;
        const u32 len = AttrLength(a);
        if (len == 0) break;
        if (!IsAttributeSane(a, length - off)) return 0;
        if (AttrType(a) == kNtfsAttrFileName && !IsValidFileNameAttribute(a, length - off)) return 0;
        off += len;  // len fits in the bytes left, so no wrap
    }
    return 1;
}

// Confirms that the attribute lies within the bytes left and that its name and content lie within
// the attribute. The sums are made in 64 bits so that a large stated length cannot wrap.
int IsAttributeSane(const u8* a, u64 bytesLeft) {
    if (bytesLeft <= 15) return 0;
    const u64 len = AttrLength(a);
    if (len > bytesLeft || len < 16) return 0;
    if (AttrNameLength(a) != 0 && u64{LoadLE16(a + 10)} + 2u * AttrNameLength(a) > len) return 0;
    if (!AttrIsNonResident(a)) {
        if (len < 24) return 0;
        return u64{LoadLE16(a + 20)} + LoadLE32(a + 16) <= len;
    }
    if (len < 64) return 0;
    const u32 pairsOffset = AttrPairsOffset(a);
    if (pairsOffset >= len) return 0;
    // Only $DATA has its runs checked here; code that decodes the runs of another type has to
    // validate them itself, as ReadAttributeContent does.
    if (AttrType(a) == kNtfsAttrData) return IsValidMappingPairs(a + pairsOffset, len - pairsOffset);
    return 1;
}

bool IsValidFileNameChars(const u8* name, u32 chars) {
    for (u32 i = 0; i < chars; ++i) {
        const u16 c = LoadLE16(name + 2 * i);
        // A zero unit ends the test early, as it ends the text in Utf16LeToUtf8.
        if (c == 0) break;
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

int IsValidFileNameAttribute(const u8* a, u64 bytesLeft) {
    // ReadFileName measures only against the attribute's own stated length, so that length must
    // first be known to fit the buffer.
    if (!IsAttributeSane(a, bytesLeft) || AttrType(a) != kNtfsAttrFileName) return 0;
    NtfsFileName fn;
    if (!ReadFileName(a, &fn)) return 0;
    return IsValidFileNameChars(fn.name, fn.nameLength) ? 1 : 0;
}

// Returns the match with index n, counted from 0, or null. The attribute returned lies wholly
// inside the record, but its inner offsets are not checked.
const u8* FindAttribute(const u8* record, u32 length, u32 type, int n) {
    if (length < 24) return nullptr;
    const u32 end = WalkEnd(length);
    u32 off = LoadLE16(record + 20);
    while (off < end && u64{off} + 8 <= length) {
        const u8* a = record + off;
        if (AttrType(a) == kNtfsAttrEnd) break;
        const u32 len = AttrLength(a);
        if (len == 0 || len > length - off) break;
        // n goes down only when the type matches: with n = 1 the first match is passed over and
        // the second returned.
        if (AttrType(a) == type && n-- == 0) return a;
        off += len;
    }
    return nullptr;
}

int CountAttributes(const u8* record, u32 length, u32 type) {
    int count = 0;
    while (FindAttribute(record, length, type, count)) ++count;
    return count;
}

// The reference at 32 names the base record and is zero in a base record itself. This reader and
// the next three take no length, so the record must hold 48 bytes.
bool IsExtensionFileRecord(const u8* record) { return LoadLE64(record + 32) != 0; }
u64 GetFileRecordLsn(const u8* record) { return LoadLE64(record + 8); }
// An update-sequence array at 42 would overlap the record number at 44; one at 48 or later leaves
// room for it.
bool HasXpFileRecordHeader(const u8* record) {
    return LoadLE16(record + 4) >= 48 && LoadLE16(record + 42) == 0;
}
i64 GetFileRecordNumber(const u8* record) {
    return HasXpFileRecordHeader(record) ? static_cast<i64>(LoadLE32(record + 44)) : -1;
}

// The content length is set only on success. The caller must know that the whole attribute is
// readable.
const u8* ResidentContent(const u8* a, u32* contentLength) {
    if (AttrIsNonResident(a)) return nullptr;
    const u32 len = AttrLength(a);
    if (len < 24) return nullptr;
    const u32 off = LoadLE16(a + 20);
    const u32 clen = LoadLE32(a + 16);
    if (u64{off} + clen > len) return nullptr;
    *contentLength = clen;
    return a + off;
}

// The length runs to the end of the attribute, so it can include padding behind the last pair.
const u8* MappingPairs(const u8* a, u32* pairsLength) {
    if (!AttrIsNonResident(a)) return nullptr;
    const u32 len = AttrLength(a);
    if (len < 64) return nullptr;
    const u32 off = AttrPairsOffset(a);
    if (off >= len) return nullptr;
    *pairsLength = len - off;
    return a + off;
}

// The fixed part takes 66 bytes, then two bytes per character: a name of 8 characters needs 82.
// The name is not copied but points into the record.
bool ReadFileName(const u8* a, NtfsFileName* out) {
    if (AttrType(a) != kNtfsAttrFileName) return false;
    u32 clen = 0;
    const u8* c = ResidentContent(a, &clen);
    if (!c || clen < 66) return false;
    const u8 chars = c[64];
    if (66u + 2u * chars > clen) return false;
    // The low 48 bits are the parent's record number and the top 16 its sequence number:
    // 0x0002000000000005 gives parent 5, sequence 2.
    out->parent = LoadLE64(c) & 0x0000FFFFFFFFFFFFull;
    out->parentSeq = LoadLE16(c + 6);
    out->creation = LoadLE64(c + 8);
    out->modification = LoadLE64(c + 16);
    out->mftChange = LoadLE64(c + 24);
    out->access = LoadLE64(c + 32);
    out->allocatedSize = LoadLE64(c + 40);
    out->realSize = LoadLE64(c + 48);
    out->flags = LoadLE32(c + 56);
    out->nameLength = chars;
    // Name spaces run from 0 to 3; larger values are folded into 4.
    out->nameSpace = std::min<u8>(c[65], 4);
    out->name = c + 66;
    return true;
}

// The fields read end at byte 36, so longer content is accepted and its rest ignored.
bool ReadStandardInformation(const u8* a, NtfsStandardInfo* out) {
    if (AttrType(a) != kNtfsAttrStandardInformation) return false;
    u32 clen = 0;
    const u8* c = ResidentContent(a, &clen);
    if (!c || clen < 36) return false;
    out->creation = LoadLE64(c);
    out->modification = LoadLE64(c + 8);
    out->mftChange = LoadLE64(c + 16);
    out->access = LoadLE64(c + 24);
    out->attributes = LoadLE32(c + 32);
    return true;
}

std::string Utf16LeToUtf8(const u8* text, u32 chars) {
    std::string s;
    s.reserve(chars);
    for (u32 i = 0; i < chars; ++i) {
        u32 c = LoadLE16(text + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chars) {
            const u32 lo = LoadLE16(text + 2 * (i + 1));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0
                // 9F 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        // A surrogate left without its partner has no valid UTF-8 form, so an underscore stands in
        // for it.
        if (c >= 0xD800 && c <= 0xDFFF) {
            s += '_';
        } else if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

namespace {

struct SystemFile {
    u32 number;
    const char* name;
};
constexpr SystemFile kSystemFiles[] = {
    {0, "$MFT"},     {1, "$MFTMirr"}, {2, "$LogFile"}, {3, "$Volume"}, {4, "$AttrDef"},
    {5, "."},        {6, "$Bitmap"},  {7, "$Boot"},    {8, "$BadClus"}, {9, "$Secure"},
    {10, "$UpCase"}, {11, "$Extend"}, {32, "$Quota"},  {33, "$ObjId"}, {34, "$Reparse"},
};

// Compares length first, then exact case, so "$MFT" does not match "$MFTMirr".
bool NameEquals(const NtfsFileName& fn, const char* name) {
    const size_t n = std::strlen(name);
    if (fn.nameLength != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (LoadLE16(fn.name + 2 * i) != static_cast<u8>(name[i])) return false;
    }
    return true;
}

bool FirstFileName(const u8* record, u32 length, NtfsFileName* fn) {
    const u8* a = FindAttribute(record, length, kNtfsAttrFileName, 0);
    return a && ReadFileName(a, fn);
}

// Both the hidden (0x02) and the system (0x04) bit must be set: 0x26 passes, 0x02 alone does not.
bool HasHiddenSystemBits(const u8* record, u32 length) {
    const u8* a = FindAttribute(record, length, kNtfsAttrStandardInformation, 0);
    NtfsStandardInfo si;
    return a && ReadStandardInformation(a, &si) && (si.attributes & 0x06) == 0x06;
}

// Runs test on a private copy of a record buffer with its fix-ups removed.
template <typename Test>
int OnFixedCopy(const u8* buffer, u32 length, Test test) {
    if (length < 1024 || !CheckFileRecordHeader(buffer, length)) return 0;
    u8 copy[kNtfsMaxRecordSize];
    const u32 n = std::min(length, kNtfsMaxRecordSize);
    std::memcpy(copy, buffer, n);
    // The result is ignored on purpose of the test: a copy whose sequence does not verify is
    // judged unchanged.
    RemoveUpdateSequence(copy, n);
    return test(copy, n);
}

}  // namespace

// The number comes from matching the first file name with the table, not from the record's own
// number field. Extension records and unknown names give -1.
i64 GetSystemFileNumber(const u8* record, u32 length) {
    if (length < 48 || IsExtensionFileRecord(record)) return -1;
    NtfsFileName fn;
    if (!FirstFileName(record, length, &fn)) return -1;
    for (const SystemFile& f : kSystemFiles) {
        if (NameEquals(fn, f.name)) return f.number;
    }
    return -1;
}

int IsSystemFileRecord(const u8* record, u32 length, const char* name) {
    NtfsFileName fn;
    return HasHiddenSystemBits(record, length) && FirstFileName(record, length, &fn) &&
           NameEquals(fn, name);
}

int IsMftFileRecord(const u8* r, u32 n) { return IsSystemFileRecord(r, n, "$MFT"); }
int IsMftMirrFileRecord(const u8* r, u32 n) { return IsSystemFileRecord(r, n, "$MFTMirr"); }
int IsBitmapFileRecord(const u8* r, u32 n) { return IsSystemFileRecord(r, n, "$Bitmap"); }

int IsHiddenSystemFileRecord(const u8* record, u32 length) {
    return GetSystemFileNumber(record, length) >= 0 && HasHiddenSystemBits(record, length);
}

// Takes the record as read from disk and also requires sound attributes, which IsSystemFileRecord
// alone does not.
int IsSystemRecordBuffer(const u8* buffer, u32 length, const char* name) {
    return OnFixedCopy(buffer, length, [name](const u8* r, u32 n) {
        return CheckAttributes(r, n) && IsSystemFileRecord(r, n, name);
    });
}
int IsVolumeRecordBuffer(const u8* b, u32 n) { return IsSystemRecordBuffer(b, n, "$Volume"); }
int IsMftRecordBuffer(const u8* b, u32 n) { return IsSystemRecordBuffer(b, n, "$MFT"); }
int IsMftMirrRecordBuffer(const u8* b, u32 n) { return IsSystemRecordBuffer(b, n, "$MFTMirr"); }
int IsLogFileRecordBuffer(const u8* b, u32 n) { return IsSystemRecordBuffer(b, n, "$LogFile"); }
int IsAttrDefRecordBuffer(const u8* b, u32 n) { return IsSystemRecordBuffer(b, n, "$AttrDef"); }
int IsUpCaseRecordBuffer(const u8* b, u32 n) { return IsSystemRecordBuffer(b, n, "$UpCase"); }

// Runs no CheckAttributes, so a malformed attribute does not by itself fail the record here.
int IsHiddenSystemRecordBuffer(const u8* buffer, u32 length) {
    return OnFixedCopy(buffer, length,
                       [](const u8* r, u32 n) { return IsHiddenSystemFileRecord(r, n); });
}

// True for a directory whose index has outgrown the record and lies in clusters; one that fits in
// $INDEX_ROOT alone gives 0.
int IsIndexedFolderRecord(const u8* record, u32 length) {
    if (length < 48 || !IsDirectoryRecord(record)) return 0;
    const u8* a = FindAttribute(record, length, kNtfsAttrIndexAllocation, 0);
    return a && AttrIsNonResident(a);
}

// Needs 1024 readable bytes in record. At most 80 bytes of UTF-8 go to out, without a terminating
// zero, so out should be zeroed beforehand. An empty label still returns 1.
int ReadVolumeNameAttribute(const u8* record, char* out) {
    // Judged as a 1024-byte record, on a copy so that the caller's buffer stays as it is.
    u8 copy[1024];
    std::memcpy(copy, record, sizeof copy);
    if (!IsValidFileRecord(copy, sizeof copy)) return 0;
    // IsValidFileRecord has put the sequence back, so it must be removed again before the
    // attributes are read.
    RemoveUpdateSequence(copy, sizeof copy);
    if (!IsSystemFileRecord(copy, sizeof copy, "$Volume")) return 0;
    const u8* a = FindAttribute(copy, sizeof copy, kNtfsAttrVolumeName, 0);
    if (!a) return 0;
    u32 clen = 0;
    const u8* c = ResidentContent(a, &clen);
    if (!c) return 0;
    const std::string text = Utf16LeToUtf8(c, clen / 2);
    // With 27 characters of three bytes the cut at 80 falls inside the last one, and n steps back
    // to 78.
    size_t n = std::min<size_t>(text.size(), 80);
    // Never cut a character in two.
    while (n > 0 && n < text.size() && (static_cast<u8>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    return 1;
}

int ReadNtfsVolumeLabel(IStorageDevice* device, u64 volumeStart, const CNTFSDBR& dbr, char* out) {
    const u32 recordSize = dbr.GetFileRecordSize();
    if (!device || recordSize == 0) return 0;
    const u32 spr = recordSize / kSectorSize;
    // $Volume is record 3 of the MFT. With a start of 2048, MFT cluster 786432, 8 sectors per
    // cluster and 2 sectors per record this gives 2048 + 6291456 + 6 = 6293510.
    const u64 sector = volumeStart + dbr.GetMftCluster() * dbr.GetSectorsPerCluster() + 3u * spr;
    std::vector<u8> buf(std::max<u32>(recordSize, 1024), 0);
    if (!device->ReadSectors(buf.data(), sector, spr)) return 0;
    return ReadVolumeNameAttribute(buf.data(), out);
}

// An invalid record leaves the object empty, and its methods then return null, false or 0. Without
// copy, the caller's buffer is used in place: it must outlive the object and stays in the removed
// state until the destructor runs.
CNTFSFileRecord::CNTFSFileRecord(u8* buffer, u32 length, bool copy) {
    if (!buffer || !IsValidFileRecord(buffer, length)) return;
    if (copy) {
        m_record = new u8[length];
        std::memcpy(m_record, buffer, length);
        m_owns = true;
    } else {
        m_record = buffer;
    }
    m_length = length;
    m_fixupsRemoved = RemoveUpdateSequence(m_record, m_length) != 0;
}

CNTFSFileRecord::~CNTFSFileRecord() {
    if (!m_record) return;
    // Gives a borrowed buffer back in its on-disk form. The flag matters because a record whose
    // sequence was never removed must not be stamped.
    if (m_fixupsRemoved) ApplyUpdateSequence(m_record, m_length);
    if (m_owns) delete[] m_record;
}

const u8* CNTFSFileRecord::FindAttribute(u32 type, int n) const {
    // The leading :: is needed because the member function hides the free one of the same name.
    return m_record ? ::FindAttribute(m_record, m_length, type, n) : nullptr;
}
bool CNTFSFileRecord::IsExtensionRecord() const { return m_record && IsExtensionFileRecord(m_record); }
u64 CNTFSFileRecord::GetLsn() const { return m_record ? GetFileRecordLsn(m_record) : 0; }
