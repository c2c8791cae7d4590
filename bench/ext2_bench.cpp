// Times the EXT2 tree build on a volume of 100,000 files in 1,000 folders, half of them deleted
// with debugfs kill_file, against The Sleuth Kit's fls -r on the same image in the same run
// (target: fls / tree >= 1.0), and the EXT2-only complete scan of a 2 GiB image in the page
// cache against a plain pread loop (target: plain / scan >= 0.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/PlainRead.h"
#include "filesystems/FileNode.h"
#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2TreeBuilder.h"
#include "platform/BlockDevice.h"
#include "scan/Ext2SearchController.h"
#include "scan/IntelligentSearchController.h"
#include "storage/ImageFileDevice.h"

namespace {

constexpr u32 kFolders = 1000;
constexpr u32 kFilesPerFolder = 100;

// Wall time of one call, so time spent waiting for a child process counts too.
double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a program with its output discarded and waits for it. True only if it started and exited
// normally with status 0; a failed start or a death by signal gives false.
bool RunQuiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The file system tools often sit in folders that are not in a user's PATH. The last match
    // wins, so /sbin is preferred; with no match the bare name is left for posix_spawnp to look up
    // in PATH.
    std::vector<std::string> paths = {"/usr/sbin/" + argv[0], "/sbin/" + argv[0]};
    const char* program = argv[0].c_str();
    for (const std::string& p : paths)
        if (access(p.c_str(), X_OK) == 0) program = p.c_str();
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is only waited for when the spawn succeeded, and status is only
    // examined after the wait returned this child.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private scratch folder, removed at exit.
const std::string& Scratch() {
    // Made on the first call and kept for the whole run; an empty string means the folder could
    // not be created.
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "svext2bench.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a
        // zero byte.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        const char* made = mkdtemp(buf.data());
        std::string folder = made ? made : "";
        if (!folder.empty()) setenv("XDG_STATE_HOME", folder.c_str(), 1);  // the error log, if any
        return folder;
    }();
    return path;
}

void RemoveScratch() {
    // With an error code the removal reports failure without throwing, so a leftover file cannot
    // end the program with an exception.
    std::error_code ec;
    if (!Scratch().empty()) std::filesystem::remove_all(Scratch(), ec);
}

// 100,000 small files in 1,000 folders, made by mke2fs -d; every second file killed.
const std::string& TreeImage() {
    // Built once and shared by the benchmark and the fls comparison. A failure is remembered as an
    // empty path and not tried again, so callers test for empty first.
    static const std::string image = [] {
        const std::string src = Scratch() + "/src";
        std::string killList;
        for (u32 f = 0; f < kFolders; ++f) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "Folder %04u", f);
            std::filesystem::create_directories(src + "/" + folder);
            for (u32 i = 0; i < kFilesPerFolder; ++i) {
                char name[64];
                // The leading slash lets one string serve twice: appended to src it is the source
                // file, and alone it is the path inside the image. Folder 12 with i = 34 gives
                // photo 001234.
                std::snprintf(name, sizeof name, "/%s/photo %06u.jpg", folder, f * kFilesPerFolder + i);
                std::ofstream(src + name, std::ios::binary) << "photo " << f * kFilesPerFolder + i << "\n";
                // kill_file frees the inode and its blocks but leaves the directory entry, so the
                // name can still be found. The quotes are needed because the names contain spaces.
                if (i & 1) killList += std::string("kill_file \"") + name + "\"\n";
            }
        }
        const std::string img = Scratch() + "/tree.img";
        // The 120,000 inodes leave room for the 100,000 files, the 1,000 folders and the inodes
        // the file system reserves.
        if (!RunQuiet({"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", "-N", "120000", "-b", "4096", "-d", src, img,
                       "600M"}))
            return std::string();
        // The temporary stream is closed at the end of this statement, so debugfs reads a complete
        // command list.
        std::ofstream(Scratch() + "/kill.cmd") << killList;
        if (!RunQuiet({"debugfs", "-w", "-f", Scratch() + "/kill.cmd", img})) return std::string();
        std::error_code ec;
        // The source files are no longer needed once the image holds them; on an earlier failure
        // they stay until RemoveScratch.
        std::filesystem::remove_all(src, ec);
        return img;
    }();
    return image;
}

// Counts nodes that have properties and lack the directory bit 0x10, deleted files included if the
// builder put them in the tree.
u64 CountFiles(CFileNode* root) {
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(root, nodes);
    u64 files = 0;
    for (CFileNode* n : nodes)
        if (n->m_pProperties && !(n->m_pProperties->GetAttributes() & 0x10)) ++files;
    return files;
}

