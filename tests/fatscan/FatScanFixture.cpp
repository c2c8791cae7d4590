/*
 * Puts photos on FAT images with mtools, scans such an image completely and reads files back out
 * of the resulting trees. The CompleteScan constructor does all the scanning, scoring and
 * choosing, so Chosen and BuildTree work on a finished list. CompleteScan owns the candidates, and
 * Chosen only lends pointers to them. Nodes of a built tree go to NodeBytes for their content,
 * while TreeIsSound checks the links between them.
 */
#include "tests/fatscan/FatScanFixture.h"

#include <deque>
#include <set>

#include "filesystems/FileProperties.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "scan/IntelligentSearchController.h"

bool WritePhotos(const FatTempDir& dir, const std::string& image, const std::vector<std::string>& folders,
                 const PhotoSet& photos) {
    // mmd makes one level at a time, so a parent must come before its subfolders in the list.
    for (const std::string& folder : folders)
        if (!RunTool({"mmd", "-i", image, "::/" + folder})) return false;
    int n = 0;
    // The map hands out the photos sorted by path, and they are copied in that order.
    for (const auto& [path, bytes] : photos) {
        const std::string source = dir.File("photo" + std::to_string(n++));
        WriteWholeFile(source, bytes);
        if (!RunTool({"mcopy", "-i", image, source, "::/" + path})) return false;
    }
    return true;
}

BootGeometry ReadBootGeometry(const std::vector<u8>& image, u64 bootSector) {
    const u8* b = image.data() + bootSector * 512;
    BootGeometry g;
    g.sectorsPerCluster = b[13];
    g.reserved = LoadLE16(b + 14);
    const u32 rootEntries = LoadLE16(b + 17);
    // FAT32 leaves the 16-bit field at zero and keeps the size in the 32-bit one.
    g.sectorsPerFat = LoadLE16(b + 22) ? LoadLE16(b + 22) : LoadLE32(b + 36);
    // A FAT16 example: 4 reserved sectors, two FATs of 64 and 512 root entries of 32 bytes give 4
    // + 128 + 32 = 164.
    g.dataStart = g.reserved + static_cast<u64>(b[16]) * g.sectorsPerFat + rootEntries * 32 / 512;
    return g;
}

CompleteScan::CompleteScan(IStorageDevice* dev) : device(dev) {
    controllers = {&fat, &raw};
    // Local to the constructor; the searchers are members because BuildTree needs them later.
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = device;
    for (IFileSystemSearchController* c : controllers) scan.AddController(c);
    SetControllersRawFileInfoContainer(controllers, &carved);
    scan.Run(nullptr);
    for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
    ScoreSearchedPartitions(candidates);
    SortSearchedPartitionsByScore(candidates);
    SelectSearchedPartitions(candidates, device->GetSectorCount());
}

CompleteScan::~CompleteScan() {
    for (CSearchedPartitionInfo* c : candidates) delete c;
}

std::vector<CFATSearchedPartitionInfo*> CompleteScan::Chosen() const {
    std::vector<CFATSearchedPartitionInfo*> out;
    for (CSearchedPartitionInfo* c : candidates)
        if (c->m_dwChosen && c->GetKind() == SPI_KIND_FAT) out.push_back(static_cast<CFATSearchedPartitionInfo*>(c));
    return out;
}

CFileSystemNode* CompleteScan::BuildTree(CSearchedPartitionInfo* candidate, int index) {
    return BuildSearchedPartitionTree(controllers, candidate, device, index, nullptr);
}

std::vector<u8> NodeBytes(CFileNode* node, IStorageDevice* device) {
    u64 dataStart = 0;
    u32 spc = 0;
    node->GetVolumeGeometry(&dataStart, &spc);
    std::vector<u8> bytes;
    std::unique_ptr<IDataRunList> runs = node->m_pProperties->CreateDataRunList();
    if (!runs) return bytes;
    for (size_t i = 0; i < runs->GetRunCount(); ++i) {
        const DataRun& r = runs->GetRun(i);
        // A run without a place on the device gives an empty result, not partial content.
        if (r.s64Start < 0) return {};
        std::vector<u8> part(static_cast<size_t>(r.s64Length) * spc * 512);
        // With data at sector 164 and 4 sectors per cluster, a run of 2 from 3 reads sectors 176
        // to 183.
        if (!device->ReadSectors(part.data(), dataStart + r.s64Start * spc, r.s64Length * spc)) return {};
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // Cuts the slack of the last cluster: 777 bytes in a 2048-byte cluster come back as 777.
    if (bytes.size() > node->m_pProperties->GetSize()) bytes.resize(node->m_pProperties->GetSize());
    return bytes;
}

bool TreeIsSound(CFileNode* root, size_t* nodeCount) {
    std::set<CFileNode*> seen{root};
    std::deque<CFileNode*> todo{root};
    while (!todo.empty()) {
        CFileNode* n = todo.front();
        todo.pop_front();
        for (CFileNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) {
            // Stopping at the first repeated node also ends the walk on a cycle.
            if (c->m_pParent != n || !seen.insert(c).second) return false;
            todo.push_back(c);
        }
    }
    if (nodeCount) *nodeCount = seen.size();
    return true;
}
