// volumes IMAGE [IMAGE ...]: the volumes of image files read as the disks of one machine,
// through the enumeration that discovery runs on every physical disk. One line
// "volume START SIZE TYPE LABEL" per basic volume of each image in turn (sectors; TYPE the
// file-system type number), then one line "dynamic TYPETEXT SIZE TYPE LABEL" per volume the
// images' dynamic-disk database describes, then "volumes N" counting both.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "bench/sv-drive/Roads.h"
#include "discovery/BasicVolumes.h"
#include "discovery/DynamicVolumes.h"
#include "storage/ImageOpener.h"

int VolumesRoad(const std::vector<const char*>& args) {
    if (args.empty()) return kBadArguments;
    std::vector<std::unique_ptr<IStorageDevice>> images;
    std::vector<IStorageDevice*> disks;
    for (const char* path : args) {
        images.push_back(OpenImageDevice(path));
        if (!images.back() || images.back()->GetSectorCount() == 0) {
            std::fprintf(stderr, "cannot read %s\n", path);
            return 1;
        }
        disks.push_back(images.back().get());
    }
    size_t count = 0;
    for (IStorageDevice* disk : disks) {
        std::vector<BasicVolumeInfo> volumes;
        EnumerateBasicVolumes(disk, volumes);
        for (const BasicVolumeInfo& v : volumes)
            std::printf("volume %" PRIu64 " %" PRIu64 " %u %s\n", v.startSector, v.sectorCount, v.fileSystemType,
                        v.label);
        count += volumes.size();
    }
    std::vector<DynamicVolumeInfo> dynamicVolumes;
    AssembleDynamicVolumes(disks, dynamicVolumes);
    for (const DynamicVolumeInfo& v : dynamicVolumes)
        std::printf("dynamic %s %" PRIu64 " %u %s\n", v.typeText, v.sectorCount, v.fileSystemType, v.label);
    count += dynamicVolumes.size();
    std::printf("volumes %zu\n", count);
    return 0;
}