// One complete pass: build the tree, count its files and free it. Counting and freeing are
// therefore part of the measured time. A build that returns no root counts as 0 files.
u64 BuildOnce(CImageFileDevice& device) {
    CExt2FileSystem fs(&device, 2);
    Ext2TreeBuilder builder;
    CFileSystemNode* root = builder.Run(&fs, nullptr, {}, 0);
    const u64 files = root ? CountFiles(root) : 0;
    if (root) FreeFileTree(root);
    return files;
}

void BM_Ext2Tree(benchmark::State& state) {
    // This first call makes the image, before the timed loop, so mke2fs and debugfs do not affect
    // the result.
    if (TreeImage().empty()) {
        state.SkipWithError("mke2fs or debugfs failed");
        return;
    }
    CImageFileDevice device(TreeImage().c_str());
    u64 files = 0;
    for (auto _ : state) files = BuildOnce(device);
    state.counters["files"] = static_cast<double>(files);
    // The count is for one pass; this flag multiplies it by the number of iterations before
    // dividing by the elapsed time.
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Ext2Tree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CompareWithFls() {
    if (TreeImage().empty()) {
        std::printf("mke2fs or debugfs failed: no tree comparison\n");
        return;
    }
    CImageFileDevice device(TreeImage().c_str());
    double ours = 1e9;
    u64 files = 0;
    // The fastest of three passes is kept, which lessens the effect of other load on the machine.
    for (int i = 0; i < 3; ++i) ours = std::min(ours, Seconds([&] { files = BuildOnce(device); }));
    std::printf("tree build: %.1f ms, %llu files, %.0f files/s\n", ours * 1000, static_cast<unsigned long long>(files),
                files / ours);
    // Asking for the version only tests whether fls can be run, so a missing tool is told apart
    // from one that fails on the image.
    if (!RunQuiet({"fls", "-V"})) {
        std::printf("fls not installed: no comparison\n");
        return;
    }
    double theirs = 1e9;
    bool ok = true;
    // A failed run stops the loop, and its time is never printed because ok is then false. The fls
    // time includes starting the process.
    for (int i = 0; i < 3 && ok; ++i)
        theirs = std::min(theirs, Seconds([&] { ok = RunQuiet({"fls", "-r", "-f", "ext2", TreeImage()}); }));
    if (ok)
        std::printf("fls -r: %.1f ms; fls / tree build = %.2f (target >= 1.0)\n", theirs * 1000, theirs / ours);
    else
        std::printf("fls failed on the image\n");
}

void CompareScanWithPlainRead() {
    const std::string img = Scratch() + "/scan.img";
    if (!RunQuiet({"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", "-b", "4096", img, "2G"})) {
        std::printf("mke2fs failed: no scan comparison\n");
        return;
    }
    const u64 bytes = std::filesystem::file_size(img);
    int fd = OpenReadOnly(img.c_str());
    // The buffer's size sets the step of PlainPread, here one search step of the scan.
    std::vector<u8> buffer(static_cast<size_t>(kSectorsPerSearchStep) * 512);
    u64 check = PlainPread(fd, bytes, buffer);  // into the page cache
    CImageFileDevice device(img.c_str());
    double best[2] = {1e9, 1e9};
    size_t found = 0;
    for (int round = 0; round < 3; ++round) {
        best[0] = std::min(best[0], Seconds([&] { check += PlainPread(fd, bytes, buffer); }));
        // Each round uses new controllers, so no candidates carry over from the round before.
        best[1] = std::min(best[1], Seconds([&] {
            CEXT2SearchController ext2;
            CIntelligentSearchController scan;
            scan.m_pStorageDevice = &device;
            scan.AddController(&ext2);
            scan.Run(nullptr);
            std::vector<CSearchedPartitionInfo*> candidates;
            ext2.GetSearchedPartitions(candidates);
            found = candidates.size();
            // The candidates belong to the caller once collected, so they are deleted here, within
            // the timed part.
            for (CSearchedPartitionInfo* c : candidates) delete c;
        }));
    }
    CloseFd(fd);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("file: %llu MiB in the page cache (checksum %llu, %zu EXT2 candidates)\n",
                static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(check), found);
    // Megabytes are 10^6 bytes, so 2 GiB read in 0.2 s shows as about 10,737 MB/s. A scan taking
    // 0.4 s would then give a ratio of 0.5.
    std::printf("plain pread loop:       %8.0f MB/s\n", mb / best[0]);
    std::printf("complete scan, EXT2:    %8.0f MB/s  plain / scan = %.3f (target >= 0.5)\n", mb / best[1],
                best[0] / best[1]);
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, so whatever remains is unknown and
    // ends the run before any scratch folder is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CompareWithFls();
    CompareScanWithPlainRead();
    // Must come last, as both comparisons work on images in the scratch folder.
    RemoveScratch();
    return 0;
}
