/*
 * Gives the windows their fixed texts by number, from one constant table compiled into the
 * program. The table holds only integers and string literals, so there is nothing to set up, load
 * or free before the first look-up. A look-up is a binary search over the ids, followed by a check
 * that the row it reached is the one asked for. That is why the ids may have gaps, while the order
 * of the rows must be kept whenever a text is added.
 */
#include "resources/Strings.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table. It is a plain aggregate of constant values, which lets the whole array be
// a constexpr.
struct StringEntry {
    // The search key. The ids need not be consecutive, but each row needs a larger id than the row
    // above it: of two rows with the same id, the search would only reach the first.
    int id;
    // A string literal, so it lives as long as the program. Leading spaces and line breaks are
    // part of the text and reach the caller as they stand.
    const char* text;
};

// Sorted by id.
constexpr StringEntry kStrings[] = {
    {132, "Calculating..."},
    {162, "Find file by name"},
    {163, "Search files"},
    {164, "No files match specific criteria."},
    {165, "No files match specific criteria."},
    {181, "Warning! Not support the image format!"},
    {184, "Partition Recovery"},
    {185, "Select a disk you want to recover and click NEXT:"},
    {186, "Partition Recovery"},
    {187, "Select a partition and click NEXT to recover:"},
    {188, "Full Scan ( If the partition is not found, please check it and click NEXT )"},
    {189, "Recover"},
    {191, "Partition Recovery"},
    {192, "Select a partition and click NEXT to begin scanning files:"},
    {193, "   Sarvito V2.1.1    "},
    {194, "Sarvito is an easy-to-use, professional data recovery software that will recover photos and mp3 files from disks and camera cards."},
    {195, "If you delete the files by mistake or empty the recycle bin recently, just go to the Deleted File Recovery."},
    {196, "You can get all your files and folders back by Complete Recovery if the Hard Disk is formatted, or the file system is crashed or the drive letters are lost."},
    {197, "You can retrieve your lost partitions(parts of your Hard Disk like C:, D:, E:, etc.) and recover the data by Partition Recovery."},
    {198, "   Sarvito V2.1.1    "},
    {199, "  Deleted File Recovery  "},
    {200, "  Complete Recovery  "},
    {201, "  Partition Recovery  "},
    {202, "Deleted File Recovery"},
    {203, "Complete Recovery"},
    {204, "Partition Recovery"},
    {205, "Path"},
    {206, "Save files to:"},
    {207, "Select location where you want to\nsave files and click NEXT button"},
    {208, "The free space is not enough, please select other drive."},
    {209, "Report"},
    {210, "Saving is completed"},
    {212, "Help"},
    {213, "About"},
    {214, "Are you sure to return to home page?"},
    {215, "Selected Partition Information"},
    {225, "The operating system is out\nof memory or resources."},
    {226, "The specific path is not found."},
    {227, "The specified file is not found."},
    {228, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {229, "The operating system denied\naccess to the specific file."},
    {230, "The filename association is\nincomplete or invalid."},
    {231, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {232, "The DDE transaction is failed."},
    {233, "The DDE transaction could not\nbe completed because the request timed out."},
    {234, "The specified dynamic-link library is not found."},
    {235, "There is no application associated\nwith the given filename extension."},
    {236, "There is not enough memory to complete the operation."},
    {237, "A sharing violation occurred."},
    {238, "Unable to open hyperlink:\n\n"},
    {263, "Select files and click NEXT to recover:"},
    {264, "Deleted File Recovery"},
    {265, "Complete Recovery"},
    {266, "Partition Recovery"},
    {267, "Please select a file to preview!"},
    {268, "Cannot preview this file."},
    {269, "Cannot preview directory."},
    {270, "Cannot preview encrypted file."},
    {271, "The file is too big to preview. (Max size: 100M)"},
    {272, "Nothing selected"},
    {273, "Failed to preview the file. The file is neither a valid Word nor Excel document."},
    {274, "Please select a file to recover!"},
    {275, "CAUTION! The recoverable data lose in the selected disk may \nbe destroied if the recovered files save as you defined.\n\nClick No to select the other disk.\nClick Yes to continue."},
    {276, "The free space is not enough, please select another drive."},
    {277, "Recover Complete!"},
    {278, "Encrypted file must be recovered on the NTFS partition, please select another drive."},
    {286, "Complete Recovery"},
    {287, "Select a partition and click NEXT to recover files:"},
    {288, "Select a partition and click NEXT to begin scanning files:"},
    {289, "Deleted File Recovery"},
    {290, "Select a partition and click NEXT to recover deleted files:"},
    {291, "Locate in the main list"},
    {293, "View"},
    {294, "Select"},
    {295, "Deselect"},
    {296, "State"},
    {57344, "SV"},
    {61217, "No more files found."},
    {61218, "No files found"},
};

}  // namespace

QString LoadString(int id) {
    // Points at the first row whose id is not below the wanted one. For 211 that is the row of
    // 212; for 70000 it is the end of the table.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, int key) { return e.id < key; });
    // The end has to be tested first, because there is no row to read there. The second test
    // catches the gaps: 211 reached 212, which is not equal, so the text is empty. A negative id
    // reaches the first row, 132, and is refused in the same way.
    if (it == std::end(kStrings) || it->id != id) return QString();
    // Converts the literal into a new QString on each call, so a caller may change its copy
    // without touching the table.
    return QString::fromUtf8(it->text);
}
