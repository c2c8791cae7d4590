// The last steps of a road, as a user takes them: every found file checked, Next on the
// found-files page, the folder typed as the destination, Next on the destination page with its
// checks and the recovery, which ends on the result page.
#pragma once

#include <string>

#include "platform/Types.h"

class CWizardSheetController;
class HeadlessProgressFactory;
class HeadlessSheet;
class ScriptedPrompter;
class WizardContext;

struct WizardSaveRun {
    WizardContext* context = nullptr;
    HeadlessSheet* sheet = nullptr;
    ScriptedPrompter* prompter = nullptr;
    HeadlessProgressFactory* progress = nullptr;
    CWizardSheetController* sheetController = nullptr;
};

struct WizardSaveOutcome {
    bool written = false;  // every checked file was written (true as well when none was found)
    bool reachedResult = false;
    int recovered = 0;     // the destination step's recovered count
};

// Makes the folder, then runs the steps from the found-files page showing. A refused destination
// prints the wizard's message on stderr; the result page's summary texts go to stderr too, and so
// do the writer's failures (DestinationReport).
WizardSaveOutcome SaveThroughWizard(const WizardSaveRun& run, const std::string& folder);
