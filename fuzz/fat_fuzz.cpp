// Feeds arbitrary bytes to the FAT boot-sector, directory-entry and directory-sector readers, and
// runs the quick tree build over the bytes taken as a volume.
#include <cstring>
#include <string>
#include <vector>

#include "filesystems/fat/FATDBR.h"
#include "filesystems/fat/FATDirEntry.h"
#include "filesystems/fat/FatDirSectorInfo.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "storage/MemoryDevice.h"

// No result is compared with an expected value, so a failure shows only as a crash or a sanitizer
// report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> padded(data, data + size);
    // Rounds up to whole sectors and adds a zero one, so even empty input gives the boot-sector
    // readers 512 bytes; 513 bytes become 1536.
    padded.resize((size + 511) / 512 * 512 + 512, 0);

    CFATDBR dbr(padded.data());
    // Being volatile, the sum keeps the compiler from dropping calls whose results are otherwise
    // unused.
    volatile u64 sink = dbr.GetSectorsPerCluster() + dbr.GetReservedSectors() + dbr.GetFatCount() +
                        dbr.GetRootEntryCount() + dbr.GetSectorsPerFat() + dbr.GetTotalSectors() +
                        dbr.GetRootCluster() + IsBootSectorCandidate(padded.data()) + IsFatStartSector(padded.data());
    for (size_t at = 0; at + 512 <= padded.size(); at += 512) {
        FatDirSectorInfo info;
        sink = sink + info.Analyze(&padded[at]) + info.highestCluster;
    }
    std::string text;
    // Every 32-byte slot is read as an entry, whether or not its sector looked like a directory.
    for (size_t at = 0; at + 32 <= padded.size(); at += 32) {
        CFATDirEntry e(&padded[at]);
        text = e.GetShortName(false) + e.GetShortName(true);
        e.GetLongNamePart(text);
        sink = sink + e.IsPlausible(0) + e.IsPlausible(1) + IsValidFileName(text.c_str()) + IsDotEntry(&padded[at]);
    }
    (void)sink;

    std::vector<u8> disk(data, data + size);
    disk.resize((size + 511) / 512 * 512 + 512 * 64, 0);  // room behind a tiny input
    MemoryDevice device(std::move(disk));
    CFATSearchedPartitionInfo partition;
    // Sets the ten low bits whatever the input holds.
    partition.m_dwEvidenceFlags = 0x3FF;
    FatBuildTask task;
    task.Clear();
    // The task keeps plain pointers to these locals, which must outlive the worker call.
    task.partition = &partition;
    task.device = &device;
    // The first byte also picks the mode, so inputs reach both; empty input gives 0.
    task.includeLiveOrIndex = size > 0 ? data[0] & 1 : 0;
    BuildFatQuickTreeWorker(&task);
    FreeNodeTree(task.result);
    return 0;
}
