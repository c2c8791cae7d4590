#include "app/controllers/QuickTreeEntries.h"

#include "filesystems/fat/FatTreeBuilder.h"
#include "filesystems/ntfs/NtfsQuickTree.h"

namespace {

// The FAT builder asks for a wait that returns once the worker is done; pumping until then is
// that wait. Without a pump the builder simply joins its worker.
BuildWaitFunction WaitByPumping(const std::function<void()>& pump) {
    if (!pump) return {};
    return [&pump](const std::atomic<int>& done) {
        while (done.load() == 0) pump();
    };
}

}  // namespace

CFileSystemNode* RunFatQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device, u32 fatType, int includeLive,
                                  const std::function<void()>& pump) {
    return BuildFatTreeWithProgress(callback, device, fatType, includeLive, WaitByPumping(pump));
}

CFileSystemNode* RunNtfsQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device,
                                   const std::function<void()>& pump) {
    NtfsBuildParams params;
    InitNtfsBuildParams(&params, device);
    return BuildNtfsTree(&params, device, callback, pump);
}
