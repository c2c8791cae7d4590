/*
 * Presses the wizard's Next twice through the sheet controller and judges each press by the page
 * then showing, since a refused step is noticed only by its page not being reached. Counts of
 * message boxes and recovery walks taken before a press mark where its own entries begin in lists
 * that keep growing. An early return leaves the outcome's defaults, so written stays false except
 * when no file is checked.
 */
#include "bench/sv-drive/WizardSave.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/ResultSummary.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "bench/sv-drive/Destination.h"
#include "filesystems/FileNode.h"

namespace {

// Matched against the whole text of a box, so a change of even one character in the wizard's
// wording loses the ENOSPC line below.
constexpr const char* kNoRoomText = "The free space is not enough, please select other drive.";

// noRoom may be null and is only ever set to true, so the caller clears it first.
void PrintBoxesSince(const ScriptedPrompter& prompter, size_t first, bool* noRoom) {
    const auto& boxes = prompter.ShownBoxes();
    for (size_t i = first; i < boxes.size(); ++i) {
        std::fprintf(stderr, "sv-drive: %s\n", boxes[i].text.c_str());
        if (noRoom != nullptr && boxes[i].text == kNoRoomText) *noRoom = true;
    }
}

}  // namespace

WizardSaveOutcome SaveThroughWizard(const WizardSaveRun& run, const std::string& folder) {
    WizardSaveOutcome outcome;
    if (!PrepareDestination(folder)) return outcome;
    // The destination page takes absolute paths only.
    char absolute[PATH_MAX];
    const std::string typed = ::realpath(folder.c_str(), absolute) != nullptr ? std::string(absolute) : folder;

    CFileSystemNode* root = run.context->FileSelect().GetTree();
    if (root == nullptr) return outcome;
    // CheckNode toggles, so the tree must arrive unchecked; a second call would clear the checks
    // again.
    root->CheckNode(root, 0);
    NodeStatistics statistics;
    root->GetStatistics(&statistics);
    if (statistics.dwCheckedFiles == 0) {
        // Folders without files: there is nothing to write.
        outcome.written = true;
        return outcome;
    }

    size_t shown = run.prompter->ShownBoxes().size();
    run.sheetController->OnNext();
    if (run.sheet->GetCurrentPageIndex() != PAGE_SAVE_FILE) {
        PrintBoxesSince(*run.prompter, shown, nullptr);
        return outcome;
    }
    run.sheet->Page(PAGE_SAVE_FILE).Destination()->TypePath(typed);

    // With 2 walks before the press and 5 after, the report gets those at indexes 2, 3 and 4.
    const size_t walksBefore = run.progress->m_recoverWalks.size();
    DestinationReport report(folder);
    shown = run.prompter->ShownBoxes().size();
    run.sheetController->OnNext();
    if (run.sheet->GetCurrentPageIndex() != PAGE_SAVE_RESULT) {
        bool noRoom = false;
        PrintBoxesSince(*run.prompter, shown, &noRoom);
        if (noRoom)
            std::fprintf(stderr, "sv-drive: %u files could not be written into %s: %s\n", statistics.dwCheckedFiles,
                         folder.c_str(), std::strerror(ENOSPC));
        return outcome;
    }
    // Set before the report is finished: reachedResult true with written false means the recovery
    // ran but the report did not succeed.
    outcome.reachedResult = true;
    const auto& walks = run.progress->m_recoverWalks;
    for (size_t i = walksBefore; i < walks.size(); ++i) report.AddWalk(walks[i].ran, walks[i].result, walks[i].failedFiles);

    CSaveFileController& save = run.context->SaveFile();
    outcome.recovered = save.GetRecoveredCount();
    const ResultSummaryTexts texts = MakeResultSummary(save.GetRecoveredCount(), save.GetFileCount());
    std::fprintf(stderr, "sv-drive: %s\n", texts.headline.c_str());
    std::fprintf(stderr, "sv-drive: %s\n", texts.counts.c_str());
    outcome.written = report.Finish();
    return outcome;
}
