/*
 * Turns the scan options' two field switches into bools, afresh on each call.
 */
#include "filesystems/fat/FatEntryChecks.h"

#include "filesystems/ScanOptions.h"

FatEntryChecks CurrentFatEntryChecks() {
    const ScanOptions& options = GetScanOptions();
    return FatEntryChecks{options.m_bCheckDateField != 0, options.m_bCheckTimeField != 0};
}
