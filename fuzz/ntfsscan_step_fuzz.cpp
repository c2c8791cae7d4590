// Runs the NTFS searcher of the complete scan over arbitrary bytes taken as a disk, in steps whose
// length the input chooses (so that records, index buffers and log pages cross them), ends the
// search, hands the candidates over and builds the tree of each; the two saved lists go through a
// save and a restore on the way.
#include <memory>
#include <vector>

#include "filesystems/FileNode.h"
#include "fuzz/FuzzDisk.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "state/MemoryRSData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const u32 step = 1 + data[0] % 64;
    FuzzDisk device(data + 1, size - 1, (size - 1) / kSectorSize + 64);
    CRawFileInfoContainer carved;
    CNTFSSearchController ntfs;
    ntfs.SetDevice(&device);
    ntfs.SetSectorsPerStep(step);
    ntfs.SetRawFileInfoContainer(&carved);
    ntfs.BeginSearch();
    SearchStatistics stats;
    const u64 sectors = device.GetSectorCount();
    for (u64 first = 0; first < sectors; first += step) ntfs.Search(first, std::min<u64>(step, sectors - first), &stats);
    ntfs.EndSearch();

    const GUID section{1, 2, 3, {4}};
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(section);
    ntfs.SaveState(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(section);
    CNTFSSearchController restored;
    restored.LoadState(&reader);
    restored.SetRawFileInfoContainer(&carved);

    std::vector<CSearchedPartitionInfo*> candidates;
    ntfs.GetSearchedPartitions(candidates);
    int index = 0;
    for (CSearchedPartitionInfo* c : candidates) {
        if (index < 4) {
            if (CFileSystemNode* root = restored.BuildTree(c, &device, index, nullptr)) FreeFileTree(root);
        }
        ++index;
        delete c;
    }
    return 0;
}
