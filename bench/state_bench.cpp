// Saving and loading scan states of the size of a large card: a found-file tree of 1,000,000
// files in 10,000 folders (as in tree_bench) and 1,000,000 carved-file records. Each is timed
// through the state file (a file in a private temporary folder) and reported in payload MB/s: the
// bytes the section's stream carried, before compression. Beside each, in the same run, the
// reference: zlib at level 5 on the same payload in 4,096-byte pieces written to a file, and
// inflated back from it. The ratio is ours over the reference (the aim is 0.8 or more both ways).
// A load builds every node or record as well; the "stream only" lines read the same payload back
// through the state file without building anything, which is the container's own share.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/MillionFileTree.h"
#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "scan/StateSections.h"
#include "scan/carving/RawFileInfo.h"
#include "state/MemoryRSData.h"
#include "state/RSDataFile.h"

namespace {

constexpr u64 kCarvedRecords = 1000000;
constexpr u32 kPiece = 4096;

CFileSystemNode* BuildTree() {
    CFileSystemNode* root = BuildMillionFileTree<CNTFSFileProperties>();
    root->RecomputeStatistics();
    return root;
}

CRawFileInfoContainer* BuildCarvedRecords() {
    auto* container = new CRawFileInfoContainer();
    u64 sector = 4096;
    for (u64 i = 0; i < kCarvedRecords; ++i) {
        auto* r = new CRawFileInfo();
        r->m_u64StartSector = sector;
        r->m_u64Length = 200000 + (i % 977) * 512;
        r->m_dwTypeId = static_cast<u32>(i % 7);
        r->m_dwAnalyserTypeId = static_cast<u32>(i % 7);
        sector += r->m_u64Length / 512 + 1 + i % 5;
        container->Add(r);
    }
    return container;
}

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The payload a section's stream carried, as the in-memory stream keeps it.
std::vector<u8> PayloadOf(const GUID& section, const std::function<void(IRSData*)>& write) {
    CMemoryRSData memory(RS_MODE_WRITE);
    write(&memory);
    CMemoryRSData reader = CMemoryRSData::ReaderOf(memory);
    reader.BeginSection(section);
    std::vector<u8> bytes(reader.Remaining());
    if (!bytes.empty()) reader.Read(bytes.data(), static_cast<u32>(bytes.size()));
    return bytes;
}

// zlib at level 5 on 4,096-byte pieces, each written behind its length to a file; then read back
// and inflated piece by piece.
double ReferenceWrite(const std::vector<u8>& payload, const std::string& path) {
    return Seconds([&] {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return;
        std::vector<u8> out(compressBound(kPiece));
        for (size_t pos = 0; pos < payload.size(); pos += kPiece) {
            const uLong n = static_cast<uLong>(std::min<size_t>(kPiece, payload.size() - pos));
            uLongf c = static_cast<uLongf>(out.size());
            compress2(out.data(), &c, payload.data() + pos, n, 5);
            const u16 header = static_cast<u16>(c);
            std::fwrite(&header, 2, 1, f);
            std::fwrite(out.data(), 1, c, f);
        }
        std::fclose(f);
    });
}

double ReferenceRead(size_t payloadSize, const std::string& path) {
    return Seconds([&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return;
        std::vector<u8> in(compressBound(kPiece));
        std::vector<u8> data(kPiece);
        for (size_t pos = 0; pos < payloadSize; pos += kPiece) {
            u16 header = 0;
            if (std::fread(&header, 2, 1, f) != 1 || std::fread(in.data(), 1, header, f) != header) break;
            uLongf n = kPiece;
            uncompress(data.data(), &n, in.data(), header);
            benchmark::DoNotOptimize(data.data());
        }
        std::fclose(f);
    });
}

// The section's payload read back through the state file alone, in the pieces a loader asks for,
// without building anything from it.
double StreamOnly(const std::string& path, const GUID& section, size_t payloadSize, u32 piece) {
    return Seconds([&] {
        CRSDataEx reader(RS_MODE_READ);
        reader.Open(path.c_str(), false);
        reader.BeginSection(section);
        std::vector<u8> bytes(piece);
        for (size_t pos = 0; pos + piece <= payloadSize; pos += piece) reader.Read(bytes.data(), piece);
        benchmark::DoNotOptimize(bytes.data());
    });
}

void Report(const char* what, size_t payload, double ours, double reference) {
    const double mb = static_cast<double>(payload) / 1e6;
    std::printf("%-22s payload %8.1f MB  state %7.1f MB/s  zlib-5 pieces %7.1f MB/s  ratio %.2f\n", what, mb, mb / ours,
                mb / reference, reference / ours);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/sv_state_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    const std::string state = folder + "/state.rdf";
    const std::string reference = folder + "/reference.bin";

    // The tree.
    std::unique_ptr<CFileSystemNode, FileTreeDeleter> tree(BuildTree());
    const std::vector<u8> treePayload =
        PayloadOf(kSectionFileTree, [&](IRSData* w) { SaveFileTree(w, tree.get(), nullptr); });
    const double treeSave = Seconds([&] {
        CRSDataEx writer(RS_MODE_WRITE);
        writer.Open(state.c_str(), true);
        writer.SetVersion(2);
        SaveFileTree(&writer, tree.get(), nullptr);
        writer.Close();
    });
    const double treeSaveRef = ReferenceWrite(treePayload, reference);
    CFileSystemNode* loaded = nullptr;
    const double treeLoad = Seconds([&] {
        CRSDataEx reader(RS_MODE_READ);
        reader.Open(state.c_str(), false);
        loaded = LoadFileTree(&reader, nullptr);
    });
    const double treeLoadRef = ReferenceRead(treePayload.size(), reference);
    const double treeStream = StreamOnly(state, kSectionFileTree, treePayload.size(), 16);
    NodeStatistics a, b;
    tree->GetStatistics(&a);
    if (loaded != nullptr) loaded->GetStatistics(&b);
    FreeFileTree(loaded);
    tree.reset();

    // The carved records.
    std::unique_ptr<CRawFileInfoContainer> carved(BuildCarvedRecords());
    const std::vector<u8> carvedPayload = PayloadOf(kSectionRawFileInfos, [&](IRSData* w) {
        w->BeginSection(kSectionRawFileInfos);
        SaveRawFileInfos(carved.get(), w);
        w->EndSection();
    });
    const double carvedSave = Seconds([&] {
        CRSDataEx writer(RS_MODE_WRITE);
        writer.Open(state.c_str(), true);
        writer.SetVersion(1);
        writer.BeginSection(kSectionRawFileInfos);
        SaveRawFileInfos(carved.get(), &writer);
        writer.EndSection();
        writer.Close();
    });
    const double carvedSaveRef = ReferenceWrite(carvedPayload, reference);
    std::unique_ptr<CRawFileInfoContainer> carvedLoaded;
    const double carvedLoad = Seconds([&] {
        CRSDataEx reader(RS_MODE_READ);
        reader.Open(state.c_str(), false);
        carvedLoaded.reset(LoadRawFileInfos(&reader));
    });
    const double carvedLoadRef = ReferenceRead(carvedPayload.size(), reference);
    const double carvedStream = StreamOnly(state, kSectionRawFileInfos, carvedPayload.size(), 22);

    std::printf("1,000,000-file tree: %s; 1,000,000 carved records: %s\n",
                a == b ? "loaded equal" : "LOADED DIFFERENT",
                carvedLoaded && carvedLoaded->GetCount() == kCarvedRecords ? "loaded equal" : "LOADED DIFFERENT");
    Report("tree save", treePayload.size(), treeSave, treeSaveRef);
    Report("tree load", treePayload.size(), treeLoad, treeLoadRef);
    Report("tree stream only", treePayload.size(), treeStream, treeLoadRef);
    Report("carved records save", carvedPayload.size(), carvedSave, carvedSaveRef);
    Report("carved records load", carvedPayload.size(), carvedLoad, carvedLoadRef);
    Report("carved stream only", carvedPayload.size(), carvedStream, carvedLoadRef);
    unlink(state.c_str());
    unlink(reference.c_str());
    rmdir(folder.c_str());
    return 0;
}
