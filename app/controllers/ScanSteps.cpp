/*
 * Runs the long operations of the wizard, each under a progress dialog with the main window
 * disabled. RunScanOfDevice makes the searchers and the carved-file container, lets
 * RunIntelligentSearch fill them and returns all of it as one ScanResults. The tree builders later
 * use that result: BuildTickedPartitionTrees needs the same searchers that found the candidates,
 * so the result must outlive the builds. Scans and builds wait through the pump, which keeps
 * window events turning.
 */
#include "app/controllers/ScanSteps.h"

#include <chrono>
#include <memory>

#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/ScopeExit.h"
#include "app/controllers/WizardContext.h"
#include "filesystems/FileNode.h"
#include "filesystems/ScanOptions.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/FatSearchController.h"
#include "scan/IntelligentSearchController.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "platform/Log.h"

namespace {

// Between two turns of the events the waiting thread sleeps on the worker's done flag.
constexpr std::chrono::milliseconds kPumpInterval{10};

}  // namespace

WorkerWait WaitWithPump(WizardContext& context) { return PumpWhileWaiting(context.Services().pumpEvents, kPumpInterval); }

// Afterwards the struct is as if newly made, so the destructor or a move assignment can call this
// again without deleting anything twice.
void ScanResults::Free() {
    for (CSearchedPartitionInfo* c : candidates) delete c;
    candidates.clear();
    for (IFileSystemSearchController* c : controllers) delete c;
    controllers.clear();
    DeleteRawFileInfoContainer(rawFiles);
    rawFiles = nullptr;
}

// Both moves rest on this: the target is empty when they swap, so the source is left empty and
// each pointer keeps a single owner.
void ScanResults::Swap(ScanResults& other) noexcept {
    controllers.swap(other.controllers);
    candidates.swap(other.candidates);
    std::swap(rawFiles, other.rawFiles);
}

void BuildSearchControllerList(WizardContext& context, std::vector<IFileSystemSearchController*>& list) {
    const RawScanOptions& options = GetScanOptions().m_raw;
    if (!options.m_bRawFilesOnly) {
        auto fat = std::make_unique<CFATSearchController>();
        // The wait is stored in the searcher now because its trees are built only later, after the
        // scan, in BuildTickedPartitionTrees.
        fat->SetBuildWait(WaitWithPump(context));
        list.push_back(fat.release());
        auto ntfs = std::make_unique<CNTFSSearchController>();
        ntfs->SetBuildWait(WaitWithPump(context));
        list.push_back(ntfs.release());
    }
    if (options.m_bRecoverRawFiles) list.push_back(new CRAWSearchController());
}

void RunIntelligentSearch(WizardContext& context, IStorageDevice* device,
                          std::vector<IFileSystemSearchController*>& controllers,
                          std::vector<CSearchedPartitionInfo*>& candidates) {
    ISheetHost& sheet = context.Sheet();
    std::unique_ptr<IIntelligentSearchDialog> dialog = context.Progress().CreateIntelligentSearchDialog();
    {
        sheet.EnableMainWindow(false);
        // Runs at the end of the inner block, also when the scan throws: the dialog ends, then the
        // main window is enabled, and only after that is the dialog object destroyed.
        ScopeExit endDialog([&] {
            dialog->EndDialog();
            sheet.EnableMainWindow(true);
        });
        dialog->Show();
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = device;
        for (IFileSystemSearchController* c : controllers) scan.AddController(c);
        scan.Run(dialog->GetCallback(), WaitWithPump(context));
        for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
        // The order matters: sorting needs the scores, and the selection works on the sorted list,
        // with the device's sector count as the limit.
        ScoreSearchedPartitions(candidates);
        SortSearchedPartitionsByScore(candidates);
        SelectSearchedPartitions(candidates, device->GetSectorCount());
    }
    dialog.reset();
}

