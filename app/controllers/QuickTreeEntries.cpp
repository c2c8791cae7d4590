#include "app/controllers/QuickTreeEntries.h"

CFileSystemNode* RunFatQuickBuild(IDIRBuildCallback* callback, CFATSearchedPartitionInfo* partition,
                                  IStorageDevice* device, int includeLive, const std::function<void()>& pump) {
    return nullptr;
}

CFileSystemNode* RunNtfsQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device,
                                   const std::function<void()>& pump) {
    return nullptr;
}
