#include "app/controllers/LogReports.h"

#include "platform/Log.h"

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

const char* OperationBannerText(int code) {
    if (code < 1 || code > 13) code = 0;
    return kBannerTexts[code];
}

void LogOperationBanner(int code) {
    if (code < 1 || code > 13) code = BANNER_DELETED_FILE_RECOVERY;
    const char* text = kBannerTexts[code];
    if (code <= BANNER_PARTITION_RECOVERY)
        LogInfo("\r\n%s", text);
    else
        LogInfo("%s", text);  // no banner text is ever used as a format
}
