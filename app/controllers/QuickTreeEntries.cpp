#include "app/controllers/QuickTreeEntries.h"

#include <chrono>

#include "filesystems/fat/FatTreeBuilder.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "platform/WorkerEntry.h"

namespace {

// Between two turns of the events the caller sleeps on the worker's done flag, so that waiting
// never keeps a processor busy and the wait still ends as soon as the worker does.
constexpr std::chrono::milliseconds kPumpInterval{10};

}  // namespace

CFileSystemNode* RunFatQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device, u32 fatType, int includeLive,
                                  const std::function<void()>& pump) {
    return BuildFatTreeWithProgress(callback, device, fatType, includeLive, PumpWhileWaiting(pump, kPumpInterval));
}

CFileSystemNode* RunNtfsQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device,
                                   const std::function<void()>& pump) {
    NtfsBuildParams params;
    InitNtfsBuildParams(&params, device);
    return BuildNtfsTree(&params, device, callback, PumpWhileWaiting(pump, kPumpInterval));
}
