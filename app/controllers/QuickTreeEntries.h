// The quick tree builds of one volume, as the device controllers call them: each runs the
// engine's builder, which works on one worker thread and returns when that worker has ended,
// calling pump while it waits.
#pragma once

#include <functional>

class CFATSearchedPartitionInfo;
class CFileSystemNode;
class IDIRBuildCallback;
class IStorageDevice;

CFileSystemNode* RunFatQuickBuild(IDIRBuildCallback* callback, CFATSearchedPartitionInfo* partition,
                                  IStorageDevice* device, int includeLive, const std::function<void()>& pump);
CFileSystemNode* RunNtfsQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device,
                                   const std::function<void()>& pump);
