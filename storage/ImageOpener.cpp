/*
 * Chooses the device for a path by its extension alone, without looking at the content, and
 * returns it only if its files could be found or opened.
 */
#include "storage/ImageOpener.h"

#include <cctype>

#include "storage/ImageFileDevice.h"
#include "storage/ImageFileDeviceWithDecompress.h"

bool IsSlicedImagePath(const std::string& path) {
    static const char kExtension[] = ".vmk";
    const size_t n = sizeof kExtension - 1;
    // At least one character must precede the extension, which also keeps the index in the last
    // line from going below zero.
    if (path.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != kExtension[i]) return false;
    }
    // A file named just ".vmk" in a folder has no base name and counts as raw.
    return path[path.size() - n - 1] != '/';
}

std::unique_ptr<IStorageDevice> OpenImageDevice(const std::string& path, std::string* error) {
    if (IsSlicedImagePath(path)) {
        auto image = std::make_unique<CImageFileDeviceWithDecompress>(path.c_str());
        if (!image->CheckSliceFiles()) {
            if (error != nullptr) *error = "the disk image " + path + " is incomplete: a slice or its list is missing";
            return nullptr;
        }
        return image;
    }
    auto raw = std::make_unique<CImageFileDevice>(path.c_str());
    if (!raw->IsOpen()) {
        if (error != nullptr) *error = "cannot open " + path;
        return nullptr;
    }
    raw->GetSectorCount();
    return raw;
}
