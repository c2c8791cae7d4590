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
#include "bench/Fat32BenchVolume.h"

namespace {

using namespace bench_fat;

// The FAT32 writer takes this folder count as its only argument, so it sets the size of the volume
// behind every figure printed here.
constexpr u32 kFolders = 100;

// The volume is built on the first call and kept in a function-local static. The Google Benchmark
// runs and the fls comparison therefore work on the same bytes, and the build cost falls outside
// the timed sections because each caller fetches the image first.
std::vector<u8>& Image() {
    static std::vector<u8> image = [] {
        Fat32Writer w(kFolders);
        w.Build();
        return std::move(w.image);
    }();
    return image;
}

// Flattens the tree and counts the nodes whose attributes lack 0x10, the FAT directory bit. A node
// without properties is skipped before its attributes are read.
u64 CountFiles(CFileNode* root) {
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(root, nodes);
    u64 files = 0;
    for (CFileNode* n : nodes)
        if (n->m_pProperties && !(n->m_pProperties->GetAttributes() & 0x10)) ++files;
    return files;
}

// The timed loop has no pause, so counting the nodes and freeing the tree are part of each
// measured iteration, along with the build.
void BM_FatQuickTree(benchmark::State& state) {
    MemoryDevice device(Image());
    u64 files = 0;
    for (auto _ : state) {
        CFileSystemNode* root = BuildFatTreeWithProgress(nullptr, &device, FS_FAT32, static_cast<int>(state.range(0)));
        files = root ? CountFiles(root) : 0;
        FreeNodeTree(root);
    }
    state.counters["files"] = static_cast<double>(files);
    // This flag multiplies the count of one iteration by the number of iterations before dividing
    // by the time: 50,000 files at 100 ms an iteration show as 500,000 files/s.
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FatQuickTree)->Arg(0)->Arg(1)->ArgNames({"includeLive"})->Unit(benchmark::kMillisecond)->UseRealTime();

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Starts the program through PATH without a shell, so arguments need no quoting, and returns true
// only for a normal exit with status 0.
bool RunQuiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which must stay unchanged until the spawn. The list
    // has to end with a null pointer.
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
    // The order matters: pid is valid only after a successful spawn, and status only after waitpid
    // has returned that pid.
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
        // The inner scope closes the stream, which flushes the image to disk before fls opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Image().data()), static_cast<std::streamsize>(Image().size()));
    }
    if (!RunQuiet({"fls", "-V"})) {
        std::printf("fls not installed: no comparison\n");
    } else {
        double theirs = 1e9;
        bool ok = true;
        // A failed run ends the loop, and its time is never printed because ok is then false.
        for (int i = 0; i < 3 && ok; ++i)
            theirs = std::min(theirs, Seconds([&] { ok = RunQuiet({"fls", "-r", "-d", "-f", "fat32", path}); }));
        if (ok) {
            // A ratio above 1 means fls took longer: 300 ms against 100 ms prints 3.00.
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
