// The quick tree builds of one volume, as the device controllers call them: each runs the
// engine's builder, which works on one worker thread and returns when that worker has ended,
// calling pump while it waits (and sleeping on the worker between two calls).
#pragma once

#include <functional>

#include "platform/Types.h"

class CFileSystemNode;
class IDIRBuildCallback;
class IStorageDevice;

// The quick FAT build of a whole volume (it starts at the device's sector 0); fatType is the
// volume's FileSystemType, which decides the evidence the build takes for granted.
CFileSystemNode* RunFatQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device, u32 fatType, int includeLive,
                                  const std::function<void()>& pump);
CFileSystemNode* RunNtfsQuickBuild(IDIRBuildCallback* callback, IStorageDevice* device,
                                   const std::function<void()>& pump);
