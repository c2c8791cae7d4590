// The readable account of a run in the log file: a banner for each step and outcome, and the
// device being searched.
#pragma once

#include "platform/Types.h"

enum OperationBanner : int {
    BANNER_DELETED_FILE_RECOVERY = 0,
    BANNER_COMPLETE_RECOVERY = 1,
    BANNER_PARTITION_RECOVERY = 2,
    BANNER_USER_ABORT = 3,
    BANNER_FOUND_NOTHING = 4,
    BANNER_SEARCHED_DEVICE = 5,
    BANNER_DISPLAYING_TREE = 6,
    BANNER_RESTORING_FILES = 7,
    BANNER_RESTORING_LAST_RECOVERY = 8,
    BANNER_RESTORE_FAILED = 9,
    BANNER_RESTORE_DONE = 10,
    BANNER_NO_PARTITION_RAW_TREE = 11,
    BANNER_NO_LOST_PARTITION = 12,
    BANNER_NO_RAW_FILES = 13,
};

// Writes the banner; the three mode banners get a blank line before them, and a code outside
// 1..13 writes the deleted-file banner.
void LogOperationBanner(int code);

#include <vector>

struct PartitionDeviceRecord;
struct DiskDeviceRecord;
struct LostPartitionRecord;
class CSearchedPartitionInfo;

// The device a search runs on, after the prefix ("Quick searching" or "Intelligent searching"):
// an image item by its caption and path, a volume by its drive letter ('*' for none), label and
// file-system name.
void LogPartitionDevice(const PartitionDeviceRecord* item, const char* prefix);

// The disk a search runs on: an image item by its caption and path, a disk by its row name.
void LogDiskDevice(const DiskDeviceRecord* item, const char* prefix);

// The file-system column of the two tables: seven characters, right-aligned.
const char* FileSystemColumnText(u32 type);

// The candidates of a complete scan as a table, or "Did not find any possible partition.".
void LogSearchedPartitionList(const std::vector<CSearchedPartitionInfo*>& candidates);
// The partitions a lost-partition search kept, as a table, or "Did not find any lost partition.".
void LogLostPartitionList(const std::vector<LostPartitionRecord*>& partitions);
