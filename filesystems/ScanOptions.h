// The one record of scan options for the whole run. Built with its defaults on first use, edited in
// place by the settings dialog, read by the scans and builders; never saved.
#pragma once

#include <vector>

#include "platform/Types.h"

// Carving options.
struct RawScanOptions {
    RawScanOptions();

    u32 m_bRecoverRawFiles;
    u32 m_bRawFilesOnly;
    u64 m_u64MaxRawFileSize;        // cap for carved files without a detectable end, in bytes
    std::vector<i32> m_vecRawTypeIds;  // enabled carving type ids
};

constexpr u64 kDefaultMaxRawFileSize = 50000000;

// A record made anywhere (a dialog's working copy) starts with the built-in defaults too.
struct ScanOptions {
    u32 m_bUseBootRecords = 1;
    u32 m_bUsePartitionTables = 0;
    u32 m_bExtensiveVolumesSearch = 0;
    u32 m_bCheckDateField = 1;
    u32 m_bCheckTimeField = 1;
    u32 m_bFatHiddenOption = 1;
    u32 m_bUseFirstFatCopy = 1;
    u32 m_bUseSecondFatCopy = 1;
    u32 m_bUseNtfsFilesForVolumeSize = 1;
    u32 m_bUseMftFile = 1;
    u32 m_bShowMftFilesOnly = 0;
    RawScanOptions m_raw;
};

// Sets the built-in defaults of the flags (the carving part has its own constructor).
void InitScanOptionDefaults(ScanOptions* options);

// The process-wide instance, made with its defaults on the first call.
ScanOptions& GetScanOptions();
