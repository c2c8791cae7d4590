// Which optional field checks the directory-entry plausibility test applies, as the scan
// options currently say.
#pragma once

struct FatEntryChecks {
    bool checkDate = true;
    bool checkTime = true;
};

FatEntryChecks CurrentFatEntryChecks();
