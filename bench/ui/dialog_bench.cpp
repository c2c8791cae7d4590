// Times the window dialogs against their headless forms in the same run: a FAT32 quick build of
// 100,000 files under the build dialog, and a recovery of 10,000 small files under the recovering
// dialog. Each pair runs three times; the best of each is compared (target: at most 1.05).
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/controllers/Headless.h"
#include "app/controllers/QuickTreeEntries.h"
#include "app/dialogs/ProgressDialogs.h"
#include "app/dialogs/RecoveringDlg.h"
#include "filesystems/FileNode.h"
#include "filesystems/RecoveryWriter.h"
#include "storage/FileSystemType.h"
#include "storage/MemoryDevice.h"
#include "bench/Fat32BenchVolume.h"

namespace {

using namespace bench_fat;


std::vector<u8> MakeImage(u32 folders) {
    // The image is built by the writer and then moved out. The explicit move matters because
    // returning a member of a local would otherwise copy the whole buffer.
    Fat32Writer w(folders);
    w.Build();
    return std::move(w.image);
}

// Starting at 1e30 lets the first run replace the value; the minimum of the three then drops runs
// slowed by other load.
double BestSeconds(const std::function<void()>& f) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Both build runs get this same pump, so event handling is not charged to the window side alone.
const std::function<void()> kPump = [] { QCoreApplication::processEvents(); };

// Borrows the root without owning it: main frees the tree after the last run.
class OneTree : public IFileView {
public:
    explicit OneTree(CFileSystemNode* root) : m_root(root) {}
    void GetStatistics(NodeStatistics* out) override { m_root->GetStatistics(out); }
    std::vector<CFileSystemNode*> GetCheckedTrees() override { return {m_root}; }

private:
    CFileSystemNode* m_root;
};

// A ratio above 1 means the window form is slower: 2.1 s against 2.0 s prints 1.050.
void Report(const char* name, double window, double headless) {
    std::printf("%-34s window %8.3f s  headless %8.3f s  ratio %.3f\n", name, window, headless, window / headless);
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed. The final 0
    // keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    {
        MemoryDevice device(MakeImage(100));
        const double window = BestSeconds([&] {
            CBuildDirectoryDlg dialog;
            dialog.ShowOverMainWindow();
            // Freeing the tree is timed here and in the headless run alike, so it weighs on both
            // sides.
            FreeFileTree(RunFatQuickBuild(dialog.Callback(), &device, FS_FAT32, 1, kPump));
        });
        const double headless = BestSeconds([&] {
            HeadlessBuildDirectoryDialog dialog(0, nullptr);
            FreeFileTree(RunFatQuickBuild(&dialog, &device, FS_FAT32, 1, kPump));
        });
        Report("FAT32 quick build, 100,000 files", window, headless);
    }
    {
        MemoryDevice device(MakeImage(20));  // 20,000 entries, 10,000 of them live
        HeadlessBuildDirectoryDialog build(0, nullptr);
        CFileSystemNode* root = RunFatQuickBuild(&build, &device, FS_FAT32, 0, {});
        if (root == nullptr) return 1;
        root->CheckNode(root, 0);
        // Recomputed after the check, so that the totals follow the new check state.
        root->RecomputeStatistics();
        OneTree selection(root);
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/svdialogbench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        const std::string out = pattern;
        int run = 0;
        // The counter is shared by both sides: window runs get folders 0 to 2, headless runs 3 to
        // 5, so no run meets files left by an earlier one.
        const auto fresh = [&] {
            const std::string folder = out + "/" + std::to_string(run++);
            std::filesystem::create_directories(folder);
            return folder;
        };
        int written = 0;
        const double window = BestSeconds([&] {
            CRecoveringDlg dialog;
            dialog.Run(&selection, &device, fresh());
            written = dialog.GetRecoveredCount();
        });
        const double headless = BestSeconds([&] {
            CountingRecoverCallback counts;
            RecoverFolderArgs args;
            args.pump = kPump;
            std::string created;
            // The temporary string from fresh() lives until the call returns, so its pointer stays
            // valid throughout.
            RecoverFolder(&counts, &device, root, &args, fresh().c_str(), &created);
        });
        std::printf("recovered files per run: %d\n", written);
        Report("recovery of small files", window, headless);
        FreeFileTree(root);
        std::filesystem::remove_all(out);
    }
    return 0;
}
