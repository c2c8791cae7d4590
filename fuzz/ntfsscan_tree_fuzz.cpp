// Builds the tree of a found NTFS partition from a candidate, $MFT descriptions and FILE-record
// runs read from the input itself, as a damaged scan state would give them, over a disk that holds
// the rest of the input.
#include <cstring>
#include <vector>

#include "filesystems/FileNode.h"
#include "fuzz/FuzzDisk.h"
#include "fuzz/FuzzInput.h"
#include "scan/NtfsPartitionTree.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RawFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const u8* p = data;
    const u8* end = data + size;
    CSearchedNTFSPartitionInfo candidate;
    candidate.m_dwFileSystemType = FS_NTFS;
    candidate.m_bClstSize = static_cast<u8>(1u << (Take<u8>(p, end) % 8));
    candidate.m_u64DtAreaSect = candidate.m_u64StartSect = Take<u16>(p, end);
    candidate.SetTotalSectors(Take<u64>(p, end));
    candidate.m_u64TotalClusters = Take<u64>(p, end);
    candidate.m_u64MFTSector = Take<u64>(p, end);
    const u8 flags = Take<u8>(p, end);
    candidate.m_bUseMft = flags & 1;
    candidate.m_bMftFilesOnly = (flags >> 1) & 1;

    std::vector<MftFileInfo> mfts(Take<u8>(p, end) % 4);
    for (MftFileInfo& m : mfts) {
        m.s64Record0Sector = Take<i16>(p, end);
        m.bSectorsPerRecord = Take<u8>(p, end);
        const u8 runs = Take<u8>(p, end) % 4;
        i64 vcn = 0;
        for (u8 i = 0; i < runs; ++i) {
            NtfsRun r;
            r.lcn = Take<i32>(p, end);
            r.length = Take<i32>(p, end);
            r.vcn = vcn;
            vcn += r.length;
            m.runs.Append(r);
        }
    }
    std::vector<FileRecordRun> runs(Take<u8>(p, end) % 16);
    for (FileRecordRun& r : runs) {
        r.u64FirstSector = Take<u16>(p, end);
        r.u64Count = Take<u32>(p, end);
    }
    // The disk starts at the next sector boundary of the input.
    const size_t used = static_cast<size_t>(p - data);
    const size_t at = std::min(size, (used + kSectorSize - 1) / kSectorSize * kSectorSize);
    FuzzDisk device(data + at, size - at, (size - at) / kSectorSize + 256);
    CRawFileInfoContainer carved;
    NtfsPartitionTreeBuilder builder(mfts, runs, &carved, &candidate, &device, 0, nullptr);
    if (CFileSystemNode* root = builder.BuildWorker()) FreeFileTree(root);
    return 0;
}
