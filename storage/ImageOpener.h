// Opens a path the user gives as a recovery source: a file name ending in ".vmk" is the index of a
// sliced disk image, anything else a raw image read sector by sector.
#pragma once

#include <memory>
#include <string>

#include "storage/StorageDevice.h"

// Whether the file name ends in ".vmk" (in any letter case).
bool IsSlicedImagePath(const std::string& path);

// The device over the image, or null with a reason in *error: a sliced image whose slices are not
// all there (CheckSliceFiles), or a file that cannot be opened.
std::unique_ptr<IStorageDevice> OpenImageDevice(const std::string& path, std::string* error = nullptr);
