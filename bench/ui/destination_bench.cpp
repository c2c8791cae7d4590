// Times the destination page offscreen: expanding a folder of 10,000 subfolders in its folder
// tree, against a plain readdir + fstatat of the same folder in the same run (target: ratio at
// most 3, under 200 ms); and handing a selection of 1,000,000 files to the page through its
// controller (statistics, destination reset, free space, pie painted; target: under 200 ms).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/SaveFilePages.h"
#include "app/controllers/Headless.h"
#include "app/controllers/QuickTreeEntries.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardContext.h"
#include "bench/Fat32BenchVolume.h"
#include "filesystems/FileNode.h"
#include "storage/FileSystemType.h"
#include "storage/MemoryDevice.h"
#include "ui/controls/PieCtrl.h"
#include "ui/controls/ShellTreeCtrl.h"

namespace {

double BestSeconds(const std::function<void()>& prepare, const std::function<void()>& f) {
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        if (prepare) prepare();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// What a plain listing costs: every name read and stat'ed once.
size_t PlainListing(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return 0;
    size_t folders = 0;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) ++folders;
    }
    ::closedir(dir);
    return folders;
}

// The checked files of several quick trees as one selection, as the found-files page reports it.
class ManyTrees : public IFileView {
public:
    std::vector<CFileSystemNode*> roots;
    void GetStatistics(NodeStatistics* out) override {
        *out = NodeStatistics{};
        for (CFileSystemNode* root : roots) {
            NodeStatistics one;
            root->GetStatistics(&one);
            out->dwCheckedFiles += one.dwCheckedFiles;
            out->u64CheckedBytes += one.u64CheckedBytes;
        }
    }
    std::vector<CFileSystemNode*> GetCheckedTrees() override { return roots; }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/svdestbench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const std::string scratch = pattern;

    // A folder of 10,000 subfolders, shown as a drive of its own through a mount table and a
    // sysfs tree of the benchmark's.
    const std::string big = scratch + "/big";
    for (int i = 0; i < 10000; ++i) std::filesystem::create_directories(big + "/Folder " + std::to_string(i));
    std::filesystem::create_directories(scratch + "/sys/block/sdz");
    std::ofstream(scratch + "/sys/block/sdz/dev") << "259:99\n";
    std::ofstream(scratch + "/mountinfo") << "1 0 259:99 / " << big << " rw - ext4 /dev/sdz rw\n";
    SystemRoots roots;
    roots.sysfs = scratch + "/sys";
    roots.mountinfo = scratch + "/mountinfo";

    {
        CShellTreeCtrl tree;
        tree.SetSystemRoots(roots);
        tree.resize(300, 400);
        tree.show();
        QModelIndex drive;
        size_t shown = 0;
        const double window = BestSeconds(
            [&] {
                tree.Refresh();
                tree.ExpandDrivesFolder();
                drive = tree.Model()->index(0, 0, tree.Model()->DrivesIndex());
                QCoreApplication::processEvents();
            },
            [&] {
                tree.expand(drive);
                tree.doItemsLayout();
                shown = static_cast<size_t>(tree.Model()->rowCount(drive));
            });
        size_t listed = 0;
        const double plain = BestSeconds({}, [&] { listed = PlainListing(big); });
        std::printf("folder tree: %zu folders shown, %zu listed\n", shown, listed);
        std::printf("%-44s tree %8.2f ms  plain %8.2f ms  ratio %.2f\n", "expanding a folder of 10,000 subfolders",
                    window * 1e3, plain * 1e3, window / plain);
    }

    {
        // Ten FAT32 quick trees of 100,000 files each, every file checked.
        bench_fat::Fat32Writer writer(100);
        writer.Build();
        MemoryDevice device(std::move(writer.image));
        ManyTrees selection;
        for (int i = 0; i < 10; ++i) {
            HeadlessBuildDirectoryDialog build(0, nullptr);
            CFileSystemNode* root = RunFatQuickBuild(&build, &device, FS_FAT32, 1, {});
            if (root == nullptr) return 1;
            root->CheckNode(root, 0);
            root->RecomputeStatistics();
            selection.roots.push_back(root);
        }
        ScriptedPrompter prompter;
        HeadlessProgressFactory progress;
        HeadlessToolDialogs tools;
        HeadlessSheet sheet;
        WizardServices services;
        services.sheet = &sheet;
        services.prompter = &prompter;
        services.progress = &progress;
        services.tools = &tools;
        WizardContext context(services);
        sheet.Attach(context);
        // The window's page stands in for the sheet's page 6.
        CSaveFilePage page;
        page.resize(760, 371);
        page.show();
        page.SetController(&context.SaveFile());
        context.SaveFile().SetPage(&page);
        NodeStatistics statistics;
        const double handover = BestSeconds({}, [&] {
            context.SaveFile().SetSelection(&selection);
            page.SetDestinationFromTree(QString::fromStdString(scratch));
            const QImage pie = page.Pie()->Render();
            (void)pie;
        });
        selection.GetStatistics(&statistics);
        std::printf("selection: %u files, %llu bytes; page shows %d files\n", statistics.dwCheckedFiles,
                    static_cast<unsigned long long>(statistics.u64CheckedBytes), page.SelectedFiles());
        std::printf("%-44s %8.2f ms\n", "handing 1,000,000 files to the destination page", handover * 1e3);
        for (CFileSystemNode* root : selection.roots) FreeFileTree(root);
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
