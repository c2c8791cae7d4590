#include "app/controllers/LogReports.h"

#include <cstring>

#include "platform/Log.h"
#include "storage/FileSystemNames.h"
#include "discovery/PartitionDeviceRecord.h"

namespace {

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
    if (code < 1 || code > 13) code = BANNER_DELETED_FILE_RECOVERY;
    const char* text = kBannerTexts[code];
    if (code <= BANNER_PARTITION_RECOVERY)
        LogInfo("\r\n%s", text);
    else
        LogInfo("%s", text);  // no banner text is ever used as a format
}

namespace {

// A label read back from a stored record may lack its terminator.
int LabelLength(const PartitionDeviceRecord* item) {
    return static_cast<int>(strnlen(item->label, sizeof item->label));
}

}  // namespace

void LogPartitionDevice(const PartitionDeviceRecord* item, const char* prefix) {
    if (item == nullptr) return;
    if (item->kind == kRecordImage) {
        LogInfo("%s image file device - %.*s at %s", prefix, LabelLength(item), item->label, item->linuxName.c_str());
        return;
    }
    const char letter = item->driveLetter >= 'A' && item->driveLetter <= 'Z' ? item->driveLetter : '*';
    LogInfo("%s partition device - %c:%.*s(%s)", prefix, letter, LabelLength(item), item->label,
            FileSystemNameText(item->fileSystemType));
}
