/*
 * Judges whether raw sectors hold a consistent folder index or log page, and tells which folder an
 * index belongs to. IsCleanIndxBuffer runs the header check, the fix-up check and the entry walk
 * in that order, as each step relies on offsets bounded by the one before.
 * GetIndexRootParentReference does a similar walk for an index kept inside a FILE record, while
 * the log-page tests stand on their own.
 */
#include "filesystems/ntfs/NtfsIndex.h"

#include "filesystems/ntfs/NtfsFileRecord.h"

namespace {

// Fix-ups of an INDX buffer: the array at the u16 at 4, count at 6, one word per sector.
bool VerifyIndxFixups(const u8* b, u32 length) {
    const u32 off = LoadLE16(b + 4), count = LoadLE16(b + 6);
    // The count includes the sequence number itself, so 0 or 1 means that no sector is protected.
    if (count <= 1) return true;
    if (u64{off} + 2u * count > length || u64{count - 1} * kSectorSize > length) return false;
    const u16 seq = LoadLE16(b + off);
    for (u32 i = 0; i + 1 < count; ++i) {
        if (LoadLE16(b + i * kSectorSize + 510) != seq) return false;
    }
    return true;
}

// Does no bounds checks, so VerifyIndxFixups must have passed first. Putting the fix-ups back is
// an exact inverse only because that check found the sequence number at every sector end.
void SwapIndxFixups(u8* b, bool remove) {
    const u32 off = LoadLE16(b + 4), count = LoadLE16(b + 6);
    for (u32 i = 0; i + 1 < count; ++i) {
        u8* end = b + i * kSectorSize + 510;
        u8* saved = b + off + 2 + 2 * i;
        if (remove) {
            std::memcpy(end, saved, 2);
        } else {
            std::memcpy(saved, end, 2);
            std::memcpy(end, b + off, 2);
        }
    }
}

}  // namespace

bool HasIndxSignature(const u8* b) { return std::memcmp(b, "INDX", 4) == 0; }

bool CheckIndxHeader(const u8* b, u32 length) {
    if (length < 40 || !HasIndxSignature(b)) return false;
    const u32 entries = LoadLE32(b + 24), used = LoadLE32(b + 28), alloc = LoadLE32(b + 32);
    if (alloc > length || alloc < used || used < 16) return false;
    // The entries offset counts from the index header at 24, hence the added 24.
    if (u64{entries} + 24 + used > length) return false;
    const u32 count = LoadLE16(b + 6), off = LoadLE16(b + 4);
    if (count > 16 || count > length / kSectorSize + 1) return false;
    // The count must be one word per sector plus the sequence number. An allocated size of 4072
    // with entries at 40 gives 4112 >> 9 = 8, so the count has to be 9.
    if (count != ((u64{alloc} + entries) >> 9) + 1) return false;
    return off >= 40 && off <= 256;
}

u64 GetIndxBufferLsn(const u8* b) { return LoadLE64(b + 8); }

u32 GetIndxFirstEntryParent(const u8* b, u32 length) {
    const u64 first = u64{LoadLE32(b + 24)} + 24;
    if (first + 24 > length) return 0;
    return LoadLE32(b + first + 16);
}

// The key starts 16 bytes into the entry, so these are the $FILE_NAME fields at 40 and 48.
bool IsFileNameSizeValid(const u8* e) { return LoadLE64(e + 56) >= LoadLE64(e + 64); }

bool CheckIndxEntriesParent(const u8* b, u32 length) {
    const u64 first = u64{LoadLE32(b + 24)} + 24;
    const u64 end = first + LoadLE32(b + 28);
    if (end > length) return false;
    bool haveParent = false;
    u64 parent = 0;
    u64 off = first;
    while (off < end) {
        if (off + 16 > end) return false;
        const u8* e = b + off;
        const u32 elen = LoadLE16(e + 8);
        const u16 flags = LoadLE16(e + 12);
        // The last entry carries no key, so the walk ends before its key fields are read.
        if (flags & 2) break;
        if (elen == 0) break;
        if (off + elen > end) return false;
        if (flags != 1) {
            // 82 bytes are the 16-byte entry header and the 66 fixed bytes of a $FILE_NAME.
            if (elen < 82 || !IsFileNameSizeValid(e)) return false;
            const u64 ref = LoadLE64(e + 16);  // record number and sequence number
            if (!haveParent) {
                haveParent = true;
                parent = ref;
            } else if (ref != parent) {
                return false;
            }
        }
        off += elen;
    }
    return true;
}

bool IsCleanIndxBuffer(u8* b, u32 length) {
    if (!CheckIndxHeader(b, length) || !VerifyIndxFixups(b, length)) return false;
    // Entries can run across sector ends, so the walk needs the real words there. They are swapped
    // back whatever the outcome.
    SwapIndxFixups(b, true);
    const bool clean = CheckIndxEntriesParent(b, length);
    SwapIndxFixups(b, false);
    return clean;
}

i64 GetIndexRootParentReference(const u8* a) {
    if (!IsAttributeSane(a, AttrLength(a))) return -1;
    u32 clen = 0;
    const u8* c = ResidentContent(a, &clen);
    if (!c || clen < 32) return -1;
    // Index root: 16-byte root header, then the index header (entries offset at 0, used at 4).
    const u32 entries = LoadLE32(c + 16), used = LoadLE32(c + 20);
    if (u64{used} + 16 > clen || used < 16) return -1;
    i64 common = -1;
    bool walked = false;
    u64 off = u64{16} + entries;
    // Offsets from the content: the index header is at 16, so "below used size - 16 from the index
    // header" ends at used; the 16-byte last entry is never walked.
    const u64 end = used;
    while (off < end && off + 16 <= clen) {
        const u8* e = c + off;
        const u32 elen = LoadLE16(e + 8);
        const u16 flags = LoadLE16(e + 12);
        if (elen == 0 || flags == 2) break;
        if (off + elen > clen) return -1;
        if (flags != 1) {
            // An unusable key ends the walk without failing it; the entries before it still decide
            // the result.
            if (elen < 82 || e[80] == 0 || !IsFileNameSizeValid(e)) break;
        }
        const i64 ref = static_cast<i64>(LoadLE64(e + 16) & 0x0000FFFFFFFFFFFFull);
        if (!walked) {
            walked = true;
            common = ref;
        } else if (ref != common) {
            return -1;
        }
        off += elen;
    }
    // An index without a walked entry names no parent and gives -1, the same as a disagreement.
    return walked ? common : -1;
}

bool HasRcrdSignature(const u8* p) { return std::memcmp(p, "RCRD", 4) == 0; }

bool VerifyRcrdUpdateSequence(const u8* p, u32 length) {
    if (length < 8 * kSectorSize) return false;
    if (LoadLE16(p + 4) != 40 || LoadLE16(p + 6) != 9) return false;
    const u16 seq = LoadLE16(p + 40);
    for (u32 i = 0; i < 8; ++i) {
        if (LoadLE16(p + i * kSectorSize + 510) != seq) return false;
    }
    return true;
}

bool IsValidRcrdPage(const u8* p, u32 length) {
    // The length is tested first, so the signature and sequence reads stay inside the page.
    return length >= 8 * kSectorSize && HasRcrdSignature(p) && VerifyRcrdUpdateSequence(p, length);
}
