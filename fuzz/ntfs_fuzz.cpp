// Feeds arbitrary bytes to the NTFS FILE-record, attribute, mapping-pair and index parsers, and to
// the quick tree steps that read a record set, as if they had been read from a disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsFileRecordSet.h"
#include "filesystems/ntfs/NtfsIndex.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "storage/MemoryDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Mapping pairs over the whole input.
    NtfsRunList runs;
    if (IsValidMappingPairs(data, size)) DecodeNtfsMappingPairs(data, size, runs);
    runs.AppendMappingPairs(data, size, 7);
    (void)SumRunLengths(data, size);
    (void)runs.VcnToLcn(3);
    (void)runs.LcnToVcn(3);

    if (size >= kSectorSize) {
        (void)IsValidNtfsBootSector(data);
        (void)DecodeFileRecordSize(data);
    }

    // The first up to 4 KiB as a FILE record.
    const u32 length = static_cast<u32>(std::min<size_t>(size, kNtfsMaxRecordSize));
    std::vector<u8> record(data, data + length);
    const std::vector<u8> before = record;
    (void)IsValidFileRecord(record.data(), length);
    if (record != before) __builtin_trap();  // a validator must hand the buffer back unchanged
    (void)IsHiddenSystemRecordBuffer(record.data(), length);
    u8 spc = 0;
    (void)EstimateSectorsPerClusterOfBuffer(record.data(), length, &spc);
    NtfsRunList dataRuns;
    u64 realSize = 0;
    (void)CollectDataRunsOfBuffer(record.data(), length, dataRuns, 1, &realSize);
    if (length >= 1024) {
        char label[100] = {};
        (void)ReadVolumeNameAttribute(record.data(), label);
    }
    {
        CNTFSFileRecord rec(record.data(), length, true);
        if (rec.IsValid()) {
            for (u32 type : {kNtfsAttrFileName, kNtfsAttrData, kNtfsAttrIndexRoot, kNtfsAttrStandardInformation}) {
                for (int n = 0; const u8* a = rec.FindAttribute(type, n); ++n) {
                    NtfsFileName fn;
                    (void)ReadFileName(a, &fn);
                    if (type == kNtfsAttrIndexRoot) (void)GetIndexRootParentReference(a);
                    (void)EstimateSectorsPerClusterFromAttribute(a);
                }
            }
            (void)GetSystemFileNumber(rec.GetRecord(), length);
            (void)IsIndexedFolderRecord(rec.GetRecord(), length);
        }
    }

    // The record set and the properties of the quick build, with the input as the disk, so that
    // extension records and attribute lists are read from it too.
    MemoryDevice device(std::vector<u8>(data, data + size));
    NtfsRunList mft;
    const u8 mftPairs[] = {0x11, 0x10, 0x00, 0x00};  // the first 16 clusters hold the $MFT
    mft.AppendMappingPairs(mftPairs, sizeof mftPairs, 0);
    std::unique_ptr<ExtensionRecordList> refs =
        ReadExtensionRecordRefs(record.data(), length, 0, 1, 0, &device, mft, 2);
    {
        CNTFSFileRecordSet set(record.data(), length, 0, &device, refs.get());
        i64 parent = -1;
        if (CNTFSFileProperties* p = CreateNtfsProperties(set, 0, &parent)) {
            FixNegativeSize(p, 8);
            delete p;
        }
    }
    if (record != before) __builtin_trap();

    // The whole quick build over a disk whose $MFT is the input: a boot sector with one sector per
    // cluster and 1024-byte records, the $MFT from cluster 1.
    {
        std::vector<u8> disk(kSectorSize + size, 0);
        u8* boot = disk.data();
        std::memcpy(boot + 3, "NTFS    ", 8);
        StoreLE16(boot + 11, 512);
        boot[13] = 1;
        StoreLE64(boot + 40, disk.size() / kSectorSize);
        StoreLE64(boot + 48, 1);
        StoreLE64(boot + 56, 1);
        boot[64] = 0xF6;
        boot[510] = 0x55;
        boot[511] = 0xAA;
        if (size) std::memcpy(disk.data() + kSectorSize, data, size);
        MemoryDevice volume(std::move(disk));
        NtfsBuildParams params;
        InitNtfsBuildParams(&params, &volume);
        CFileSystemNode* root = BuildNtfsTreeWorker(&volume, nullptr, &params, &params.partition);
        DeleteTreeByDescriptor(root);
    }

    // The whole input as an index buffer.
    std::vector<u8> indx(data, data + std::min<size_t>(size, 16 * kSectorSize));
    (void)IsCleanIndxBuffer(indx.data(), static_cast<u32>(indx.size()));
    (void)IsValidRcrdPage(indx.data(), static_cast<u32>(indx.size()));
    return 0;
}
