// A base FILE record with the extension records that its $ATTRIBUTE_LIST names, and the readers
// that find those extension records.
#pragma once

#include <memory>
#include <vector>

#include "filesystems/FileProperties.h"
#include "platform/Types.h"

class IStorageDevice;
class NtfsRunList;

// The largest $ATTRIBUTE_LIST read from disk. Real lists stay far below this (one 32-byte entry
// per attribute); the allocated size on disk is not trusted to size a buffer.
constexpr u64 kNtfsMaxAttributeListSize = 1u << 20;

using ExtensionRecordList = std::vector<ExtensionRecordRef>;

// Reads the clusters of the runs in order into buffer; a run that would not fit ends the reading,
// sparse runs and failed reads leave zeros. 1 when every run was read.
int ReadNonResidentAttribute(const u8* pairs, u32 pairsLength, u8* buffer, u64 bufferLength,
                             u64 volumeStart, u32 sectorsPerCluster, IStorageDevice* device);

// The distinct MFT references of the record's $ATTRIBUTE_LIST (sectors -1), or null.
std::unique_ptr<ExtensionRecordList> ReadAttributeListRefs(u8* record, u32 length, u64 volumeStart,
                                                           u32 sectorsPerCluster, IStorageDevice* device);
// The same with each sector resolved through the $MFT runs; unresolved references and the one
// naming the base record's own sector are dropped.
std::unique_ptr<ExtensionRecordList> ReadExtensionRecordRefs(u8* record, u32 length, u64 recordSector,
                                                             u32 sectorsPerCluster, u64 volumeStart,
                                                             IStorageDevice* device,
                                                             const NtfsRunList& mftRuns,
                                                             u32 sectorsPerRecord);

class CNTFSFileRecordSet {
public:
    // The buffer is borrowed; its fix-ups are removed while the set lives and put back after.
    CNTFSFileRecordSet(u8* buffer, u32 length, u64 sector, IStorageDevice* device,
                       const ExtensionRecordList* extensions);
    // The same over a buffer that the set owns for its lifetime.
    CNTFSFileRecordSet(std::unique_ptr<u8[]> owned, u32 length, u64 sector, IStorageDevice* device,
                       const ExtensionRecordList* extensions)
        : CNTFSFileRecordSet(owned.get(), length, sector, device, extensions) {
        m_owned = std::move(owned);
    }
    ~CNTFSFileRecordSet();
    CNTFSFileRecordSet(const CNTFSFileRecordSet&) = delete;
    CNTFSFileRecordSet& operator=(const CNTFSFileRecordSet&) = delete;

    // Null when the base record failed validation.
    const u8* GetBaseRecord() const { return m_base; }
    u32 GetBaseLength() const { return m_length; }
    u64 GetBaseSector() const { return m_sector; }

    // The n-th attribute of the type over the base record, then the extension records in list
    // order (counting on from the base's count). offsetOut and sectorOut (either may be null)
    // receive the attribute's offset in its record and that record's sector.
    const u8* FindAttribute(u32 type, int n, u32* offsetOut = nullptr, u64* sectorOut = nullptr);

private:
    struct Extension {
        u64 sector = 0;
        bool read = false;
        bool valid = false;
        std::unique_ptr<u8[]> buffer;  // 1024 bytes, fix-ups removed, once read
    };
    const u8* LoadExtension(Extension& e);

    std::unique_ptr<u8[]> m_owned;  // freed after the destructor puts the fix-ups back
    u8* m_base = nullptr;
    u32 m_length = 0;
    u64 m_sector = 0;
    bool m_fixupsRemoved = false;
    IStorageDevice* m_device = nullptr;
    std::vector<Extension> m_extensions;
};
