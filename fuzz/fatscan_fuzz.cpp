// Runs the FAT searcher of the complete scan over arbitrary bytes taken as a disk, hands its
// candidates over and builds the tree of each; then builds a tree from a candidate and directory
// records read from the input itself, as a damaged scan state would give them.
#include <cstring>
#include <vector>

#include "filesystems/FileNode.h"
#include "fuzz/FuzzInput.h"
#include "scan/FatFoundPartitionTree.h"
#include "scan/FatSearchController.h"
#include "scan/carving/RawFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesDevice device(data, size);
    CRawFileInfoContainer carved;
    CFATSearchController fat;
    fat.SetDevice(&device);
    fat.SetRawFileInfoContainer(&carved);
    SearchStatistics stats;
    fat.Search(0, device.GetSectorCount(), &stats);
    std::vector<CSearchedPartitionInfo*> candidates;
    fat.GetSearchedPartitions(candidates);
    int index = 0;
    for (CSearchedPartitionInfo* c : candidates) {
        if (index < 4) {
            if (CFileSystemNode* root = fat.BuildTree(c, &device, index, nullptr)) FreeFileTree(root);
        }
        ++index;
        delete c;
    }

    const u8* p = data;
    const u8* end = data + size;
    CFATSearchedPartitionInfo hostile;
    hostile.m_dwFileSystemType = Take<u8>(p, end) % 3;
    hostile.m_bClstSize = static_cast<u8>(1u << (Take<u8>(p, end) % 8));
    hostile.m_u64StartSect = Take<u16>(p, end);
    hostile.m_u64DtAreaSect = hostile.m_u64StartSect + Take<u16>(p, end);
    hostile.m_dwTotalSect = Take<u32>(p, end);
    hostile.m_wReservedSectors = Take<u16>(p, end);
    hostile.m_dwSectorsPerFat = Take<u32>(p, end) % 300000;
    hostile.m_dwRoot = Take<u32>(p, end);
    hostile.m_dwEvidenceFlags = Take<u16>(p, end);
    std::vector<FatDirSectorRecord> records;
    for (int i = 0; i < 64 && end - p >= 16; ++i) {
        FatDirSectorRecord r;
        r.sector = Take<u16>(p, end);
        r.firstCluster = Take<u32>(p, end);
        r.parentCluster = Take<u32>(p, end);
        p += 6;
        records.push_back(r);
    }
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.sector < b.sector; });
    if (CFileSystemNode* root =
            FatBuildTask::RunCompleteBuild(nullptr, &records, &hostile, &carved, &device, 0))
        FreeFileTree(root);
    return 0;
}
