#include "filesystems/fat/FatEntryChecks.h"

FatEntryChecks CurrentFatEntryChecks() { return FatEntryChecks{}; }
