/*
 * Finds a file's FILE record again from its node and copies one attribute's content into the
 * caller's buffer. OpenFileRecordSet reads and validates the record, an attribute is looked up in
 * the set, and the content comes either from inside the record or, run by run, from the device.
 * Attribute pointers belong to the set, so it has to stay alive until the copy is done. The length
 * is written only on success, while the buffer may hold partial data after a failure.
 */
#include "filesystems/ntfs/NtfsAttributeReader.h"

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsFileRecordSet.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "storage/StorageDevice.h"

std::unique_ptr<CNTFSFileRecordSet> OpenFileRecordSet(CFileNode* node, IStorageDevice* device) {
    if (!node || !device || node->IsFileSystemNode()) return nullptr;
    auto* props = dynamic_cast<CNTFSFileProperties*>(node->m_pProperties);
    if (!props || (props->GetAttributes() & FILE_ATTR_DIRECTORY)) return nullptr;
    // 16 sectors hold the largest FILE record; near the end of a device fall back to fewer.
    constexpr u32 kTries[] = {16, 8, 2};
    auto buffer = std::make_unique<u8[]>(16 * kSectorSize);
    for (u32 sectors : kTries) {
        std::memset(buffer.get(), 0, 16 * kSectorSize);
        if (!device->ReadSectors(buffer.get(), props->m_u64RecordSector, sectors)) continue;
        // The set takes the buffer over, which leaves none for another try; both paths below
        // return. Fewer sectors are tried only after a failed read, not after an invalid record.
        auto set = std::make_unique<CNTFSFileRecordSet>(std::move(buffer), sectors * kSectorSize,
                                                        props->m_u64RecordSector, device,
                                                        props->m_pExtensionRecords.get());
        if (!set->GetBaseRecord()) return nullptr;
        return set;
    }
    return nullptr;
}

// Steps through the $DATA attributes by index, because named streams can come before the unnamed
// one.
const u8* FindUnnamedData(CNTFSFileRecordSet& set) {
    for (int i = 0;; ++i) {
        const u8* a = set.FindAttribute(kNtfsAttrData, i);
        if (!a) return nullptr;
        if (AttrNameLength(a) == 0) return a;
    }
}

int CopyResidentContent(const u8* a, u8* buffer, u32 capacity, u64* length) {
    u32 clen = 0;
    const u8* c = ResidentContent(a, &clen);
    if (!c || clen > capacity) return 0;
    std::memcpy(buffer, c, clen);
    *length = clen;
    return 1;
}

int ReadAttributeContent(const u8* a, u64* length, u8* buffer, u64 volumeStart, u32 spc,
                         IStorageDevice* device) {
    if (!AttrIsNonResident(a)) return CopyResidentContent(a, buffer, kNtfsEfsStreamCapacity, length);
    // A zero cluster size would divide by zero in the capacity test below.
    if (spc == 0 || !device) return 0;
    u32 pairsLength = 0;
    const u8* pairs = MappingPairs(a, &pairsLength);
    NtfsRunList runs;
    if (!pairs || !IsValidMappingPairs(pairs, pairsLength) || !DecodeNtfsMappingPairs(pairs, pairsLength, runs)) {
        return 0;
    }
    const u64 clusterBytes = u64{spc} * kSectorSize;
    u64 filled = 0;
    for (const NtfsRun& r : runs) {
        if (r.length < 0) return 0;
        // With 8 sectors per cluster, 16 clusters fill the 65536-byte buffer; after 15 of them a
        // run of 2 is left out whole.
        const u64 clusters = static_cast<u64>(r.length);
        // A run that would end beyond the buffer stops the reading (checked without a wrap).
        if (clusters > (kNtfsEfsStreamCapacity - filled) / clusterBytes) break;
        const u64 bytes = clusters * clusterBytes;
        // An LCN of -1 marks a sparse run, which has no clusters on disk and reads as zeros.
        if (r.lcn == -1) {
            std::memset(buffer + filled, 0, bytes);
        } else if (r.lcn < 0 ||
                   !device->ReadSectors(buffer + filled, volumeStart + static_cast<u64>(r.lcn) * spc, clusters * spc)) {
            return 0;
        }
        filled += bytes;
    }
    // Runs cover whole clusters, so the tail is trimmed: 5000 initialized bytes in two 4096-byte
    // clusters give a length of 5000, not 8192.
    const u64 wanted = std::min<u64>(AttrInitializedSize(a), kNtfsEfsStreamCapacity);
    // A stream cut short is a failure: the bytes passed out must all have been read.
    if (filled < wanted) return 0;
    *length = wanted;
    return 1;
}

int ReadNtfsAttributeData(IStorageDevice* device, CFileNode* node, u64* length, u8* buffer) {
    std::unique_ptr<CNTFSFileRecordSet> set = OpenFileRecordSet(node, device);
    if (!set) return 0;
    const u8* a = FindUnnamedData(*set);
    if (!a || AttrIsNonResident(a)) return 0;
    return CopyResidentContent(a, buffer, kNtfsResidentDataCapacity, length);
}

int ReadNtfsEfsStream(u8* buffer, CFileNode* node, IStorageDevice* device, u64* length) {
    std::unique_ptr<CNTFSFileRecordSet> set = OpenFileRecordSet(node, device);
    if (!set) return 0;
    const u8* a = set->FindAttribute(kNtfsAttrLoggedUtilityStream, 0);
    if (!a) return 0;
    u64 start = 0;
    u32 spc = 0;
    node->GetVolumeGeometry(&start, &spc);
    u64 n = 0;
    if (!ReadAttributeContent(a, &n, buffer, start, spc, device)) return 0;
    // The stream opens with its own size.
    if (AttrIsNonResident(a)) {
        if (n < 8 || LoadLE64(buffer) != AttrRealSize(a)) return 0;
    } else {
        // A resident stream of 600 bytes must begin 58 02 00 00 00 00 00 00.
        if (n < 8 || LoadLE32(buffer) != n || LoadLE32(buffer + 4) != 0) return 0;
    }
    *length = n;
    return 1;
}
