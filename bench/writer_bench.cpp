// Throughput of the recovery writer against cp.
//
// About 1 GiB of files of 1 to 8 MiB each is laid out in an image file (each file in whole 4 KiB
// clusters, every third one in two fragments), and the same files are also written as plain files.
// Each iteration copies the plain files with `cp -r` and recovers the image's files into a
// folder through RecoverFolder, so both meet the same machine load; both read from a warm page
// cache and write to the same file system. The writer's throughput is printed as a ratio to cp's
// (the target is 0.8 or more). cp copies inside the kernel (copy_file_range), while the writer
// reads through the device interface into its own buffer and writes from there.
//
// SV_BENCH_DIR chooses where the 4 GiB of scratch files go (default: the system temporary folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "storage/ImageFileDevice.h"

namespace {

constexpr u64 kTotalBytes = 1ull << 30;
constexpr u32 kSectorsPerCluster = 8;
constexpr u64 kClusterBytes = kSectorsPerCluster * 512;

struct Layout {
    std::string work;
    std::string image;
    std::string plain;  // folder of the same files as plain files
    CFileSystemNode* root = nullptr;
    CFileNode* folder = nullptr;
    u64 bytes = 0;
};

Layout* g_layout = nullptr;
double g_writerSeconds = 0;
double g_cpSeconds = 0;

void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

void WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) Fail("write");
        p += w;
        n -= static_cast<size_t>(w);
    }
}

Layout* MakeLayout() {
    auto* l = new Layout;
    const char* base = std::getenv("SV_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sv_writer_bench_XXXXXX";
    if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
    l->work = tmpl;
    l->image = l->work + "/image.bin";
    l->plain = l->work + "/plain";
    if (mkdir(l->plain.c_str(), 0755) != 0) Fail("mkdir");

    l->root = CreateFileSystemNode();
    l->root->SetVolumeGeometry(0, kSectorsPerCluster);
    l->root->SetFileSystemType(FS_NTFS);
    auto* rootProps = CreateMyFileProperties();
    rootProps->SetName("Root");
    rootProps->m_wAttributes = FILE_ATTR_DIRECTORY;
    rootProps->m_bCheckState = CHECK_ALL;
    l->root->m_pProperties = rootProps;
    l->folder = CreateFileNode();
    auto* folderProps = CreateNTFSFileProperties();
    folderProps->SetName("files", 5);
    folderProps->m_wAttributes = FILE_ATTR_DIRECTORY;
    folderProps->m_bCheckState = CHECK_ALL;
    l->folder->m_pProperties = folderProps;
    AttachChildNode(l->root, l->folder);

    int image = ::open(l->image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (image < 0) Fail("open image");
    std::mt19937_64 rng(42);
    std::vector<u64> block((8u << 20) / 8);
    u64 cluster = 16;  // leave a little room before the first file
    if (ftruncate(image, static_cast<off_t>(cluster * kClusterBytes)) != 0) Fail("ftruncate");
    if (lseek(image, 0, SEEK_END) < 0) Fail("lseek");
    int index = 0;
    while (l->bytes < kTotalBytes) {
        u64 size = (1u << 20) + rng() % (7u << 20);
        size = std::min(size, kTotalBytes - l->bytes);
        if (size < (1u << 20)) size = 1u << 20;
        for (u64& v : block) v = rng();
        u64 clusters = (size + kClusterBytes - 1) / kClusterBytes;
        std::vector<u8> padded(clusters * kClusterBytes, 0);
        std::memcpy(padded.data(), block.data(), size);

        char name[32];
        std::snprintf(name, sizeof name, "photo%04d.jpg", index++);
        int plain = ::open((l->plain + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (plain < 0) Fail("open plain");
        WriteAll(plain, padded.data(), size);
        ::close(plain);

        CNoneResidentNTFSDataRunList runs;
        if (index % 3 == 0 && clusters > 2) {
            // Two fragments, the second written first in the image.
            u64 firstPart = clusters / 2;
            u64 secondPart = clusters - firstPart;
            WriteAll(image, padded.data() + firstPart * kClusterBytes, secondPart * kClusterBytes);
            WriteAll(image, padded.data(), firstPart * kClusterBytes);
            runs.AppendRun({static_cast<i64>(cluster + secondPart), static_cast<i64>(firstPart)});
            runs.AppendRun({static_cast<i64>(cluster), static_cast<i64>(secondPart)});
        } else {
            WriteAll(image, padded.data(), padded.size());
            runs.AppendRun({static_cast<i64>(cluster), static_cast<i64>(clusters)});
        }
        cluster += clusters;

        CFileNode* node = CreateFileNode();
        auto* props = CreateNTFSFileProperties();
        props->SetName(name, std::strlen(name));
        props->m_u64Size = size;
        props->m_bCheckState = CHECK_ALL;
        props->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
        node->m_pProperties = props;
        AttachChildNode(l->folder, node);
        l->bytes += size;
    }
    ::close(image);
    return l;
}

void RemoveTree(const std::string& path) {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) Fail("rm");
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each iteration copies the files with cp and recovers them with the writer, so both see the
// same machine load. Whichever runs second competes with the write-back of the first one's dirty
// pages, so the order alternates and each phase starts after a sync; the iteration time is the
// writer's, cp's time is a counter beside it.
void BM_RecoverFolderAgainstCp(benchmark::State& state) {
    Layout& l = *g_layout;
    CImageFileDevice device(l.image.c_str());
    const std::string copied = l.work + "/copied";
    const std::string recovered = l.work + "/recovered";
    double cpTotal = 0;
    double writerTotal = 0;
    int iteration = 0;
    for (auto _ : state) {
        RemoveTree(copied);
        RemoveTree(recovered);
        auto runCp = [&] {
            ::sync();
            std::string command = "cp -r '" + l.plain + "' '" + copied + "'";
            auto t0 = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
            cpTotal += Seconds(t0);
        };
        auto runWriter = [&] {
            ::sync();
            auto t1 = std::chrono::steady_clock::now();
            RecoverFolderArgs args;
            if (RecoverFolder(nullptr, &device, l.folder, &args, recovered.c_str(), nullptr) != 1 ||
                args.nResult != RECOVER_OK || args.dwFailedFiles != 0)
                state.SkipWithError("recovery failed");
            double writer = Seconds(t1);
            writerTotal += writer;
            state.SetIterationTime(writer);
        };
        if (iteration++ % 2 == 0) {
            runCp();
            runWriter();
        } else {
            runWriter();
            runCp();
        }
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * l.bytes));
    state.counters["cp_MiB_per_s"] = static_cast<double>(state.iterations() * l.bytes) / (1 << 20) / cpTotal;
    state.counters["ratio_to_cp"] = cpTotal / writerTotal;
    g_cpSeconds = cpTotal;
    g_writerSeconds = writerTotal;
}

}  // namespace

BENCHMARK(BM_RecoverFolderAgainstCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_layout = MakeLayout();
    std::printf("%llu bytes in %s\n", static_cast<unsigned long long>(g_layout->bytes), g_layout->work.c_str());
    benchmark::RunSpecifiedBenchmarks();
    if (g_writerSeconds > 0 && g_cpSeconds > 0)
        std::printf("writer throughput / cp throughput: %.2f (target >= 0.80)\n", g_cpSeconds / g_writerSeconds);
    FreeFileTree(g_layout->root);
    RemoveTree(g_layout->work);
    benchmark::Shutdown();
    return 0;
}
