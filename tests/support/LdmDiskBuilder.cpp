/*
 * Builds disk images that carry a dynamic-disk (LDM) database. The Add calls encode a record's
 * data at once and hand out ids from one shared counter, so a volume is added before its
 * components and a component before its partitions. DatabaseArea later cuts the records into fixed
 * slots, applying the overrides and dropped fragments a test has set. WriteDisk puts the partition
 * table, the private header and that area into a sparse file, with the same database on each disk
 * of the group.
 */
#include "tests/support/LdmDiskBuilder.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A slot is a header plus data: 24 + 104 bytes in a record's first slot, 16 + 112 in those that
// follow.
constexpr size_t kSlot = 128;
constexpr size_t kFirstData = 104;
constexpr size_t kMoreData = 112;

// Fills from the last byte back, so the value is big-endian and high bytes that do not fit are
// dropped: 0x1234 in 4 bytes gives 00 00 12 34.
void PutBE(u8* p, u64 v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<u8>(v);
        v >>= 8;
    }
}
void PutBE64(std::vector<u8>& out, u64 v) {
    u8 b[8];
    PutBE(b, v, 8);
    out.insert(out.end(), b, b + 8);
}
void PutZeros(std::vector<u8>& out, size_t n) { out.insert(out.end(), n, 0); }

u8 HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<u8>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<u8>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<u8>(c - 'A' + 10);
    return 0;
}

// The 16 bytes a GUID text spells, in the order written.
void GuidBytes(const std::string& text, u8* out) {
    std::string hex;
    for (char c : text)
        if (c != '-') hex += c;
    // Short text is padded with zeros and long text cut, so the loop below can read 32 digits.
    // "1a2b" at the start gives the bytes 1A 2B, without the byte swapping of a GUID structure.
    hex.resize(32, '0');
    for (int i = 0; i < 16; ++i) out[i] = static_cast<u8>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
}

}  // namespace

void PutVarNumber(std::vector<u8>& out, u64 value) {
    u8 b[8];
    // Finds the fewest bytes that hold the value, at least one: 0 becomes 01 00 and 300 becomes 02
    // 01 2C. Testing n < 8 first avoids a shift by 64, which is undefined.
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) ++n;
    PutBE(b, value, n);
    out.push_back(static_cast<u8>(n));
    out.insert(out.end(), b, b + n);
}

