// Times the FAT quick tree build on a FAT32 volume of 100,000 photos in 100 folders, half of them
// deleted, and compares it with The Sleuth Kit's fls when that is installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "storage/MemoryDevice.h"

namespace {

constexpr u32 kFolders = 100;
constexpr u32 kFilesPerFolder = 1000;
constexpr u32 kReserved = 32;
constexpr u32 kClusters = 130000;  // 512-byte clusters
constexpr u32 kSectorsPerFat = (kClusters + 2) * 4 / 512 + 1;
constexpr u32 kDataStart = kReserved + 2 * kSectorsPerFat;
constexpr u32 kTotalSectors = kDataStart + kClusters;

// Writes a FAT32 volume directly: boot sector and backup, two FATs, the root, the folders and
// one cluster of data per file.
class Fat32Writer {
public:
    std::vector<u8> image = std::vector<u8>(static_cast<size_t>(kTotalSectors) * 512, 0);

    void Build() {
        WriteBootSector();
        SetFat(0, 0x0FFFFFF8);
        SetFat(1, 0x0FFFFFFF);
        std::vector<std::vector<u8>> rootEntries;
        rootEntries.push_back(ShortEntry("BENCH      ", 0x08, 0, 0));
        for (u32 f = 0; f < kFolders; ++f) {
            char name[32], shortName[12];
            std::snprintf(name, sizeof name, "Folder %03u", f);
            std::snprintf(shortName, sizeof shortName, "FOLDR%03u   ", f);
            const u32 cluster = WriteFolder(f);
            AddNamed(rootEntries, name, shortName, 0x10, cluster, 0, false);
        }
        WriteDirectory(2, rootEntries);
    }

    u32 deletedFiles = 0;

private:
    u32 m_next = 3;  // cluster 2 is the root

    void WriteBootSector() {
        u8* b = &image[0];
        b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
        std::memcpy(b + 3, "SVBENCH ", 8);
        StoreLE16(b + 11, 512);
        b[13] = 1;
        StoreLE16(b + 14, kReserved);
        b[16] = 2;
        b[21] = 0xF8;
        StoreLE16(b + 24, 63);
        StoreLE16(b + 26, 255);
        StoreLE32(b + 32, kTotalSectors);
        StoreLE32(b + 36, kSectorsPerFat);
        StoreLE32(b + 44, 2);
        StoreLE16(b + 48, 1);
        StoreLE16(b + 50, 6);
        b[64] = 0x80;
        b[66] = 0x29;
        StoreLE32(b + 67, 0x12345678);
        std::memcpy(b + 71, "BENCH      ", 11);
        std::memcpy(b + 82, "FAT32   ", 8);
        b[510] = 0x55, b[511] = 0xAA;
        u8* info = &image[512];  // FSInfo
        StoreLE32(info, 0x41615252);
        StoreLE32(info + 484, 0x61417272);
        StoreLE32(info + 488, 0xFFFFFFFF);
        StoreLE32(info + 492, 0xFFFFFFFF);
        info[510] = 0x55, info[511] = 0xAA;
        std::memcpy(&image[6 * 512], b, 512);
        std::memcpy(&image[7 * 512], info, 512);
    }

    void SetFat(u32 cluster, u32 value) {
        for (u32 copy = 0; copy < 2; ++copy)
            StoreLE32(&image[(static_cast<size_t>(kReserved) + copy * kSectorsPerFat) * 512 + cluster * 4], value);
    }

    u8* Cluster(u32 c) { return &image[(static_cast<size_t>(kDataStart) + c - 2) * 512]; }

    static std::vector<u8> ShortEntry(const char* name11, u8 attr, u32 cluster, u32 size) {
        std::vector<u8> e(32, 0);
        std::memcpy(e.data(), name11, 11);
        e[11] = attr;
        const u16 time = (12 << 11) | (30 << 5), date = ((2024 - 1980) << 9) | (7 << 5) | 14;
        StoreLE16(&e[14], time), StoreLE16(&e[16], date), StoreLE16(&e[18], date);
        StoreLE16(&e[20], static_cast<u16>(cluster >> 16));
        StoreLE16(&e[22], time), StoreLE16(&e[24], date);
        StoreLE16(&e[26], static_cast<u16>(cluster));
        StoreLE32(&e[28], size);
        return e;
    }

    // Long-name pieces (last piece first, with the short name's checksum) and the short entry.
    static void AddNamed(std::vector<std::vector<u8>>& out, const std::string& name, const char* name11, u8 attr,
                         u32 cluster, u32 size, bool deleted) {
        u8 sum = 0;
        for (int i = 0; i < 11; ++i) sum = static_cast<u8>(((sum & 1) << 7) + (sum >> 1) + static_cast<u8>(name11[i]));
        const size_t pieces = (name.size() + 12) / 13;
        static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t p = pieces; p-- > 0;) {
            std::vector<u8> e(32, 0);
            e[0] = static_cast<u8>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
            e[11] = 0x0F;
            e[13] = sum;
            for (size_t i = 0; i < 13; ++i) {
                const size_t at = p * 13 + i;
                const u16 unit = at < name.size() ? static_cast<u8>(name[at]) : at == name.size() ? 0 : 0xFFFF;
                StoreLE16(&e[offs[i]], unit);
            }
            if (deleted) e[0] = 0xE5;
            out.push_back(e);
        }
        out.push_back(ShortEntry(name11, attr, cluster, size));
        if (deleted) out.back()[0] = 0xE5;
    }

