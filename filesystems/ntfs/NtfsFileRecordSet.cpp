/*
 * Gathers the attributes of one file when NTFS has spread them over several FILE records.
 * ReadAttributeListRefs turns the attribute list into distinct record references,
 * ReadExtensionRecordRefs resolves those to device sectors through the $MFT runs, and
 * CNTFSFileRecordSet then presents the base and extension records as one numbered sequence of
 * attributes. The caller's buffer is changed in place while its fix-ups are out, so the reader
 * restores it before returning and the set restores it in its destructor.
 */
#include "filesystems/ntfs/NtfsFileRecordSet.h"

#include <algorithm>
#include <set>

#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "storage/StorageDevice.h"

int ReadNonResidentAttribute(const u8* pairs, u32 pairsLength, u8* buffer, u64 bufferLength,
                             u64 volumeStart, u32 spc, IStorageDevice* device) {
    NtfsRunList runs;
    if (!device || spc == 0 || !IsValidMappingPairs(pairs, pairsLength) ||
        !DecodeNtfsMappingPairs(pairs, pairsLength, runs)) {
        return 0;
    }
    const u64 clusterBytes = u64{spc} * kSectorSize;
    u64 filled = 0;
    int complete = 1;
    for (const NtfsRun& r : runs) {
        if (r.length < 0) return 0;
        const u64 clusters = static_cast<u64>(r.length);
        // Dividing the space left, instead of multiplying the run, keeps a huge run length from
        // overflowing. With 8192 bytes left and 4096-byte clusters, a run of 2 passes and a run of
        // 3 ends the reading.
        if (clusters > (bufferLength - filled) / clusterBytes) return 0;  // would not fit
        const u64 bytes = clusters * clusterBytes;
        if (r.lcn == -1) {
            std::memset(buffer + filled, 0, bytes);  // sparse: zeros
        } else if (r.lcn < 0 ||
                   !device->ReadSectors(buffer + filled, volumeStart + static_cast<u64>(r.lcn) * spc,
                                        clusters * spc)) {
            std::memset(buffer + filled, 0, bytes);  // never keep what a failed read left
            complete = 0;
        }
        // Sparse and failed runs advance the position too, so later runs still land at their own
        // offset.
        filled += bytes;
    }
    return complete;
}

std::unique_ptr<ExtensionRecordList> ReadAttributeListRefs(u8* record, u32 length, u64 volumeStart,
                                                           u32 spc, IStorageDevice* device) {
    if (!IsValidFileRecord(record, length)) return nullptr;
    const bool removed = RemoveUpdateSequence(record, length) != 0;
    std::unique_ptr<ExtensionRecordList> refs;
    std::vector<u8> nonResident;
    const u8* entries = nullptr;
    u64 entriesLength = 0;

    const u8* a = FindAttribute(record, length, kNtfsAttrAttributeList, 0);
    if (a && !AttrIsNonResident(a)) {
        u32 clen = 0;
        entries = ResidentContent(a, &clen);
        entriesLength = clen;
    } else if (a) {
        const u64 init = AttrInitializedSize(a);
        const u64 alloc = AttrAllocatedSize(a);
        u32 pairsLength = 0;
        const u8* pairs = MappingPairs(a, &pairsLength);
        // The sizes come from disk: the cap bounds the allocation, and an initialized size within
        // the allocated size keeps the entry walk inside the buffer.
        if (pairs && init != 0 && init <= alloc && alloc <= kNtfsMaxAttributeListSize) {
            nonResident.assign(alloc, 0);
            // The result can be ignored because clusters that were not read are zeros, and an
            // entry that begins in one has type 0, which ends the walk below.
            ReadNonResidentAttribute(pairs, pairsLength, nonResident.data(), alloc, volumeStart, spc,
                                     device);
            entries = nonResident.data();
            entriesLength = init;
        }
    }

    if (entries) {
        std::set<i64> seen;
        u64 off = 0;
        // Each entry: type (u32 at 0), entry length (u16 at 4), MFT reference at 16 (48 bits).
        while (off + 26 <= entriesLength) {
            const u8* e = entries + off;
            const u32 type = LoadLE32(e);
            const u32 elen = LoadLE16(e + 4);
            if (type == 0 || elen == 0) break;
            // The minimum of 26 covers the fields read below and makes the walk advance; the loop
            // condition already rules out an underflow in the subtraction.
            if (elen < 26 || elen > entriesLength - off) break;
            const i64 ref = static_cast<i64>(LoadLE32(e + 16) | (u64{LoadLE16(e + 20)} << 32));
            // A record that holds several attributes is named once for each, so only its first
            // mention is kept. The order of first mention later becomes the order in which
            // attributes are counted.
            if (seen.insert(ref).second) {
                if (!refs) refs = std::make_unique<ExtensionRecordList>();
                refs->push_back(ExtensionRecordRef{-1, ref});
            }
            off += elen;
        }
    }
    if (removed) ApplyUpdateSequence(record, length);
    return refs;
}

