// The EXT2 searcher of the complete scan over arbitrary bytes taken as a disk: every superblock
// and descriptor table it finds, the merge and scoring of the candidates, and the tree of each;
// then the tree of a candidate restored from a scan state whose fields come from the input.
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "fuzz/FuzzInput.h"
#include "scan/Ext2SearchController.h"
#include "scan/carving/RawFileInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/ext2scanfuzz.XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("XDG_STATE_HOME", folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesDevice device(data, size);
    CRawFileInfoContainer carved;
    CEXT2SearchController ext2;
    ext2.SetDevice(&device);
    ext2.SetRawFileInfoContainer(&carved);
    ext2.BeginSearch();
    // In two steps, so that the window carried from one step to the next is exercised.
    const u64 sectors = device.GetSectorCount();
    ext2.Search(0, sectors / 2, nullptr);
    ext2.Search(sectors / 2, sectors - sectors / 2, nullptr);
    ext2.EndSearch();
    std::vector<CSearchedPartitionInfo*> candidates;
    ext2.GetSearchedPartitions(candidates);
    int index = 0;
    for (CSearchedPartitionInfo* c : candidates) {
        if (index < 4) {
            if (CFileSystemNode* root = ext2.BuildTree(c, &device, index, nullptr)) FreeFileTree(root);
        }
        ++index;
        delete c;
    }

    // A restored candidate: start, superblock sector and descriptor sector from the input.
    const u8* p = data;
    const u8* end = data + size;
    CExt2SearchedPartitionInfo restored;
    restored.m_u64StartSect = Take<u64>(p, end) % (sectors + 4);
    restored.m_u64DtAreaSect = Take<u64>(p, end) % (sectors + 4);
    restored.m_u64DescriptorSector = Take<u64>(p, end) % (sectors + 4);
    if (CFileSystemNode* root = ext2.BuildTree(&restored, &device, 0, nullptr)) FreeFileTree(root);
    return 0;
}