void PutVarString(std::vector<u8>& out, const std::string& text) {
    // The length has one byte, so text may be at most 255 bytes long.
    out.push_back(static_cast<u8>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

bool WriteAt(const std::string& path, u64 offset, const void* bytes, size_t size) {
    // Opened without O_TRUNC, so successive calls can fill in parts of one image and keep what the
    // others wrote.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    ::close(fd);
    return n == static_cast<ssize_t>(size);
}

u32 LdmDiskGroupBuilder::AddDisk(const LdmTestDisk& disk) {
    m_disks.push_back(disk);
    // The index is zero-based and is what AddPartition and WriteDisk take; inside the database the
    // same disk has the id index + 1.
    return static_cast<u32>(m_disks.size() - 1);
}

u64 LdmDiskGroupBuilder::AddVolume(const std::string& name, u32 volumeType, u64 sectors, u8 partitionType,
                                   u64 componentCount) {
    const u64 id = m_nextId++;
    std::vector<u8> d;
    // Fields have no tags and many vary in length, so a reader finds them by walking from the
    // start. The order and the zero runs must stay as they are, or all later fields shift.
    PutVarNumber(d, id);
    PutVarString(d, name);
    PutVarString(d, "gen");
    PutZeros(d, 1);
    PutZeros(d, 14);
    d.push_back(static_cast<u8>(volumeType));
    PutZeros(d, 1 + 1 + 3 + 1);
    PutVarNumber(d, componentCount);
    PutZeros(d, 16);
    PutVarNumber(d, sectors);
    PutZeros(d, 4);
    d.push_back(partitionType);
    for (int i = 0; i < 16; ++i) d.push_back(static_cast<u8>(0xA0 + i));
    m_records.push_back({id, 0x51, 0, std::move(d)});
    return id;
}

u64 LdmDiskGroupBuilder::AddComponent(const std::string& name, u64 volumeId, u32 componentType, u64 partitionCount,
                                      u64 columns) {
    const u64 id = m_nextId++;
    std::vector<u8> d;
    PutVarNumber(d, id);
    PutVarString(d, name);
    PutVarString(d, "ACTIVE");
    d.push_back(static_cast<u8>(componentType));
    PutZeros(d, 4);
    PutVarNumber(d, partitionCount);
    PutZeros(d, 16);
    PutVarNumber(d, volumeId);
    u8 flags = 0;
    if (columns != 0) {
        // The flag announces the optional fields appended here; one without the other would make a
        // reader misjudge the record's end.
        flags = 0x10;
        PutZeros(d, 1);
        PutVarNumber(d, 128);
        PutVarNumber(d, columns);
    }
    m_records.push_back({id, 0x32, flags, std::move(d)});
    return id;
}

u64 LdmDiskGroupBuilder::AddPartition(const std::string& name, u64 componentId, u32 diskIndex, u64 start, u64 offset,
                                      u64 sectors, i64 column) {
    const u64 id = m_nextId++;
    std::vector<u8> d;
    PutVarNumber(d, id);
    PutVarString(d, name);
    PutZeros(d, 12);
    PutBE64(d, start);
    PutBE64(d, offset);
    PutVarNumber(d, sectors);
    PutVarNumber(d, componentId);
    // Matches the object id that DatabaseArea gives to the disk with this index.
    PutVarNumber(d, diskIndex + 1);
    u8 flags = 0;
    // Column 0 is a real column, so a negative value stands for "no column" and leaves out both
    // the field and its flag.
    if (column >= 0) {
        flags = 0x08;
        PutVarNumber(d, static_cast<u64>(column));
    }
    m_records.push_back({id, 0x33, flags, std::move(d)});
    return id;
}

u64 LdmDiskGroupBuilder::AddRawRecord(u8 type, u8 flags, std::vector<u8> data) {
    // The id names the record for RecordData, overrides and drops; it is not written into the
    // data, which is stored as given.
    const u64 id = m_nextId++;
    m_records.push_back({id, type, flags, std::move(data)});
    return id;
}

std::vector<u8> LdmDiskGroupBuilder::RecordData(u64 objectId) const {
    // Disk records are made inside DatabaseArea and are not in this list; an id that is not found
    // gives an empty vector.
    for (const Record& r : m_records)
        if (r.objectId == objectId) return r.data;
    return {};
}

std::vector<u8> LdmDiskGroupBuilder::DatabaseArea() const {
    std::vector<Record> all;
    for (u32 i = 0; i < m_disks.size(); ++i) {
        const LdmTestDisk& disk = m_disks[i];
        std::vector<u8> d;
        PutVarNumber(d, i + 1);
        PutVarString(d, "Disk" + std::to_string(i + 1));
        // This record type stores the GUID as 16 raw bytes and can be given one that differs from
        // the header's; otherwise it is stored as text.
        if (disk.recordType == 0x44) {
            u8 guid[16];
            GuidBytes(disk.guidInRecord.empty() ? disk.guid : disk.guidInRecord, guid);
            d.insert(d.end(), guid, guid + 16);
        } else {
            PutVarString(d, disk.guid);
            PutVarString(d, "");
        }
        all.push_back({i + 1, disk.recordType, 0, std::move(d)});
    }
    all.insert(all.end(), m_records.begin(), m_records.end());

    // The first slot of the area is the database's own header, not a record.
    std::vector<u8> area(kSlot, 0);
    std::memcpy(area.data(), "VMDB", 4);
    u32 sequence = 1;
    u32 recordNumber = 1;
    for (const Record& r : all) {
        const size_t length = r.data.size();
        // Rounds up what the first slot cannot hold: 300 bytes give 1 + (196 + 111) / 112 = 3
        // slots, carrying 104, 112 and 84 bytes.
        const size_t fragments = length <= kFirstData ? 1 : 1 + (length - kFirstData + kMoreData - 1) / kMoreData;
        auto count = m_countOverride.find(r.objectId);
        // Overrides change what the slot headers claim, not how many slots are laid or how much
        // data they carry.
        const u16 claimed = count != m_countOverride.end() ? count->second : static_cast<u16>(fragments);
        auto len = m_lengthOverride.find(r.objectId);
        const u32 claimedLength = len != m_lengthOverride.end() ? len->second : static_cast<u32>(length);
        size_t taken = 0;
        for (u16 index = 0; index < fragments; ++index) {
            u8 slot[kSlot] = {};
            std::memcpy(slot, "VBLK", 4);
            PutBE(slot + 4, sequence++, 4);
            PutBE(slot + 8, recordNumber, 4);
            PutBE(slot + 12, index, 2);
            PutBE(slot + 14, claimed, 2);
            const size_t header = index == 0 ? 24 : 16;
            if (index == 0) {
                slot[18] = r.flags;
                slot[19] = r.type;
                PutBE(slot + 20, claimedLength, 4);
            }
            const size_t take = std::min(kSlot - header, length - taken);
            std::memcpy(slot + header, r.data.data() + taken, take);
            taken += take;
            // Skipped after taken and sequence have moved on, so later fragments keep their own
            // bytes and the sequence numbers show a gap.
            if (m_dropped.count({r.objectId, index}) != 0) continue;
            area.insert(area.end(), slot, slot + kSlot);
        }
        ++recordNumber;
    }
    // Rounds up to whole sectors: the header slot and four records of one slot take 640 bytes and
    // become 1024.
    area.resize((area.size() + 511) / 512 * 512, 0);
    return area;
}

// The disk must be larger than 1030 sectors, as the unsigned subtraction would wrap below that. A
// disk of 20480 sectors has its database at 19450, with 1029 sectors free before the last one.
u64 LdmDiskGroupBuilder::DatabaseStart(u32 diskIndex) const { return m_disks[diskIndex].sectors - 1030; }

bool LdmDiskGroupBuilder::WriteDisk(u32 diskIndex, const std::string& path) const {
    const LdmTestDisk& disk = m_disks[diskIndex];
    // A fresh sparse file of the disk's size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(disk.sectors * 512)) == 0;
    ::close(fd);
    if (!sized) return false;

    // Without this, sector 0 stays zero. The single entry has type 0x42 and spans from sector 63
    // to the end of the disk; its numbers are little-endian, unlike those of the private header.
    if (disk.dynamicMbr) {
        u8 mbr[512] = {};
        u8* e = mbr + 446;
        e[4] = 0x42;
        StoreLE32(e + 8, 63);
        StoreLE32(e + 12, static_cast<u32>(disk.sectors - 63));
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        if (!WriteAt(path, 0, mbr, sizeof mbr)) return false;
    }
    const u64 databaseStart = DatabaseStart(diskIndex);
    if (disk.writeHeader) {
        u8 header[512] = {};
        std::memcpy(header, "PRIVHEAD", 8);
        // The GUID goes in as text, cut to 64 bytes; the zeroed buffer pads a shorter one.
        std::memcpy(header + 0x30, disk.guid.data(), std::min<size_t>(disk.guid.size(), 64));
        std::memcpy(header + 0xF0, m_group.data(), std::min<size_t>(m_group.size(), 32));
        // These offsets are odd, which PutBE copes with because it stores byte by byte.
        PutBE(header + 0x11B, disk.dataStart, 8);
        PutBE(header + 0x12B, databaseStart, 8);
        const u64 at = disk.headerPlace == LdmHeaderPlace::LastSector ? disk.sectors - 1
                       : disk.headerPlace == LdmHeaderPlace::Sector6  ? 6
                                                                      : 2081;
        if (!WriteAt(path, at * 512, header, sizeof header)) return false;
    }
    // Written last, so an area longer than 1029 sectors would run over a header in the last
    // sector.
    const std::vector<u8> area = DatabaseArea();
    return WriteAt(path, databaseStart * 512, area.data(), area.size());
}

bool LdmDiskGroupBuilder::WriteAll(const std::vector<std::string>& paths) const {
    // Disks and paths are paired by index and a surplus on either side is ignored. The first
    // failure stops the loop and leaves the files written so far.
    for (u32 i = 0; i < m_disks.size() && i < paths.size(); ++i)
        if (!WriteDisk(i, paths[i])) return false;
    return true;
}
