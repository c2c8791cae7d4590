// volumes IMAGE: the volumes of an image file read as a disk, through the enumeration that
// discovery runs on every physical disk. One line "volume START SIZE TYPE LABEL" per volume
// (sectors; TYPE the file-system type number), then "volumes N".
#include <cinttypes>
#include <cstdio>

#include "bench/sv-drive/Roads.h"
#include "discovery/BasicVolumes.h"
#include "storage/ImageOpener.h"

int VolumesRoad(const std::vector<const char*>& args) {
    if (args.size() != 1) return kBadArguments;
    std::unique_ptr<IStorageDevice> image = OpenImageDevice(args[0]);
    if (!image || image->GetSectorCount() == 0) {
        std::fprintf(stderr, "cannot read %s\n", args[0]);
        return 1;
    }
    std::vector<BasicVolumeInfo> volumes;
    EnumerateBasicVolumes(image.get(), volumes);
    for (const BasicVolumeInfo& v : volumes)
        std::printf("volume %" PRIu64 " %" PRIu64 " %u %s\n", v.startSector, v.sectorCount, v.fileSystemType, v.label);
    std::printf("volumes %zu\n", volumes.size());
    return 0;
}
