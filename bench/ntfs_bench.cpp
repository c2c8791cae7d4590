// The quick NTFS tree on a volume of 50,000 photos in 100 folders, half of them deleted, made with
// mkntfs and an ntfs-3g mount. Prints the build time and, when The Sleuth Kit's fls is installed,
// the ratio of its deleted-file listing ("fls -r -d") on the same image to the quick tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "storage/ImageFileDevice.h"

namespace {

constexpr int kFolders = 100;
// With 100 folders this gives 50,000 files, the number that also appears in the registered
// benchmark name.
constexpr int kFilesPerFolder = 500;

// Goes through the shell with all output discarded. Any nonzero result counts as failure, which
// lets callers chain steps with || and stop at the first one that fails.
int Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Set by MakeVolume and read by the benchmark and main. The folder is stored before any later step
// can fail, so main can still remove a half-made volume.
std::string g_dir, g_image;

bool MakeVolume() {
    char tmpl[] = "/tmp/sv-ntfs-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return false;
    g_dir = tmpl;
    g_image = g_dir + "/vol.img";
    const std::string mnt = g_dir + "/mnt";
    // Each step needs the one before it: the image file must exist to be formatted, and it must be
    // formatted before it can be mounted. The -F flag is there because mkntfs otherwise refuses a
    // target that is not a block device.
    if (Run("truncate -s 600M '" + g_image + "'") || Run("mkntfs -F -Q -q -L BENCH '" + g_image + "'") ||
        Run("mkdir '" + mnt + "'") || Run("ntfs-3g -o big_writes '" + g_image + "' '" + mnt + "'")) {
        return false;
    }
    const std::vector<char> content(2000, 'x');
    bool ok = true;
    for (int d = 0; d < kFolders && ok; ++d) {
        const std::string folder = mnt + "/DCIM" + std::to_string(d);
        ok = ::mkdir(folder.c_str(), 0755) == 0;
        for (int i = 0; i < kFilesPerFolder && ok; ++i) {
            const std::string path = folder + "/IMG_" + std::to_string(i) + ".jpg";
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            // A short write counts as a failure, and a false ok ends both loops.
            ok = fd >= 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
            if (fd >= 0) ::close(fd);
        }
    }
    for (int d = 0; d < kFolders && ok; ++d) {
        // Removes the even-numbered files: IMG_0, IMG_2 and so on up to IMG_498, 250 per folder
        // and 25,000 in all.
        for (int i = 0; i < kFilesPerFolder; i += 2) {
            const std::string path = mnt + "/DCIM" + std::to_string(d) + "/IMG_" + std::to_string(i) + ".jpg";
            ::unlink(path.c_str());
        }
    }
    // Unmounting makes ntfs-3g write out what it still holds, so the image must not be read before
    // this. It also runs after a failed loop, so that the mount is released before main deletes
    // the folder.
    Run("umount '" + mnt + "'");
    return ok;
}

size_t CountFiles(CFileNode* node) {
    size_t n = 0;
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(node, nodes);
    // The starting node is ruled out first, so its properties are never read. Each comparison adds
    // 0 or 1 to the count.
    for (CFileNode* c : nodes) n += c != node && !(c->m_pProperties->GetAttributes() & 0x10);
    return n;
}

// Holds the build time of the latest iteration, not a mean or a best. It stays 0 if the benchmark
// never runs, for example when a filter excludes it.
double g_quickSeconds = 0;

void BM_NtfsQuickTree(benchmark::State& state) {
    CImageFileDevice device(g_image.c_str());
    size_t files = 0;
    for (auto _ : state) {
        // This inner clock covers only the parameter setup and the build, while the benchmark's
        // own time also includes counting and deleting the tree.
        const auto t0 = std::chrono::steady_clock::now();
        NtfsBuildParams params;
        InitNtfsBuildParams(&params, &device);
        CFileSystemNode* root = BuildNtfsTree(&params, &device, nullptr);
        g_quickSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!root) {
            state.SkipWithError("no tree");
            return;
        }
        files = CountFiles(root);
        DeleteTreeByDescriptor(root);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::system("command -v mkntfs >/dev/null 2>&1 && command -v ntfs-3g >/dev/null 2>&1") != 0) {
        std::printf("mkntfs and ntfs-3g are needed\n");
        return 0;
    }
    std::printf("building an NTFS volume of %d files, half deleted...\n", kFolders * kFilesPerFolder);
    if (!MakeVolume()) {
        std::printf("could not build the volume (is FUSE available?)\n");
        Run("rm -rf '" + g_dir + "'");
        return 0;
    }
    // Registered at run time, once the volume exists, and before RunSpecifiedBenchmarks, which
    // runs only what is registered by then.
    benchmark::RegisterBenchmark("NtfsQuickTree/50000files", BM_NtfsQuickTree)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("quick tree: %.3f s\n", g_quickSeconds);
    if (std::system("command -v fls >/dev/null 2>&1") == 0) {
        const auto t0 = std::chrono::steady_clock::now();
        // A single run, timed with the start of the shell and of fls included.
        Run("fls -r -d '" + g_image + "'");
        const double fls = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The check avoids a division by zero when no build was timed, and prints 0.00 instead.
        std::printf("fls -r -d: %.3f s; fls / quick tree = %.2f\n", fls, g_quickSeconds > 0 ? fls / g_quickSeconds : 0.0);
    }
    benchmark::Shutdown();
    Run("rm -rf '" + g_dir + "'");
    return 0;
}
