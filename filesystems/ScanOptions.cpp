#include "filesystems/ScanOptions.h"

RawScanOptions::RawScanOptions()
    : m_bRecoverRawFiles(1),
      m_bRawFilesOnly(0),
      m_u64MaxRawFileSize(kDefaultMaxRawFileSize),
      // BMP, MAX, CDR, CRW, EMF, EPS, GIF, JPG, PNG, PSD, PSP, TIF, AVI, MID, MOV, MP3, SWF, WAV,
      // WMF, OLE.
      m_vecRawTypeIds{9, 35, 11, 16, 24, 25, 28, 33, 47, 50, 51, 60, 8, 36, 40, 41, 58, 63, 66, 44} {}

void InitScanOptionDefaults(ScanOptions* options) {
    options->m_bUseBootRecords = 1;
    options->m_bUsePartitionTables = 0;
    options->m_bExtensiveVolumesSearch = 0;
    options->m_bCheckDateField = 1;
    options->m_bCheckTimeField = 1;
    options->m_bFatHiddenOption = 1;
    options->m_bUseFirstFatCopy = 1;
    options->m_bUseSecondFatCopy = 1;
    options->m_bUseNtfsFilesForVolumeSize = 1;
    options->m_bUseMftFile = 1;
    options->m_bShowMftFilesOnly = 0;
}

ScanOptions& GetScanOptions() {
    static ScanOptions options = [] {
        ScanOptions o;
        InitScanOptionDefaults(&o);
        return o;
    }();
    return options;
}
