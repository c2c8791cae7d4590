// The dynamic-disk database. A disk converted to a dynamic disk keeps the layout of its volumes
// not in a partition table but in a database near its end, copied on every disk of the disk
// group. A private header (one sector, numbers big-endian) names the disk and its group and says
// where the database lies; the database is a run of 128-byte slots, each holding one fragment of
// a record (a volume, a component of a volume, a partition of a component, or a disk).
//
// Everything here is read from disk and trusted in nothing: record fields are read through a
// bounded cursor that never passes the record, texts are bounded, lengths and counts from disk
// are checked before anything is allocated for them, and all sector arithmetic is 64-bit.
#pragma once

#include <string>
#include <vector>

#include "storage/DynamicVolumeDevice.h"

constexpr u32 kPrivateHeaderGuidOffset = 0x30;
constexpr u32 kPrivateHeaderGuidSize = 64;
constexpr u32 kPrivateHeaderGroupOffset = 0xF0;
constexpr u32 kPrivateHeaderGroupSize = 32;
constexpr u32 kPrivateHeaderDataStartOffset = 0x11B;
constexpr u32 kPrivateHeaderDatabaseOffset = 0x12B;
// The private header is looked for in the disk's last sector, then in these.
constexpr u64 kPrivateHeaderSectors[2] = {6, 2081};

constexpr u32 kVblkSlotSize = 128;
constexpr u32 kVblkHeaderSize = 24;           // the header of a record's first fragment
constexpr u32 kVblkFirstDataSize = 104;       // data bytes in the first fragment
constexpr u32 kVblkFragmentHeaderSize = 16;   // the header of every further fragment
constexpr u32 kVblkFragmentDataSize = 112;    // data bytes in every further fragment
// At most this many sectors of the database are read.
constexpr u64 kMaxDatabaseSectors = 2048;

// VBLK slot header fields (big-endian).
constexpr u32 kVblkSequenceOffset = 4;
constexpr u32 kVblkRecordOffset = 8;
constexpr u32 kVblkIndexOffset = 12;
constexpr u32 kVblkCountOffset = 14;
constexpr u32 kVblkFlagsOffset = 18;
constexpr u32 kVblkTypeOffset = 19;
constexpr u32 kVblkLengthOffset = 20;

enum LdmRecordType : u8 {
    kLdmComponent = 0x32,
    kLdmPartition = 0x33,
    kLdmDisk = 0x34,
    kLdmDiskBinaryGuid = 0x44,
    kLdmVolume = 0x51,
};
enum LdmComponentType : u32 { kLdmStripedComponent = 1, kLdmConcatComponent = 2, kLdmRaid5Component = 3 };
enum LdmVolumeKind : u32 { kLdmGeneralVolume = 3, kLdmRaid5Volume = 4 };

// A var-number that could not be read.
constexpr u64 kBadVarNumber = ~0ull;

struct LdmPrivateHeader {
    char diskGuid[kPrivateHeaderGuidSize + 1] = {};
    char diskGroup[kPrivateHeaderGroupSize + 1] = {};
    u64 dataStart = 0;      // first sector of the disk's LDM data area; partition starts are relative to it
    u64 databaseStart = 0;  // first sector of the database
};

// The private header held in a sector: "PRIVHEAD" at 0, texts bounded to their fields.
bool ParsePrivateHeader(const u8* sector, LdmPrivateHeader* out);
// Tries the disk's last sector, then sector 6, then sector 2081; the first that holds a private
// header wins. *sector (when given) receives where it was found.
BOOL ReadPrivateHeader(IStorageDevice* disk, LdmPrivateHeader* out, u64* sector = nullptr);
// The disk whose private header carries that disk GUID text (compared without regard to case,
// since one form of the disk record keeps the GUID as bytes that are formatted here), or null.
IStorageDevice* FindDiskByGuid(const std::vector<IStorageDevice*>& disks, const char* guidText,
                               LdmPrivateHeader* out);

// A var-number: a length byte n (1..64) and n bytes of a big-endian value (the low 64 bits are
// kept). A bad length, or one running past bytesLeft, gives kBadVarNumber and consumes one byte.
// Answers the bytes consumed (0 only when nothing is left).
u32 ReadVarNumber(const u8* bytes, u64* value, u64 bytesLeft);
// A var-string into a field of fieldSize bytes (cut to fit, always terminated): a length byte n
// and n characters. n = 0, or a string running past bytesLeft, gives "" and consumes one byte.
u32 ReadVarString(const u8* bytes, char* field, size_t fieldSize, u64 bytesLeft);

