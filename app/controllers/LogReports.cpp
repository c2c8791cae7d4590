/*
 * Turns what a run did into readable log lines, all written through LogInfo. The functions keep no
 * state between calls and only read the records they are given, so their order in the log is the
 * order of the calls. Texts from device records are printed with an explicit length, while both
 * partition tables take their file-system column from one shared lookup.
 */
#include "app/controllers/LogReports.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Log.h"
#include "storage/FileSystemNames.h"
#include "discovery/DiskDeviceRecord.h"
#include "discovery/PartitionDeviceRecord.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/LostPartitionSearch.h"

namespace {

// Indexed directly by the OperationBanner values, so the order here must match that enum. A new
// banner needs its text at the same index and a higher upper bound in LogOperationBanner.
constexpr const char* kBannerTexts[] = {
    "Performing Deleted File Recovery...",
    "Performing Complete File Recovery...",
    "Performing Partition Recovery...",
    "User abort.",
    "Found nothing.",
    "Completely search the selected device.",
    "Displaying directory tree.",
    "Restoring files...",
    "Restoring last recovery...",
    "Failed to restore last recovery.",
    "Completely restore last recovery.",
    "Did not find any possible partition. Building RAW file tree.",
    "Did not find any lost partition. Performing intelligent search.",
    "Did not find any RAWfiles",
};

}  // namespace

void LogOperationBanner(int code) {
    // Keeps the index inside the table: 14 would read past the last text, so it becomes 0. A code
    // of 0 also enters here and comes out unchanged.
    if (code < 1 || code > 13) code = BANNER_DELETED_FILE_RECOVERY;
    const char* text = kBannerTexts[code];
    if (code <= BANNER_PARTITION_RECOVERY)
        LogInfo("\r\n%s", text);
    else
        LogInfo("%s", text);  // no banner text is ever used as a format
}

namespace {

// A text read back from a stored record may lack its terminator.
template <size_t N>
int TextLength(const char (&text)[N]) {
    // Stops at N when no terminator is found, so a full char[4] gives 4. The int result is what
    // the precision of "%.*s" requires.
    return static_cast<int>(strnlen(text, N));
}

}  // namespace

void LogPartitionDevice(const PartitionDeviceRecord* item, const char* prefix) {
    if (item == nullptr) return;
    if (item->kind == kRecordImage) {
        LogInfo("%s image file device - %.*s at %.*s", prefix, TextLength(item->caption), item->caption,
                TextLength(item->imagePath), item->imagePath);
        return;
    }
    // Anything but an uppercase letter, including 0 and lowercase, becomes '*', so "%c" never
    // receives a zero byte.
    const char letter = item->driveLetter >= 'A' && item->driveLetter <= 'Z' ? item->driveLetter : '*';
    LogInfo("%s partition device - %c:%.*s(%s)", prefix, letter, TextLength(item->label), item->label,
            FileSystemNameText(item->fileSystemType));
}

void LogDiskDevice(const DiskDeviceRecord* item, const char* prefix) {
    if (item == nullptr) return;
    if (item->kind == kDiskRecordImage) {
        LogInfo("%s image file - %.*s at %.*s", prefix, TextLength(item->caption), item->caption,
                TextLength(item->imagePath), item->imagePath);
        return;
    }
    if (item->usb)
        LogInfo("%s usb disk device - %.*s", prefix, TextLength(item->rowName), item->rowName);
    else
        LogInfo("%s disk device - %.*s", prefix, TextLength(item->rowName), item->rowName);
}

// The type is unsigned, so one comparison covers the whole range: 3 gives "   NTFS", 7 gives
// "UNKNOWN", which is also seven characters and keeps the columns aligned.
const char* FileSystemColumnText(u32 type) {
    static constexpr const char* kColumns[] = {"  FAT12", "  FAT16", "  FAT32", "   NTFS", "   EXT2", "   EXT3", "    RAW"};
    return type < sizeof kColumns / sizeof kColumns[0] ? kColumns[type] : "UNKNOWN";
}

void LogSearchedPartitionList(const std::vector<CSearchedPartitionInfo*>& candidates) {
    if (candidates.empty()) {
        LogInfo("Did not find any possible partition.");
        return;
    }
    // A row is 95 characters wide: 79 for the nine columns and 16 for the gaps. Changing a width
    // means changing the heading and this rule too.
    const std::string rule(96, '-');
    LogInfo("Searched partition list:");
    LogInfo("%s", rule.c_str());
    LogInfo(" NO.       FS  Suggestion  MFiles  MFolders     StartSect    DtAreaSect  ClstSize     TotalSect");
    // Numbers count from 0 and match positions in the vector, whose entries must not be null.
    int row = 0;
    for (const CSearchedPartitionInfo* c : candidates) {
        // A huge value is cut to 19 characters instead of overrunning the buffer.
        char suggestion[20];
        std::snprintf(suggestion, sizeof suggestion, "%10.2f", c->m_dSuggestion);
        // The total is printed unsigned and 64 bits wide: a partition of 2^31 sectors (1 TiB) or
        // more would read negative as a 32-bit signed number.
        LogInfo("%4d  %s  %s  %6" PRId64 "  %8" PRId64 "  %12" PRId64 "  %12" PRId64 "  %8d  %12" PRIu64, row++,
                FileSystemColumnText(c->m_dwFileSystemType), suggestion, static_cast<i64>(c->m_u64MFiles),
                static_cast<i64>(c->m_u64MFolders), static_cast<i64>(c->m_u64StartSect),
                static_cast<i64>(c->m_u64DtAreaSect), static_cast<int>(c->m_bClstSize),
                static_cast<u64>(c->GetTotalSectors()));
    }
    LogInfo("%s", rule.c_str());
}

void LogLostPartitionList(const std::vector<LostPartitionRecord*>& partitions) {
    if (partitions.empty()) {
        LogInfo("Did not find any lost partition.");
        return;
    }
    const std::string rule(45, '-');
    LogInfo("Lost partition list:");
    LogInfo("%s", rule.c_str());
    LogInfo(" NO.       FS     StartSect     TotalSect");
    // Counts from 0 in the order of the vector, as in the candidates' table.
    int row = 0;
    for (const LostPartitionRecord* p : partitions)
        LogInfo("%4d  %s  %12" PRId64 "  %12" PRId64, row++, FileSystemColumnText(p->fileSystemType),
                static_cast<i64>(p->firstSector), static_cast<i64>(p->sectorCount));
    LogInfo("%s", rule.c_str());
}