    u32 WriteFolder(u32 folder) {
        std::vector<std::vector<u8>> entries;
        const u32 dirEntries = 2 + kFilesPerFolder * 3;
        const u32 dirClusters = (dirEntries * 32 + 511) / 512;
        const u32 first = m_next;
        m_next += dirClusters;
        entries.push_back(ShortEntry(".          ", 0x10, first, 0));
        entries.push_back(ShortEntry("..         ", 0x10, 0, 0));
        for (u32 i = 0; i < kFilesPerFolder; ++i) {
            const u32 n = folder * kFilesPerFolder + i;
            const bool deleted = (i & 1) != 0;
            char name[40], shortName[12];
            std::snprintf(name, sizeof name, "Holiday photo %06u.jpg", n);
            std::snprintf(shortName, sizeof shortName, "P%07uJPG", n);
            const u32 cluster = m_next++;
            std::memset(Cluster(cluster), static_cast<int>(n & 0xFF), 500);
            if (!deleted) SetFat(cluster, 0x0FFFFFFF);
            deletedFiles += deleted;
            AddNamed(entries, name, shortName, 0x20, cluster, 500, deleted);
        }
        WriteDirectory(first, entries, dirClusters);
        return first;
    }

    void WriteDirectory(u32 first, const std::vector<std::vector<u8>>& entries, u32 clusters = 0) {
        if (clusters == 0) {  // the root: its clusters come from the allocator, after cluster 2
            clusters = static_cast<u32>((entries.size() * 32 + 511) / 512);
        }
        std::vector<u32> chain = {first};
        for (u32 i = 1; i < clusters; ++i) chain.push_back(first == 2 ? m_next++ : first + i);
        for (size_t i = 0; i < chain.size(); ++i) SetFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : 0x0FFFFFFF);
        for (size_t i = 0; i < entries.size(); ++i)
            std::memcpy(Cluster(chain[i * 32 / 512]) + (i * 32) % 512, entries[i].data(), 32);
    }
};

std::vector<u8>& Image() {
    static std::vector<u8> image = [] {
        Fat32Writer w;
        w.Build();
        return std::move(w.image);
    }();
    return image;
}

u64 CountFiles(CFileNode* root) {
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(root, nodes);
    u64 files = 0;
    for (CFileNode* n : nodes)
        if (n->m_pProperties && !(n->m_pProperties->GetAttributes() & 0x10)) ++files;
    return files;
}

void BM_FatQuickTree(benchmark::State& state) {
    MemoryDevice device(Image());
    u64 files = 0;
    for (auto _ : state) {
        CFileSystemNode* root = BuildFatTreeWithProgress(nullptr, &device, FS_FAT32, static_cast<int>(state.range(0)));
        files = root ? CountFiles(root) : 0;
        FreeNodeTree(root);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FatQuickTree)->Arg(0)->Arg(1)->ArgNames({"includeLive"})->Unit(benchmark::kMillisecond)->UseRealTime();

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool RunQuiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The quick build against fls -r -d on the same image (best of three each).
void CompareWithFls() {
    MemoryDevice device(Image());
    double ours = 1e9;
    u64 files = 0;
    for (int i = 0; i < 3; ++i) {
        ours = std::min(ours, Seconds([&] {
            CFileSystemNode* root = BuildFatTreeWithProgress(nullptr, &device, FS_FAT32, 0);
            files = root ? CountFiles(root) : 0;
            FreeNodeTree(root);
        }));
    }
    std::printf("quick tree (deleted files): %.1f ms, %llu files, %.0f files/s\n", ours * 1000,
                static_cast<unsigned long long>(files), files / ours);
    const std::string path = (std::filesystem::temp_directory_path() / "sv_fat_bench.img").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Image().data()), static_cast<std::streamsize>(Image().size()));
    }
    if (!RunQuiet({"fls", "-V"})) {
        std::printf("fls not installed: no comparison\n");
    } else {
        double theirs = 1e9;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i)
            theirs = std::min(theirs, Seconds([&] { ok = RunQuiet({"fls", "-r", "-d", "-f", "fat32", path}); }));
        if (ok) {
            std::printf("fls -r -d: %.1f ms; fls / quick tree = %.2f\n", theirs * 1000, theirs / ours);
        } else {
            std::printf("fls failed on the image\n");
        }
    }
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CompareWithFls();
    return 0;
}
