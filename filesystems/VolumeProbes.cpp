/*
 * Recognises the file system at one sector and records its kind, size and label while the probe
 * object is being built. The constructors here return early when the boot sector cannot be read or
 * is refused, which leaves m_kind at FS_NONE. ProbeVolume relies on that value to move on to the
 * next probe, so m_kind must be set only once the boot sector is accepted.
 */
#include "filesystems/VolumeProbes.h"

#include "filesystems/ext2/Ext2Volume.h"
#include "filesystems/fat/FATDBR.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/VolumeLabels.h"

CFatVolumeAnalyze::CFatVolumeAnalyze(IStorageDevice* device, u64 sector) {
    u8 boot[kSectorSize];
    if (!device || !device->ReadSectors(boot, sector, 1)) return;
    CFATDBR dbr(boot);
    if (!dbr.IsValid()) return;
    m_kind = static_cast<FileSystemType>(dbr.GetFatType());
    m_totalSectors = dbr.GetTotalSectors();
    char label[kLabelBufferSize] = {};
    // A missing label keeps the kind and size and leaves m_label empty. The copy takes sizeof
    // m_label bytes, so kLabelBufferSize must not be smaller than kVolumeLabelSize.
    if (ReadFatVolumeLabel(device, sector, dbr, label)) std::memcpy(m_label, label, sizeof m_label);
    m_label[kVolumeLabelSize - 1] = '\0';
}

CNtfsVolumeAnalyze::CNtfsVolumeAnalyze(IStorageDevice* device, u64 sector) {
    u8 boot[kSectorSize];
    if (!device || !device->ReadSectors(boot, sector, 1)) return;
    CNTFSDBR dbr;
    if (!dbr.Load(boot)) return;
    m_kind = FS_NTFS;
    // All 64 bits of the count: volumes of 2 TiB and more keep their size.
    m_totalSectors = dbr.GetTotalSectors();
    char label[kLabelBufferSize] = {};
    if (ReadNtfsVolumeLabel(device, sector, dbr, label)) std::memcpy(m_label, label, sizeof m_label);
    m_label[kVolumeLabelSize - 1] = '\0';
}

std::unique_ptr<IVolume> ProbeVolume(IStorageDevice* device, u64 sector) {
    std::unique_ptr<IVolume> probe = std::make_unique<CNtfsVolumeAnalyze>(device, sector);
    if (probe->GetFileSystemKind() != FS_NONE) return probe;
    probe = std::make_unique<CFatVolumeAnalyze>(device, sector);
    if (probe->GetFileSystemKind() != FS_NONE) return probe;
    return std::make_unique<CExt2Volume>(device, sector);
}
