/*
 * Turns the database of a dynamic disk into volume plans and builds devices from them.
 * ReadDynamicVolumePlans finds the private header, reads the database area it points to and passes
 * it to ParseDatabaseArea, which joins record fragments, parses them through a RecordCursor and
 * links the records by object id. Volumes that pass IsCompleteVolume go to MakePlan, which matches
 * member disks by GUID. SizeFromMembers and BuildDynamicVolumeDevice then work from the plan
 * alone. Links between records are vector indices, so the record vectors must not be reordered
 * once LinkRecords has run.
 */
#include "storage/LdmDatabase.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <strings.h>

#include "storage/FileSystemNames.h"
#include "storage/PartitionTable.h"

namespace {

u64 LoadBE64(const u8* p) {
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
u16 LoadBE16(const u8* p) { return static_cast<u16>((p[0] << 8) | p[1]); }

// Copies a NUL-padded text field of at most size bytes, never reading past it.
template <size_t N>
void CopyBoundedText(char (&out)[N], const u8* field, size_t size) {
    // strnlen stops at the field's end when no NUL is there, and N - 1 leaves room for the
    // terminator.
    const size_t n = std::min(strnlen(reinterpret_cast<const char*>(field), size), N - 1);
    std::memcpy(out, field, n);
    out[n] = '\0';
}

// Reads the fields of one record's data and never passes its end: a fixed field that runs over
// the end reads as zeros and leaves the cursor at the end.
class RecordCursor {
public:
    RecordCursor(const u8* data, size_t size) : m_data(data), m_size(size) {}

    // A malformed number gives kBadVarNumber. ReadVarNumber never reports more bytes than Left(),
    // so m_pos cannot pass m_size and Left() cannot wrap.
    u64 VarNumber() {
        u64 v = kBadVarNumber;
        m_pos += ReadVarNumber(m_data + m_pos, &v, Left());
        return v;
    }
    // Text too long for the field is cut, but the cursor still moves past all of its stored bytes.
    template <size_t N>
    void VarString(char (&field)[N]) {
        m_pos += ReadVarString(m_data + m_pos, field, N, Left());
    }
    void Skip(size_t n) { m_pos += std::min<size_t>(n, Left()); }
    u8 Byte() {
        if (Left() == 0) return 0;
        return m_data[m_pos++];
    }
    void Bytes(u8* out, size_t n) {
        // With 3 bytes left and n = 8, those 3 are copied and 5 zeros follow, so the output is
        // fully set in every case.
        const size_t k = std::min<size_t>(n, Left());
        std::memcpy(out, m_data + m_pos, k);
        std::memset(out + k, 0, n - k);
        m_pos += k;
    }
    u64 BigEndian64() {
        u8 b[8];
        Bytes(b, 8);
        return LoadBE64(b);
    }

private:
    size_t Left() const { return m_size - m_pos; }
    const u8* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Fields have no tags, so their position depends on everything read before them: each Skip has to
// stay, in this order and with this length, even where the value is dropped.
void ParseVolume(RecordCursor& c, u8 flags, LdmDatabase& db) {
    LdmVolumeRecord v;
    v.objectId = c.VarNumber();
    c.VarString(v.name);
    c.VarString(v.typeText);
    c.Skip(1);
    c.Skip(14);  // kept by the database, used by nothing here
    v.volumeType = c.Byte();
    c.Skip(1);
    c.Skip(1);
    c.Skip(3);
    c.Skip(1);
    v.componentCount = c.VarNumber();
    c.Skip(16);
    v.size = c.VarNumber();
    c.Skip(4);
    v.partitionType = c.Byte();
    c.Bytes(v.guid, sizeof v.guid);
    // The text is stored only with this flags value; reading it otherwise would take in bytes that
    // are not part of the field.
    if (flags == 2) c.VarString(v.driveHint);
    db.volumes.push_back(std::move(v));
}

void ParseComponent(RecordCursor& c, u8 flags, LdmDatabase& db) {
    LdmComponentRecord r;
    r.objectId = c.VarNumber();
    c.VarString(r.name);
    c.VarString(r.stateText);
    r.componentType = c.Byte();
    c.Skip(4);
    r.partitionCount = c.VarNumber();
    c.Skip(16);
    r.parentVolumeId = c.VarNumber();
    // The stripe size and column count follow only when this flag value is set; otherwise both
    // keep the record's defaults.
    if (flags == 0x10) {
        c.Skip(1);
        r.stripeSize = c.VarNumber();
        r.columnCount = c.VarNumber();
    }
    db.components.push_back(std::move(r));
}

void ParsePartition(RecordCursor& c, u8 flags, LdmDatabase& db) {
    LdmPartitionRecord r;
    r.objectId = c.VarNumber();
    c.VarString(r.name);
    c.Skip(12);
    // These two are fixed 8-byte numbers, while the size after them carries its own length byte;
    // swapping the two kinds of read would shift all later fields.
    r.start = c.BigEndian64();
    r.offset = c.BigEndian64();
    r.size = c.VarNumber();
    r.parentComponentId = c.VarNumber();
    r.diskId = c.VarNumber();
    // Only these two flag values carry a column number. Without one the column keeps its default,
    // and MakePlan's sort then falls back on the offset.
    if (flags == 0x08 || flags == 0x48) r.column = c.VarNumber();
    db.partitions.push_back(std::move(r));
}

void ParseDisk(RecordCursor& c, u8 type, LdmDatabase& db) {
    LdmDiskRecord r;
    r.objectId = c.VarNumber();
    c.VarString(r.name);
    if (type == kLdmDisk) {
        c.VarString(r.guidText);
        c.VarString(r.alternateName);
    } else {
        // This form keeps the GUID as 16 bytes; as text it can be matched with the private
        // header's GUID text.
        u8 guid[16];
        c.Bytes(guid, sizeof guid);
        std::snprintf(r.guidText, sizeof r.guidText, "%s", FormatStoredGuid(guid).c_str());
    }
    db.disks.push_back(std::move(r));
}

// The data must hold the whole record, already joined. Unknown record types add nothing.
void ParseRecord(const u8* data, size_t size, u8 type, u8 flags, LdmDatabase& db) {
    RecordCursor c(data, size);
    switch (type) {
        case kLdmVolume: ParseVolume(c, flags, db); break;
        case kLdmComponent: ParseComponent(c, flags, db); break;
        case kLdmPartition: ParsePartition(c, flags, db); break;
        case kLdmDisk:
        case kLdmDiskBinaryGuid: ParseDisk(c, type, db); break;
        default: break;
    }
}

// One database slot with its header fields decoded. The bytes pointer refers into the area given
// to ParseDatabaseArea and is valid only as long as that buffer.
struct Slot {
    const u8* bytes;
    u32 record;
    u16 index;
    u16 count;
    u8 flags;
    u8 type;
    u32 length;
};

// Runs after all records are parsed, because a record can name a parent that comes later in the
// area. Each match is inserted at the front, so children end up in reverse order of parsing:
// components 0 and 2 of one volume become {2, 0}. MakePlan takes plexes in that order.
void LinkRecords(LdmDatabase& db) {
    for (LdmVolumeRecord& v : db.volumes)
        for (size_t i = 0; i < db.components.size(); ++i)
            if (db.components[i].parentVolumeId == v.objectId) v.components.insert(v.components.begin(), i);
    for (LdmComponentRecord& comp : db.components)
        for (size_t i = 0; i < db.partitions.size(); ++i)
            if (db.partitions[i].parentComponentId == comp.objectId) comp.partitions.insert(comp.partitions.begin(), i);
    for (LdmPartitionRecord& p : db.partitions) {
        for (size_t i = 0; i < db.disks.size(); ++i) {
            // The first disk record with the id wins. A partition without a match keeps its
            // initial index, and IsCompleteVolume rejects negative ones.
            if (db.disks[i].objectId == p.diskId) {
                p.diskIndex = static_cast<i64>(i);
                break;
            }
        }
    }
}

// The private headers of the disks, read once per database.
struct DiskHeaders {
    // Disks without a readable private header are left out, null pointers included, since
    // ReadPrivateHeader refuses them.
    explicit DiskHeaders(const std::vector<IStorageDevice*>& disks) {
        for (IStorageDevice* d : disks) {
            LdmPrivateHeader h;
            if (ReadPrivateHeader(d, &h)) entries.push_back({d, h});
        }
    }
    // GUID text is compared without regard to letter case, because database and header may spell
    // it differently. The returned pointer refers into entries, so it lives no longer than this
    // object.
    const std::pair<IStorageDevice*, LdmPrivateHeader>* Find(const char* guid) const {
        for (const auto& e : entries)
            if (strcasecmp(e.second.diskGuid, guid) == 0) return &e;
        return nullptr;
    }
    std::vector<std::pair<IStorageDevice*, LdmPrivateHeader>> entries;
};

// Call only for a volume that passed IsCompleteVolume: every partition's diskIndex is used as a
// vector index without another check.
DynamicVolumePlan MakePlan(const LdmDatabase& db, const LdmVolumeRecord& v, const LdmPrivateHeader& own,
                           const DiskHeaders& headers) {
    DynamicVolumePlan plan;
    std::snprintf(plan.descriptor.diskGroup, sizeof plan.descriptor.diskGroup, "%s", own.diskGroup);
    std::snprintf(plan.descriptor.volumeName, sizeof plan.descriptor.volumeName, "%s", v.name);
    plan.descriptor.fileSystemType = MbrTypeToFileSystem(v.partitionType);
    plan.descriptor.sectorCount = v.size;
    plan.volumeType = v.volumeType;
    plan.partitionType = v.partitionType;
    // A plan carries at most two plexes; further components of the volume are ignored.
    for (size_t k = 0; k < v.components.size() && k < 2; ++k) {
        const LdmComponentRecord& comp = db.components[v.components[k]];
        DynamicVolumePlan::Component c;
        c.componentType = comp.componentType;
        for (size_t pi : comp.partitions) {
            const LdmPartitionRecord& p = db.partitions[pi];
            const LdmDiskRecord& d = db.disks[static_cast<size_t>(p.diskIndex)];
            MemberExtent m;
            m.column = static_cast<u32>(p.column);
            std::snprintf(m.diskGuid, sizeof m.diskGuid, "%s", d.guidText);
            m.offset = p.offset;
            m.sectorCount = p.size;
            // A member whose disk is not among those given stays in the plan with its GUID but no
            // device, so a caller can still tell which disk is absent.
            if (const auto* found = headers.Find(d.guidText)) {
                m.disk = found->first;
                m.startSector = p.start + found->second.dataStart;  // the member disk's own data start
            }
            c.members.push_back(m);
        }
        // Column order for striped layouts, offset order for spanned ones; a stable sort on the
        // pair gives both on a valid layout and is a proper ordering on any other.
        std::stable_sort(c.members.begin(), c.members.end(), [](const MemberExtent& a, const MemberExtent& b) {
            return a.column != b.column ? a.column < b.column : a.offset < b.offset;
        });
        plan.components.push_back(std::move(c));
    }
    return plan;
}

// Adds up the member extents. A member without a disk, or with a disk smaller than its extent,
// gives false and leaves *sum partial, so the sum counts only on true.
bool AllMembersSized(const DynamicVolumePlan::Component& c, u64* sum) {
    *sum = 0;
    for (const MemberExtent& m : c.members) {
        if (m.disk == nullptr || m.disk->GetSectorCount() < m.sectorCount) return false;
        *sum += m.sectorCount;
    }
    return !c.members.empty();
}

bool IsMirror(const DynamicVolumePlan& plan) {
    return plan.volumeType == kLdmGeneralVolume && plan.components.size() >= 2;
}
// RAID 5 appears in two forms: as the volume's own type, or as a general volume whose single
// component has the RAID 5 layout.
bool IsRaid5(const DynamicVolumePlan& plan) {
    return plan.volumeType == kLdmRaid5Volume ||
           (plan.volumeType == kLdmGeneralVolume && plan.components.size() == 1 &&
            plan.components[0].componentType == kLdmRaid5Component);
}

// Builds one half of a mirror. The kind passed down is kDynamicMirror whatever the plex's own
// layout, and a single-member concatenation becomes a simple device. Other layouts give null.
IDynamicDevice* BuildPlex(const DynamicVolumePlan::Component& c, const DynamicVolumeDescriptor& descriptor) {
    switch (c.componentType) {
        case kLdmStripedComponent: return CreateStripedVolumeDevice(kDynamicMirror, descriptor, c.members, true);
        case kLdmConcatComponent:
            return c.members.size() < 2 ? CreateSimpleVolumeDevice(kDynamicMirror, descriptor, c.members)
                                        : CreateSpannedVolumeDevice(kDynamicMirror, descriptor, c.members, true);
        default: return nullptr;
    }
}

}  // namespace

// The sector must be a full one, as fields are read at fixed offsets. *out is written only when
// the signature matches, so a failed call leaves the caller's value alone.
bool ParsePrivateHeader(const u8* sector, LdmPrivateHeader* out) {
    if (std::memcmp(sector, "PRIVHEAD", 8) != 0) return false;
    LdmPrivateHeader h;
    CopyBoundedText(h.diskGuid, sector + kPrivateHeaderGuidOffset, kPrivateHeaderGuidSize);
    CopyBoundedText(h.diskGroup, sector + kPrivateHeaderGroupOffset, kPrivateHeaderGroupSize);
    h.dataStart = LoadBE64(sector + kPrivateHeaderDataStartOffset);
    h.databaseStart = LoadBE64(sector + kPrivateHeaderDatabaseOffset);
    *out = h;
    return true;
}

BOOL ReadPrivateHeader(IStorageDevice* disk, LdmPrivateHeader* out, u64* where) {
    if (disk == nullptr) return FALSE;
    const u64 sectors = disk->GetSectorCount();
    if (sectors == 0) return FALSE;
    // The disk's last sector is tried first, then the two fixed positions. The first one with the
    // signature is used.
    const u64 tries[3] = {sectors - 1, kPrivateHeaderSectors[0], kPrivateHeaderSectors[1]};
    u8 sector[kSectorSize];
    for (u64 s : tries) {
        // A position beyond a small disk or an unreadable sector only moves on to the next one.
        if (s >= sectors || !disk->ReadSectors(sector, s, 1)) continue;
        if (ParsePrivateHeader(sector, out)) {
            if (where) *where = s;
            return TRUE;
        }
    }
    return FALSE;
}

IStorageDevice* FindDiskByGuid(const std::vector<IStorageDevice*>& disks, const char* guidText,
                               LdmPrivateHeader* out) {
    // Headers are read anew on every call, up to the first match; DiskHeaders keeps them for
    // repeated lookups.
    for (IStorageDevice* d : disks) {
        LdmPrivateHeader h;
        if (ReadPrivateHeader(d, &h) && strcasecmp(h.diskGuid, guidText) == 0) {
            if (out) *out = h;
            return d;
        }
    }
    return nullptr;
}

// A length byte, then that many bytes with the highest first: 02 01 00 gives 256 and returns 3.
// The result is the number of bytes consumed, which the cursor adds to its position.
u32 ReadVarNumber(const u8* bytes, u64* value, u64 bytesLeft) {
    *value = kBadVarNumber;
    if (bytesLeft == 0) return 0;
    const u32 n = bytes[0];
    // On a bad length only the length byte is consumed, and *value stays kBadVarNumber. The
    // subtraction cannot wrap, since zero bytes left returned above.
    if (n < 1 || n > 64 || n > bytesLeft - 1) return 1;
    u64 v = 0;
    // A number longer than 8 bytes keeps its low 64 bits, as the higher ones are shifted out.
    for (u32 i = 1; i <= n; ++i) v = (v << 8) | bytes[i];
    *value = v;
    return n + 1;
}

// Returns the stored length plus one even when the text is cut, so the next field is found. The
// bytes 03 "abc" with a fieldSize of 3 give "ab" and return 4.
u32 ReadVarString(const u8* bytes, char* field, size_t fieldSize, u64 bytesLeft) {
    if (fieldSize > 0) field[0] = '\0';
    if (bytesLeft == 0) return 0;
    const u32 n = bytes[0];
    if (n == 0 || n > bytesLeft - 1) return 1;
    if (fieldSize > 0) {
        const size_t k = std::min<size_t>(n, fieldSize - 1);
        std::memcpy(field, bytes + 1, k);
        field[k] = '\0';
    }
    return n + 1;
}

// The bytes are printed in stored order, with no swapping of the first groups. The 36 characters
// and the terminator fit the 40-byte buffer.
std::string FormatStoredGuid(const u8* b) {
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Works in two passes, since fragments may lie anywhere in the area: the first sorts the slots
// into record starts and further fragments, the second joins and parses them. Damaged records are
// dropped one by one and the rest are kept.
LdmDatabase ParseDatabaseArea(const u8* area, size_t bytes) {
    LdmDatabase db;
    std::vector<Slot> starts;
    // Further fragments by (record number, index), in the order they were found.
    std::map<std::pair<u32, u16>, std::vector<size_t>> rest;
    std::vector<Slot> restSlots;
    for (size_t off = 0; off + kVblkSlotSize <= bytes; off += kVblkSlotSize) {
        const u8* s = area + off;
        if (std::memcmp(s, "VBLK", 4) != 0) continue;
        Slot slot{s,
                  LoadBE32(s + kVblkRecordOffset),
                  LoadBE16(s + kVblkIndexOffset),
                  LoadBE16(s + kVblkCountOffset),
                  s[kVblkFlagsOffset],
                  s[kVblkTypeOffset],
                  LoadBE32(s + kVblkLengthOffset)};
        // Slots with record number 0 are skipped as holding no record.
        if (slot.record == 0) continue;
        if (slot.index == 0 && slot.count >= 1) {
            starts.push_back(slot);
        } else if (slot.index != 0 && slot.count > 1) {
            // Stores a position rather than a pointer, because restSlots may move its elements as
            // it grows.
            rest[{slot.record, slot.index}].push_back(restSlots.size());
            restSlots.push_back(slot);
        }
    }
    std::vector<bool> used(restSlots.size(), false);

    std::vector<u8> data;
    for (const Slot& start : starts) {
        const u64 length = start.length;
        if (length <= kVblkFirstDataSize) {
            // The whole record is in its first slot.
            ParseRecord(start.bytes + kVblkHeaderSize, static_cast<size_t>(length), start.type, start.flags, db);
            continue;
        }
        // The fragments the length needs: the first slot's 104 bytes, then 112 in each further
        // one. A count that differs from that is damage, and so is a record said to need more
        // fragments than there are slots; both are checked before anything is allocated.
        const u64 needed = 1 + (length - kVblkFirstDataSize + kVblkFragmentDataSize - 1) / kVblkFragmentDataSize;
        // A length of 300 needs 1 + (300 - 104 + 111) / 112 = 3 slots, holding 104, 112 and 84
        // bytes. Because the 64-bit needed equals the 16-bit count from here on, the u16 loop
        // index below cannot wrap.
        if (start.count < 2 || needed != start.count || needed > restSlots.size() + 1) continue;
        data.assign(static_cast<size_t>(length), 0);
        std::memcpy(data.data(), start.bytes + kVblkHeaderSize, kVblkFirstDataSize);
        size_t have = kVblkFirstDataSize;
        bool complete = true;
        for (u16 index = 1; index < needed; ++index) {
            auto it = rest.find({start.record, index});
            size_t pick = restSlots.size();
            if (it != rest.end()) {
                // A fragment joins one record only, so repeated record numbers cannot make the
                // same slots count many times over.
                for (size_t k : it->second)
                    if (!used[k]) {
                        pick = k;
                        break;
                    }
            }
            // One missing fragment drops the whole record. Fragments already taken for it stay
            // marked as used.
            if (pick == restSlots.size()) {
                complete = false;
                break;
            }
            used[pick] = true;
            // The last fragment is usually only partly filled; this stops the copy at the record's
            // end.
            const size_t take = std::min<size_t>(kVblkFragmentDataSize, data.size() - have);
            std::memcpy(data.data() + have, restSlots[pick].bytes + kVblkFragmentHeaderSize, take);
            have += take;
        }
        if (!complete || have != data.size()) continue;
        ParseRecord(data.data(), data.size(), start.type, start.flags, db);
    }
    LinkRecords(db);
    return db;
}

// Checks what MakePlan depends on: a known volume type, at least one component, a known layout for
// each, and partitions that all have a disk record. It does not ask whether those disks are
// attached.
bool IsCompleteVolume(const LdmDatabase& db, const LdmVolumeRecord& v) {
    if (v.volumeType != kLdmGeneralVolume && v.volumeType != kLdmRaid5Volume) return false;
    if (v.components.empty()) return false;
    for (size_t ci : v.components) {
        const LdmComponentRecord& c = db.components[ci];
        if (c.componentType < kLdmStripedComponent || c.componentType > kLdmRaid5Component) return false;
        if (c.partitions.empty()) return false;
        for (size_t pi : c.partitions)
            if (db.partitions[pi].diskIndex < 0) return false;
    }
    return true;
}

// Appends to plans without clearing it, so results from several disks can be gathered, and returns
// how many were added. A missing header, a database out of range or a failed read gives 0.
u32 ReadDynamicVolumePlans(IStorageDevice* disk, const std::vector<IStorageDevice*>& disks,
                           std::vector<DynamicVolumePlan>& plans) {
    LdmPrivateHeader own;
    if (!ReadPrivateHeader(disk, &own)) return 0;
    const u64 sectors = disk->GetSectorCount();
    // The database and the two sectors behind it must lie on the disk.
    if (own.databaseStart >= sectors || sectors - own.databaseStart <= 2) return 0;
    // On a disk of 1000 sectors with the database at 900, at most 98 are read. The check above
    // keeps this subtraction from wrapping and n at 1 or more.
    const u64 n = std::min<u64>(kMaxDatabaseSectors, sectors - own.databaseStart - 2);
    std::vector<u8> area(static_cast<size_t>(n) * kSectorSize);
    if (!disk->ReadSectors(area.data(), own.databaseStart, n)) return 0;
    const LdmDatabase db = ParseDatabaseArea(area.data(), area.size());

    const DiskHeaders headers(disks);
    u32 added = 0;
    for (const LdmVolumeRecord& v : db.volumes) {
        if (!IsCompleteVolume(db, v)) continue;
        plans.push_back(MakePlan(db, v, own, headers));
        ++added;
    }
    return added;
}

// Derives the size from the member extents instead of the recorded sectorCount. *size is set only
// on true.
bool SizeFromMembers(const DynamicVolumePlan& plan, u64* size) {
    if (plan.components.empty()) return false;
    u64 sum = 0;
    if (IsMirror(plan)) {
        // Both plexes hold the whole volume: the first plex whose members are all there counts.
        for (const auto& c : plan.components)
            if (AllMembersSized(c, &sum)) {
                *size = sum;
                return true;
            }
        return false;
    }
    const auto& c = plan.components[0];
    if (!AllMembersSized(c, &sum)) return false;
    if (IsRaid5(plan)) {
        // One member's share goes to parity: three members of 1000 sectors give 3000 * 2 / 3 =
        // 2000. The product is formed in 128 bits so that a large sum cannot overflow before the
        // division.
        const u64 members = c.members.size();
        *size = static_cast<u64>(static_cast<unsigned __int128>(sum) * (members - 1) / members);
    } else {
        *size = sum;
    }
    return true;
}

IDynamicDevice* BuildDynamicVolumeDevice(const DynamicVolumePlan& plan) {
    if (plan.components.empty()) return nullptr;
    const DynamicVolumeDescriptor& d = plan.descriptor;
    const auto& first = plan.components[0];
    // The volume type decides before any component type is looked at, so such a volume is built as
    // RAID 5 from its first component's members.
    if (plan.volumeType == kLdmRaid5Volume) return CreateRaid5VolumeDevice(kDynamicRaid5, d, first.members);
    if (plan.volumeType != kLdmGeneralVolume) return nullptr;
    // The number of components alone makes a mirror, and it must be tested before the switch,
    // which looks at the first component only.
    if (plan.components.size() >= 2) {
        IDynamicDevice* plex1 = BuildPlex(first, d);
        IDynamicDevice* plex2 = BuildPlex(plan.components[1], d);
        return CreateMirrorVolumeDevice(plex1, d, plex2);
    }
    switch (first.componentType) {
        case kLdmStripedComponent: return CreateStripedVolumeDevice(kDynamicStriped, d, first.members);
        case kLdmConcatComponent:
            return first.members.size() < 2 ? CreateSimpleVolumeDevice(kDynamicSimple, d, first.members)
                                            : CreateSpannedVolumeDevice(kDynamicSpanned, d, first.members);
        case kLdmRaid5Component: return CreateRaid5VolumeDevice(kDynamicRaid5, d, first.members);
        default: return nullptr;
    }
}

bool IsDynamicDisk(IStorageDevice* disk) {
    if (disk == nullptr) return false;
    u8 sector0[kSectorSize];
    if (!disk->ReadSectors(sector0, 0, 1)) return false;
    if (IsDynamicDiskMbr(sector0)) return true;
    // A disk without the dynamic MBR mark can still be dynamic under GPT, where the first
    // partition's name tells; without a protective MBR there is no GPT to look at.
    if (!IsGptProtectiveMbr(sector0)) return false;
    // The first entry of the GPT array, its name in UTF-16LE at offset 56 (36 characters).
    u8 entries[kSectorSize];
    if (!disk->ReadSectors(entries, kGptEntrySector, 1)) return false;
    static const char kName[] = "LDM metadata partition";
    for (size_t i = 0; i < 36; ++i) {
        const u16 ch = LoadLE16(entries + 56 + 2 * i);
        // The name has 22 characters, so position 22 must hold a zero. That ends the comparison
        // with success and refuses longer names that merely begin the same way.
        const u16 want = i < sizeof kName - 1 ? static_cast<u8>(kName[i]) : 0;
        if (ch != want) return false;
        if (want == 0) return true;
    }
    return true;
}

// Expects the kDynamic kinds given to the device constructors, not the volumeType of a plan, which
// uses the kLdm values. The texts are literals and must not be freed.
const char* GetDynamicVolumeTypeText(u32 volumeType) {
    switch (volumeType) {
        case kDynamicSimple: return "SIMPLE";
        case kDynamicMirror: return "MIRROR";
        case kDynamicSpanned: return "SPANNED";
        case kDynamicStriped: return "STRIPPED";
        case kDynamicRaid5: return "RAID5";
        default: return "UNKNOWN";
    }
}
