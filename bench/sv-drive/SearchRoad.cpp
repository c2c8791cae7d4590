// The "search" road: deleted-file recovery of a whole image taken as one volume, as the wizard runs
// it (the volume row, Next), then one search over the tree that reaches the found-files step: a
// filter with the given mask and no detail section, walked from the tree's root. One line
// "hit PATH" per hit in walk order (PATH is the names below the root joined by '/'), then
// "hits N files F search_ms T": the hits, the files of the tree, the time of building the filter
// and walking.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/WizardContext.h"
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/tools/match/SearchFilter.h"

namespace {

void PrintTotals(u64 hits, u64 files, i64 searchMs) {
    std::printf("hits %" PRIu64 " files %" PRIu64 " search_ms %" PRId64 "\n", hits, files, searchMs);
}

// The names from below root down to node, joined by '/'.
std::string PathBelow(const CFileNode* root, const CFileNode* node) {
    std::string path;
    for (const CFileNode* n = node; n != nullptr && n != root; n = n->m_pParent) {
        const std::string name = n->m_pProperties ? n->m_pProperties->GetName() : "";
        path = path.empty() ? name : name + "/" + path;
    }
    return path;
}

}  // namespace

int SearchRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    const std::string mask = args[1];
    if (!IsAcceptableSearchMask(mask.empty() ? "*" : mask)) {
        std::fprintf(stderr, "sv-drive: No files match specific criteria.\n");
        PrintTotals(0, 0, 0);
        return 1;
    }

    ImageDiskCatalog catalog({image}, /*wholeImages=*/true);
    DriverWizard wizard(catalog);

    CRecoveryModeSelectController& mode = wizard.context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_DELETED);
    mode.OnNext();
    HeadlessDeviceView* view = wizard.sheet.Page(PAGE_DELETE_RECOVERY_PARTITION).DeviceView();
    if (view->Rows().empty()) {
        std::fprintf(stderr, "sv-drive: %s holds no FAT or NTFS volume at its first sector\n", image.c_str());
        PrintTotals(0, 0, 0);
        return 1;
    }
    view->Select(0);
    wizard.context.DeleteRecoveryPartition().OnNext();
    CFileSystemNode* root = wizard.context.FileSelect().GetTree();
    if (root == nullptr) {
        for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
        PrintTotals(0, 0, 0);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    SearchFileCriteria criteria;
    criteria.pattern = mask.empty() ? "*" : mask;
    criteria.pLocation = root;
    SearchHitList hits;
    {
        CSearchFileFilter filter(criteria);
        CollectSearchHits(root, root, filter, &hits, 0);
    }
    const i64 searchMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    for (const CFileNode* hit : hits.nodes) std::printf("hit %s\n", PathBelow(root, hit).c_str());
    PrintTotals(hits.dwCount, WalkSubtreeStatistics(root).dwFiles, searchMs);
    return 0;
}