// 16 GUID bytes in stored order as text: "00112233-4455-6677-8899-aabbccddeeff".
std::string FormatStoredGuid(const u8* bytes16);

struct LdmVolumeRecord {
    u64 objectId = 0;
    char name[128] = {};
    char typeText[64] = {};
    u32 volumeType = 0;
    u64 componentCount = 0;
    u64 size = 0;
    u8 partitionType = 0;
    u8 guid[16] = {};
    char driveHint[64] = {};
    std::vector<size_t> components;  // indexes into LdmDatabase::components, chain order
};

struct LdmComponentRecord {
    u64 objectId = 0;
    char name[64] = {};
    char stateText[64] = {};
    u32 componentType = 0;
    u64 partitionCount = 0;
    u64 parentVolumeId = 0;
    u64 stripeSize = 0;
    u64 columnCount = 0;
    std::vector<size_t> partitions;  // indexes into LdmDatabase::partitions, chain order
};

struct LdmPartitionRecord {
    u64 objectId = 0;
    char name[64] = {};
    u64 start = 0;   // relative to the disk's LDM data area
    u64 offset = 0;  // in the volume or the column
    u64 size = 0;
    u64 parentComponentId = 0;
    u64 diskId = 0;
    u64 column = 0;
    i64 diskIndex = -1;  // its disk record in LdmDatabase::disks, -1 when none
};

struct LdmDiskRecord {
    u64 objectId = 0;
    char name[64] = {};
    char guidText[kMemberGuidTextSize] = {};  // as stored, or formatted from the 16 stored bytes
    char alternateName[64] = {};
};

struct LdmDatabase {
    std::vector<LdmVolumeRecord> volumes;
    std::vector<LdmComponentRecord> components;
    std::vector<LdmPartitionRecord> partitions;
    std::vector<LdmDiskRecord> disks;
};

// The records of a database area (its slots, bytes long), each joined from its fragments and
// parsed by its type, then linked: every component is put in front of its volume's chain, every
// partition in front of its component's chain and given its disk record. A record whose
// fragments are missing, whose fragment count does not match its length, or that claims more
// data than its fragments hold, is left out.
LdmDatabase ParseDatabaseArea(const u8* area, size_t bytes);

// What a complete volume of the database becomes: its descriptor and the members of its first
// one or two components, each list in (column, offset) order.
struct DynamicVolumePlan {
    DynamicVolumeDescriptor descriptor;
    u32 volumeType = 0;
    u8 partitionType = 0;
    struct Component {
        u32 componentType = 0;
        std::vector<MemberExtent> members;
    };
    std::vector<Component> components;
};

// Complete: volume type 3 or 4, at least one component, every component of type 1..3 with at
// least one partition, every partition with its disk record.
bool IsCompleteVolume(const LdmDatabase& db, const LdmVolumeRecord& volume);

// Reads the disk's private header and database and appends a plan for every complete volume;
// member disks are looked up in disks by their GUID. A disk without a private header, with a
// database that lies past its end or that does not read, adds nothing. Answers how many it added.
u32 ReadDynamicVolumePlans(IStorageDevice* disk, const std::vector<IStorageDevice*>& disks,
                           std::vector<DynamicVolumePlan>& plans);

// The volume's size from its members, when every member of the component that holds the data
// is on a disk that holds at least the member's count: the sum of the counts (RAID-5: sum ×
// (members − 1) ÷ members). A mirror's size is that of one plex: the first whose members are
// all present. False when no such component exists.
bool SizeFromMembers(const DynamicVolumePlan& plan, u64* size);

// The device the plan describes, built by the factories: one general component striped,
// concatenated (simple with one partition) or RAID-5; two or more components a mirror over plexes
// of the first two; a RAID-5 volume RAID-5. Null when the factories refuse or nothing fits.
IDynamicDevice* BuildDynamicVolumeDevice(const DynamicVolumePlan& plan);

// The disk is a dynamic disk: its first GPT entry is named "LDM metadata partition", or an entry
// of its MBR has type 0x42.
bool IsDynamicDisk(IStorageDevice* disk);
// 2 "SIMPLE", 3 "MIRROR", 4 "SPANNED", 5 "STRIPPED", 6 "RAID5", any other value "UNKNOWN".
const char* GetDynamicVolumeTypeText(u32 volumeType);