std::unique_ptr<ExtensionRecordList> ReadExtensionRecordRefs(u8* record, u32 length, u64 recordSector,
                                                             u32 spc, u64 volumeStart,
                                                             IStorageDevice* device,
                                                             const NtfsRunList& mftRuns, u32 spr) {
    std::unique_ptr<ExtensionRecordList> refs = ReadAttributeListRefs(record, length, volumeStart, spc, device);
    if (!refs) return nullptr;
    ExtensionRecordList kept;
    for (ExtensionRecordRef r : *refs) {
        r.s64RecordSector = MftRecordToSector(static_cast<u64>(r.s64MftReference), spc, volumeStart, mftRuns, spr);
        // If the base record stayed in the list, its attributes would be found and counted twice.
        if (r.s64RecordSector < 0 || static_cast<u64>(r.s64RecordSector) == recordSector) continue;
        kept.push_back(r);
    }
    if (kept.empty()) return nullptr;
    *refs = std::move(kept);
    return refs;
}

CNTFSFileRecordSet::CNTFSFileRecordSet(u8* buffer, u32 length, u64 sector, IStorageDevice* device,
                                       const ExtensionRecordList* extensions)
    : m_sector(sector), m_device(device) {
    // When validation fails, m_base stays null: FindAttribute then finds nothing and the
    // destructor leaves the buffer alone.
    if (buffer && IsValidFileRecord(buffer, length)) {
        m_base = buffer;
        m_length = length;
        m_fixupsRemoved = RemoveUpdateSequence(buffer, length) != 0;
    }
    if (extensions) {
        for (const ExtensionRecordRef& r : *extensions) {
            Extension e;
            e.sector = static_cast<u64>(r.s64RecordSector);
            e.valid = r.s64RecordSector >= 0;
            // Marking an unresolved reference as read keeps LoadExtension from using its sector,
            // which is a negative number cast to unsigned.
            e.read = !e.valid;
            m_extensions.push_back(std::move(e));
        }
    }
}

CNTFSFileRecordSet::~CNTFSFileRecordSet() {
    if (m_base && m_fixupsRemoved) ApplyUpdateSequence(m_base, m_length);
}

const u8* CNTFSFileRecordSet::LoadExtension(Extension& e) {
    if (!e.read) {
        // Set before the attempt, so a record that cannot be read or validated is not tried again.
        e.read = true;
        e.buffer = std::make_unique<u8[]>(1024);
        std::memset(e.buffer.get(), 0, 1024);
        e.valid = m_device && m_device->ReadSectors(e.buffer.get(), e.sector, 2) &&
                  IsValidFileRecord(e.buffer.get(), 1024);
        if (e.valid) RemoveUpdateSequence(e.buffer.get(), 1024);
        else e.buffer.reset();
    }
    return e.valid ? e.buffer.get() : nullptr;
}

const u8* CNTFSFileRecordSet::FindAttribute(u32 type, int n, u32* offsetOut, u64* sectorOut) {
    if (!m_base || n < 0) return nullptr;
    if (const u8* a = ::FindAttribute(m_base, m_length, type, n)) {
        if (offsetOut) *offsetOut = static_cast<u32>(a - m_base);
        if (sectorOut) *sectorOut = m_sector;
        return a;
    }
    // Attribute numbers run on from record to record. With 2 matches in the base and 1 in the
    // first extension, n = 3 leaves 1, then 0, and picks the first match of the second extension.
    int left = n - CountAttributes(m_base, m_length, type);
    for (Extension& e : m_extensions) {
        const u8* rec = LoadExtension(e);
        // An unusable extension leaves the count as it is, so the attributes of later records move
        // up in the numbering.
        if (!rec) continue;
        if (const u8* a = ::FindAttribute(rec, 1024, type, left)) {
            if (offsetOut) *offsetOut = static_cast<u32>(a - rec);
            if (sectorOut) *sectorOut = e.sector;
            return a;
        }
        left -= CountAttributes(rec, 1024, type);
    }
    return nullptr;
}
