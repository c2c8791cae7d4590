#include "filesystems/VolumeProbes.h"

#include "filesystems/BootSectorChecks.h"
#include "filesystems/ext2/Ext2Volume.h"
#include "storage/VolumeLabels.h"

CFatVolumeAnalyze::CFatVolumeAnalyze(IStorageDevice* device, u64 sector) {
    u8 boot[kSectorSize];
    if (!device || !device->ReadSectors(boot, sector, 1)) return;
    const FatGeometry g = ReadFatGeometry(boot);
    if (g.kind == FS_NONE) return;
    m_kind = g.kind;
    m_totalSectors = g.totalSectors;
    char label[kLabelBufferSize] = {};
    if (ReadFatVolumeLabel(device, sector, boot, label)) std::memcpy(m_label, label, sizeof m_label);
    m_label[kVolumeLabelSize - 1] = '\0';
}

CNtfsVolumeAnalyze::CNtfsVolumeAnalyze(IStorageDevice* device, u64 sector) {
    u8 boot[kSectorSize];
    if (!device || !device->ReadSectors(boot, sector, 1)) return;
    if (!IsValidNtfsBootSector(boot)) return;
    m_kind = FS_NTFS;
    // The count is a 64-bit field; all of it is kept so that volumes of 2 TiB and more keep
    // their size.
    m_totalSectors = LoadLE64(boot + 40);
}

std::unique_ptr<IVolume> ProbeVolume(IStorageDevice* device, u64 sector) {
    std::unique_ptr<IVolume> probe = std::make_unique<CNtfsVolumeAnalyze>(device, sector);
    if (probe->GetFileSystemKind() != FS_NONE) return probe;
    probe = std::make_unique<CFatVolumeAnalyze>(device, sector);
    if (probe->GetFileSystemKind() != FS_NONE) return probe;
    return std::make_unique<CExt2Volume>(device, sector);
}
