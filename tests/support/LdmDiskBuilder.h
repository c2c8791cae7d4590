// Dynamic disks written for tests, since no Linux tool writes their database: the records of one
// disk group (disks, volumes, components, partitions) encoded field by field, cut into 128-byte
// VBLK slots (records longer than one slot in fragments), and laid with a private header and an
// MBR holding one type 0x42 entry onto sparse image files, one per disk of the group. Every disk
// carries the same database, as on a real group.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

// Where a disk keeps its private header: its last sector (the default), or sector 6 or 2081.
enum class LdmHeaderPlace { LastSector, Sector6, Sector2081 };

struct LdmTestDisk {
    std::string guid;          // the disk GUID text in the private header
    u64 sectors = 8192;        // size of the image
    u64 dataStart = 2048;      // the disk's LDM data area; partition starts are relative to it
    LdmHeaderPlace headerPlace = LdmHeaderPlace::LastSector;
    bool dynamicMbr = true;    // sector 0 holds an MBR with a type 0x42 entry
    bool writeHeader = true;   // false: the disk has no private header at all
    u8 recordType = 0x34;      // its disk record: 0x34 (GUID text) or 0x44 (16 GUID bytes)
    std::string guidInRecord;  // for 0x44: the text the 16 bytes are made from; default: guid
};

class LdmDiskGroupBuilder {
public:
    explicit LdmDiskGroupBuilder(std::string groupName) : m_group(std::move(groupName)) {}

    // The disks of the group; the answer is the disk's index and its record's object id is
    // index + 1.
    u32 AddDisk(const LdmTestDisk& disk);
    LdmTestDisk& Disk(u32 index) { return m_disks[index]; }
    u32 DiskCount() const { return static_cast<u32>(m_disks.size()); }

    // Record adders answer the record's object id. volumeType 3 general, 4 RAID-5; componentType
    // 1 striped, 2 concatenated, 3 RAID-5; column < 0 leaves the partition without a column.
    u64 AddVolume(const std::string& name, u32 volumeType, u64 sectors, u8 partitionType, u64 componentCount = 1);
    u64 AddComponent(const std::string& name, u64 volumeId, u32 componentType, u64 partitionCount, u64 columns = 0);
    u64 AddPartition(const std::string& name, u64 componentId, u32 diskIndex, u64 start, u64 offset, u64 sectors,
                     i64 column = -1);
    // A record of any type with data given byte for byte (to write damaged fields).
    u64 AddRawRecord(u8 type, u8 flags, std::vector<u8> data);

    // Damage: a fragment of a record left out (record by its object id, fragment index), or
    // the fragment count a record's slots claim.
    void DropFragment(u64 objectId, u16 index) { m_dropped.insert({objectId, index}); }
    void SetFragmentCount(u64 objectId, u16 count) { m_countOverride[objectId] = count; }
    // The data length the record's first slot claims, instead of its true length.
    void SetDataLength(u64 objectId, u32 length) { m_lengthOverride[objectId] = length; }

    // The record data of the record with that object id, as written.
    std::vector<u8> RecordData(u64 objectId) const;
    // The database area (a leading non-record slot, then the VBLK slots) as the disks hold it.
    std::vector<u8> DatabaseArea() const;
    // The database's first sector on disk i: far enough below the end for n = 2048 sectors to
    // fit when the disk is big enough, else 1030 sectors below the end.
    u64 DatabaseStart(u32 diskIndex) const;

    // Writes disk i's image (sparse): MBR, private header, database. False when writing fails.
    bool WriteDisk(u32 diskIndex, const std::string& path) const;
    bool WriteAll(const std::vector<std::string>& paths) const;

private:
    struct Record {
        u64 objectId;
        u8 type;
        u8 flags;
        std::vector<u8> data;
    };
    std::vector<Record> m_records;  // in database order
    std::vector<LdmTestDisk> m_disks;
    std::string m_group;
    u64 m_nextId = 0x100;
    std::set<std::pair<u64, u16>> m_dropped;
    std::map<u64, u16> m_countOverride;
    std::map<u64, u32> m_lengthOverride;
};

// Record encodings, for tests that write their own records.
void PutVarNumber(std::vector<u8>& out, u64 value);
void PutVarString(std::vector<u8>& out, const std::string& text);

// Writes bytes into a file at a byte offset, making the file as long as needed.
bool WriteAt(const std::string& path, u64 offset, const void* bytes, size_t size);
