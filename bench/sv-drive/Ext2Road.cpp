// The "ext2" road: the complete scan of a whole image with the EXT2 searcher (and the carving one
// when carving is on, for the carved files of the blocks no file uses). The candidates go through
// a scan state as a state file holds them, without their descriptor tables, and come back to be
// scored, sorted and chosen; the searcher builds each chosen tree from the device, and every file
// is written by the recovery writer, one subfolder per tree. Last line: "files N bytes B scan_ms S
// tree_ms T recover_ms R".
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "app/controllers/Headless.h"
#include "bench/sv-drive/Destination.h"
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"
#include "filesystems/ScanOptions.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/Ext2SearchController.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "state/MemoryRSData.h"
#include "storage/ImageOpener.h"

namespace {

constexpr GUID kCandidateSection = {0x3C1F8A52, 0x7E04, 0x4B9D, {0x8A, 0x6B, 0x21, 0xE5, 0x0F, 0x93, 0xC4, 0x17}};

// The candidates written as a scan state holds them (each record after its u32 tag) and read
// back into new records; the old ones are freed.
bool ThroughScanState(std::vector<CSearchedPartitionInfo*>& candidates) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kCandidateSection);
    RSWrite<u64>(&writer, candidates.size());
    for (const CSearchedPartitionInfo* c : candidates) {
        RSWrite<u32>(&writer, c->GetKind());
        c->Save(&writer);
    }
    writer.EndSection();
    for (CSearchedPartitionInfo* c : candidates) delete c;
    candidates.clear();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    try {
        reader.BeginSection(kCandidateSection);
        const u64 count = RSRead<u64>(&reader);
        for (u64 i = 0; i < count; ++i) {
            std::unique_ptr<CSearchedPartitionInfo> c = CreateSearchedPartitionInfo(RSRead<u32>(&reader));
            if (!c) return false;
            c->Load(&reader);
            candidates.push_back(c.release());
        }
    } catch (const IRSException&) {
        return false;
    }
    return true;
}

}  // namespace

int Ext2Road(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string outDir = args[1];
    std::string error;
    std::unique_ptr<IStorageDevice> opened = OpenImageDevice(image, &error);
    if (!opened) {
        std::fprintf(stderr, "sv-drive: %s\n", error.c_str());
        return 1;
    }
    IStorageDevice& device = *opened;
    if (!PrepareDestination(outDir)) return 1;

    CEXT2SearchController ext2;
    CRAWSearchController raw;
    std::vector<IFileSystemSearchController*> controllers{&ext2};
    if (GetScanOptions().m_raw.m_bRecoverRawFiles) controllers.push_back(&raw);
    CRawFileInfoContainer carved;
    std::vector<CSearchedPartitionInfo*> candidates;
    std::vector<CFileSystemNode*> trees;
    struct Cleanup {
        std::vector<CSearchedPartitionInfo*>& candidates;
        std::vector<CFileSystemNode*>& trees;
        ~Cleanup() {
            for (CFileSystemNode* t : trees) FreeFileTree(t);
            for (CSearchedPartitionInfo* c : candidates) delete c;
        }
    } cleanup{candidates, trees};

    const auto scanStart = std::chrono::steady_clock::now();
    {
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = &device;
        for (IFileSystemSearchController* c : controllers) scan.AddController(c);
        SetControllersRawFileInfoContainer(controllers, &carved);
        if (!scan.Run(nullptr)) {
            std::fprintf(stderr, "sv-drive: the scan could not start\n");
            return 1;
        }
    }
    for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
    if (!ThroughScanState(candidates)) {
        std::fprintf(stderr, "sv-drive: the candidates did not come back from the scan state\n");
        return 1;
    }
    ScoreSearchedPartitions(candidates);
    SortSearchedPartitionsByScore(candidates);
    SelectSearchedPartitions(candidates, device.GetSectorCount());
    const i64 scanMs = MillisecondsSince(scanStart);

    const auto treeStart = std::chrono::steady_clock::now();
    int built = 0;
    for (CSearchedPartitionInfo* c : candidates) {
        if (!c->m_dwChosen) continue;
        if (CFileSystemNode* root = BuildSearchedPartitionTree(controllers, c, &device, built, nullptr))
            trees.push_back(root);
        ++built;
    }
    const i64 treeMs = MillisecondsSince(treeStart);

    CountingRecoverCallback counts;
    DestinationReport report(outDir);
    const auto recoverStart = std::chrono::steady_clock::now();
    for (CFileSystemNode* root : trees) {
        root->CheckNode(root, 0);
        if (root->m_Statistics.dwCheckedFiles == 0) continue;
        RecoverFolderArgs recoverArgs;
        std::string created;
        const int ran = RecoverFolder(&counts, &device, root, &recoverArgs, outDir.c_str(), &created);
        report.Add(ran, recoverArgs);
    }
    const i64 recoverMs = MillisecondsSince(recoverStart);
    const bool written = report.Finish();
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRId64 " tree_ms %" PRId64 " recover_ms %" PRId64 "\n",
                static_cast<u64>(counts.Files()), static_cast<u64>(counts.Bytes()), scanMs, treeMs, recoverMs);
    return written ? 0 : 1;
}
