// The "rows" road: the complete scan of an image as the "complete" road runs it (the mode button,
// Ctrl+O with the image, or the open-image wizard for a sliced one), then the found-file-systems
// rows of its candidates built with the given limit (1 as on complete recovery's page, 4 as on
// partition recovery's). One line per row:
//   row NAME FIRST LAST CHECKED SUGGESTION OPTIONS
// where OPTIONS is "-" or the row's options as TEXT=VALUE joined by ","; the last line is
//   rows N candidates M scan_ms S
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FoundPartitionRows.h"
#include "app/controllers/Headless.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/WizardContext.h"
#include "bench/sv-drive/DriverWizard.h"
#include "bench/sv-drive/Roads.h"
#include "storage/ImageOpener.h"

int RowsRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    const std::string image = args[0];
    char* end = nullptr;
    const long limit = std::strtol(args[1], &end, 10);
    if (end == args[1] || *end != '\0' || limit < 1 || limit > 4) return kBadArguments;
    {
        std::string error;
        if (!OpenImageDevice(image, &error)) {
            std::fprintf(stderr, "sv-drive: %s\n", error.c_str());
            return 1;
        }
    }

    ImageDiskCatalog catalog({});
    DriverWizard wizard(catalog);
    wizard.tools.m_rawImagePath = image;
    wizard.tools.m_openImagePath = image;

    CRecoveryModeSelectController& mode = wizard.context.ModeSelect();
    mode.SetMode(RECOVERY_MODE_COMPLETE);
    mode.OnNext();
    CCompleteRecoveryPartitionDeviceSelectController& page = wizard.context.CompleteRecoveryPartition();
    if (IsSlicedImagePath(image)) {
        // A sliced image comes in through the open-image wizard as a row of the page, and Next
        // scans it.
        page.OpenDiskImage();
        HeadlessDeviceView* view = wizard.sheet.Page(PAGE_COMPLETE_RECOVERY_PARTITION).DeviceView();
        for (size_t row = 0; row < view->Rows().size(); ++row)
            if (!page.GetImageItems().empty() && view->Rows()[row].itemData == page.GetImageItems().back())
                view->Select(static_cast<int>(row));
        if (view->GetSelectedIndex() < 0) {
            for (const auto& box : wizard.prompter.ShownBoxes()) std::fprintf(stderr, "sv-drive: %s\n", box.text.c_str());
            return 1;
        }
        page.OnNext();
    } else {
        page.OpenRawImageAndScan();
    }

    // The page's own rows were made with limit 1; these are made again with the road's limit
    // from the same candidates.
    std::vector<CSearchedPartitionInfo*> candidates = wizard.context.CompleteRecoveryScan().GetResults().candidates;
    const double threshold = ComputeMediumThreshold(candidates);
    const std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(static_cast<int>(limit), candidates);
    for (const FoundPartitionRow& row : rows) {
        std::string options;
        for (const FoundPartitionOption& o : row.options)
            options += (options.empty() ? "" : ",") + o.text + "=" + std::to_string(o.value);
        std::printf("row %s %" PRIu64 " %" PRIu64 " %d %s %s\n", row.name.c_str(), row.firstSector, row.lastSector,
                    row.checked ? 1 : 0, FormatSuggestion(row.rank, threshold), options.empty() ? "-" : options.c_str());
    }
    std::printf("rows %zu candidates %zu scan_ms %" PRId64 "\n", rows.size(), candidates.size(), wizard.progress.ScanMilliseconds());
    return 0;
}
