// The sections of a scan-state file: what each holds and how it is written and read back. The
// recovery-state driver and the page controllers choose which sections a file holds and in which
// order; each function here writes or reads one section's payload.
//
// Everything read is hostile input. A count read from a section never sizes an allocation:
// records are read one at a time until the count is reached or the section runs out (error 5).
// Texts are copied bounded and terminated, and the pointer slots of stored records are never
// used as pointers.
//
// A function that opens its own section and meets the stream's exception logs
// "RS Exception:%d", frees what it had built and throws the exception on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DiskDeviceRecord.h"
#include "discovery/PartitionDeviceRecord.h"
#include "platform/Types.h"
#include "scan/LostPartitionSearch.h"
#include "state/RSData.h"

class CFileNode;
class CFileSystemNode;
class CRawFileInfoContainer;
class CSearchedPartitionInfo;
class IDIRBuildCallback;
class IFileProperties;
class IFileSystemSearchController;
class IStorageDevice;

extern const GUID kSectionSearchControllers;    // {409B6394-F681-4E88-A20F-5D635782ED75}
extern const GUID kSectionRawFileInfos;         // {0F1F07F2-A023-4DEF-940E-2CE80A7A8D3D}
extern const GUID kSectionSearchedPartitions;   // {9332EB72-887D-4145-937D-C3C918EA09FE}
extern const GUID kSectionFileTree;             // {D208F26C-078C-4E34-9D71-D91F535F7B57}
extern const GUID kSectionLostPartitions;       // {7DC06525-638A-4A8C-B7D1-6419641247DB}
extern const GUID kSectionSourceDisk;           // {B072A676-0548-468B-BA9E-91093A63B517}
extern const GUID kSectionSourceVolume;         // {94F5F416-4317-4567-AE44-15B3214ED998}

// The fingerprint by which a saved state finds its disk again: the disk's 1,304-byte identity
// (zeros for a device that is no physical disk), then its sector 0 as read now with the four
// partition-table entries (bytes 446 to 509) zeroed. It survives a rewritten partition table but
// not a changed boot code or disk signature. Two disks are the same when their blocks are equal.
constexpr size_t kDiskIdentityBlockSize = 1816;
struct DiskIdentityBlock {
    u8 bytes[kDiskIdentityBlockSize] = {};
    friend bool operator==(const DiskIdentityBlock&, const DiskIdentityBlock&) = default;
};
// False (the sector part left zero) when sector 0 cannot be read: such a disk matches nothing.
bool GetDiskIdentityBlock(IStorageDevice* disk, DiskIdentityBlock* block);

// How a saved image path is opened again: the device over the image at path, or null. The saved
// sector count lets the opener tell a raw image whose file is still the one that was scanned.
using StateImageReopener = std::function<std::unique_ptr<IStorageDevice>(const std::string& path, u64 savedSectors)>;

// ---- search controllers (own section): u64 n, then per controller u32 kind and its state.
void SaveSearchControllers(IRSData* writer, const std::vector<IFileSystemSearchController*>& controllers);
// Appends the controllers read to list, which owns them (those appended before a failure stay
// there for the owner to free). Kinds: 0 NTFS, 1 FAT, 2 RAW, 3 EXT2; another kind is damage
// (error 5). This is the only place an EXT2 searcher comes into being.
void LoadSearchControllers(std::vector<IFileSystemSearchController*>& list, IRSData* reader);

// ---- carved-file records: u64 n, then 22 bytes each (u64 start sector, u64 length, u32 type
// id, u16 analyser id). The caller opens and closes the section around SaveRawFileInfos.
void SaveRawFileInfos(CRawFileInfoContainer* container, IRSData* writer);
// Opens its own section; null when the section is missing.
CRawFileInfoContainer* LoadRawFileInfos(IRSData* reader);

// ---- partition candidates (own section): u64 n, then per candidate u32 tag and its record.
void SaveSearchedPartitions(IRSData* writer, const std::vector<CSearchedPartitionInfo*>& candidates);
// Replaces the list's contents (which it does not free) with the records read, owned by the
// caller. On a failure every record read is freed and the list is left empty.
void LoadSearchedPartitions(std::vector<CSearchedPartitionInfo*>& list, IRSData* reader);

// ---- a found-file tree (own section).
// u32 1 for a root and its properties type (then its records); a null properties object saves
// as type 4.
void SaveFileProperties(IRSData* writer, const IFileProperties* properties);
// Null for type 4 (the program's own virtual folders) or an unknown type, reading nothing more.
IFileProperties* LoadFileProperties(IRSData* reader);
// The root's records, then per directory (breadth first) its children in reverse sibling order
// and 0xFFFFFFFF. A child whose properties would not come back (type 4, or none) is not written,
// nor its subtree: the reader could not place it, and the later groups would land in the wrong
// folders. 0 for a null root, else 1.
int SaveFileTree(IRSData* writer, CFileSystemNode* root, IDIRBuildCallback* callback);
// The tree read back in its saved sibling order; null when the section holds no tree. A root
// saved with properties of type 4 comes back without properties.
CFileSystemNode* LoadFileTree(IRSData* reader, IDIRBuildCallback* callback);

// ---- the lost partitions (own section): u32 n, per record its first sector, sector count, the
// first 40 bytes of its label, file-system type, and its window's start and count; then i32 the
// index of the selected record (-1 none).
void SaveLostPartitionList(IRSData* writer, const std::vector<LostPartitionRecord*>& records,
                           const LostPartitionRecord* selected);
// Frees the list's records with their windows, then fills it with the records read, each with a
// new window over disk (cut to the disk's end). *selected is the record at the saved index, null
// for -1 or an index past the list.
void LoadLostPartitionList(std::vector<LostPartitionRecord*>& records, LostPartitionRecord** selected,
                           IStorageDevice* disk, IRSData* reader);

// ---- the source disk or image of partition recovery (own section): the 548-byte record, and for
// a disk its identity block.
void WriteDiskRecord(const DiskDeviceRecord* record, IRSData* writer);
// A disk: the first of liveDisks whose identity block equals the saved one. An image: the open
// image item with the same path, else the image reopened and a copy of the saved record with it
// appended to images (owned there). Null when nothing matches.
DiskDeviceRecord* ReadDiskRecord(IRSData* reader, const std::vector<DiskDeviceRecord*>& liveDisks,
                                 std::vector<DiskDeviceRecord*>& images, const StateImageReopener& reopen);

// ---- the source volume or image of complete recovery. The caller opens the section and writes
// the 1,277-byte record; WritePartitionMemberDisks adds the identity block of each member disk of
// a volume, in extent order (the leading extents that have a disk, all 32 when every one has).
void WritePartitionMemberDisks(const PartitionDeviceRecord* record, IRSData* writer);
// Opens its own section. A volume: the first live volume with the same flags, letter, type,
// member extents and member disks. An image: as for disks. Null when nothing matches.
PartitionDeviceRecord* ReadPartitionRecord(IRSData* reader, std::vector<PartitionDeviceRecord*>& images,
                                           PartitionDeviceList& liveVolumes, const StateImageReopener& reopen);