ScanResults RunScanOfDevice(WizardContext& context, IStorageDevice* device) {
    ScanResults results;
    BuildSearchControllerList(context, results.controllers);
    // Owned by results before the scan starts, so an exception frees it. The searchers keep a
    // pointer to the container, which stays valid when results is moved, because a move passes on
    // the pointer and not the object.
    results.rawFiles = new CRawFileInfoContainer();
    SetControllersRawFileInfoContainer(results.controllers, results.rawFiles);
    RunIntelligentSearch(context, device, results.controllers, results.candidates);
    return results;
}

bool BuildRawFileTree(WizardContext& context, CFileSystemNode* root, CRawFileInfoContainer* rawFiles,
                      IStorageDevice* device) {
    ISheetHost& sheet = context.Sheet();
    CRawFileTreeBuilder builder;
    std::unique_ptr<IBuildDirectoryDialog> dialog = context.Progress().CreateBuildDirectoryDialog();
    CFileSystemNode* rawTree = nullptr;
    bool cancelled = false;
    {
        sheet.EnableMainWindow(false);
        ScopeExit endDialog([&] {
            dialog->EndDialog();
            sheet.EnableMainWindow(true);
        });
        dialog->Show();
        rawTree = builder.Run(dialog->GetCallback(), nullptr, rawFiles != nullptr ? rawFiles->GetIterator() : nullptr,
                              device, true, WaitWithPump(context));
        // The cancel state must be read while the dialog still exists; it decides below whether
        // the tree is kept.
        cancelled = dialog->IsCancelled();
    }
    dialog.reset();
    if (cancelled) {
        ReleaseFoundFileTree(rawTree);
        return false;
    }
    // A "Raw Files" folder without any carved file found nothing: the caller then says so,
    // instead of leading on to an empty page.
    if (rawTree != nullptr && rawTree->m_pFirstChild == nullptr) {
        ReleaseFoundFileTree(rawTree);
        rawTree = nullptr;
    }
    // True is also returned when no tree was attached, so a caller has to look at root's children
    // to learn whether anything was carved.
    if (rawTree != nullptr) AttachChildNode(root, rawTree);
    return true;
}

CFileSystemNode* BuildTickedPartitionTrees(WizardContext& context, IPartitionChooser* chooser, ScanResults& results,
                                           IStorageDevice* device, bool oneDialog, bool* cancelled) {
    *cancelled = false;
    // The holder owns the root and every tree attached to it until release at the end, so a cancel
    // or an exception frees them together.
    FileTree root(CreateRootNode());
    ISheetHost& sheet = context.Sheet();
    std::unique_ptr<IBuildDirectoryDialog> dialog;
    auto openDialog = [&] {
        dialog = context.Progress().CreateBuildDirectoryDialog();
        sheet.EnableMainWindow(false);
        dialog->Show();
    };
    // Called after a row, after the loop and on unwinding. The null test makes a repeated call do
    // nothing, so the window is enabled once for each dialog opened.
    auto closeDialog = [&] {
        if (!dialog) return;
        dialog->EndDialog();
        sheet.EnableMainWindow(true);
        dialog.reset();
    };
    ScopeExit closeOnUnwind(closeDialog);
    if (oneDialog) openDialog();
    // Counts the builds, not the rows: with rows 0 and 2 ticked, the builds get 0 and 1.
    int asked = 0;
    const int rows = chooser != nullptr ? chooser->GetRowCount() : 0;
    for (int row = 0; row < rows && !*cancelled; ++row) {
        CSearchedPartitionInfo* candidate = chooser->IsRowChecked(row) ? chooser->GetPartitionInfo(row) : nullptr;
        if (candidate == nullptr) continue;
        LogInfo("Building directory tree on partition %d", row);
        if (!oneDialog) openDialog();
        CFileSystemNode* tree =
            BuildSearchedPartitionTree(results.controllers, candidate, device, asked++, dialog->GetCallback());
        // Attached before the cancel test, so that a tree cut short also belongs to the root and
        // is freed with it.
        if (tree != nullptr) AttachChildNode(root.get(), tree);
        *cancelled = dialog->IsCancelled();
        if (!oneDialog) closeDialog();
    }
    closeDialog();
    if (*cancelled) return nullptr;  // the holder frees what was built
    // Done once, after the last tree is attached, so that the totals cover them all.
    root->RecomputeStatistics();
    return root.release();
}
