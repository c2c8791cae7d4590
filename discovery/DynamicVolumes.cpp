/*
 * Turns the volume plans read from dynamic disks into readable devices, and those into records for
 * the volume list. AssembleDynamicVolumes runs ParseDiskDatabase over each disk with one shared
 * result list, which is how a volume described on several disks is kept once. Each plan gets its
 * size and file system before its device is built, and the finished device is then probed for type
 * and label. MakeDynamicVolumeRecord finally moves the device into a record.
 */
#include "discovery/DynamicVolumes.h"

#include <cstdio>

#include "filesystems/Volume.h"
#include "filesystems/VolumeLabels.h"
#include "filesystems/fat/FATDBR.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "storage/FileSystemNames.h"

// The partition type gives a first guess at the file system, and a recognised boot sector
// overrides it. For the size it is the other way round: the members decide, and the boot sector is
// used only when they give none.
void SetVolumeSizeAndFileSystem(DynamicVolumePlan& plan) {
    DynamicVolumeDescriptor& d = plan.descriptor;
    d.fileSystemType = MbrTypeToFileSystem(plan.partitionType);

    u8 boot[kSectorSize];
    bool haveBoot = false;
    u32 bootType = FS_NONE;
    u64 bootSize = 0;
    if (!plan.components.empty() && !plan.components[0].members.empty()) {
        // The first member of the first component is taken to hold the volume's sector 0. When its
        // disk is absent or cannot be read, the guess from the partition type stands.
        const MemberExtent& first = plan.components[0].members[0];
        if (first.disk != nullptr && first.disk->ReadSectors(boot, first.startSector, 1)) {
            haveBoot = true;
            CFATDBR fat(boot);
            CNTFSDBR ntfs;
            if (fat.IsValid()) {
                bootType = fat.GetFatType();
                bootSize = fat.GetTotalSectors();
            } else if (ntfs.Load(boot)) {
                bootType = FS_NTFS;
                // The NTFS count leaves out the backup boot sector at the end of the volume, so a
                // stored 2047 means 2048 sectors.
                bootSize = ntfs.GetTotalSectors() + 1;
            }
        }
    }
    if (bootType != FS_NONE) d.fileSystemType = bootType;

    u64 size = 0;
    if (SizeFromMembers(plan, &size)) d.sectorCount = size;
    else if (haveBoot && bootType != FS_NONE) d.sectorCount = bootSize;
}

DynamicVolumeInfo MakeDynamicVolumeInfo(std::unique_ptr<IDynamicDevice> device) {
    DynamicVolumeInfo info;
    info.sectorCount = device->GetSectorCount();

    std::vector<const MemberExtent*> members;
    device->GetMemberExtents(members);
    info.onDynamicDisks = true;
    // Members whose disk is absent do not count against the volume; one present disk that is not
    // dynamic is enough to clear the flag.
    for (const MemberExtent* m : members)
        if (m->disk != nullptr && !IsDynamicDisk(m->disk)) info.onDynamicDisks = false;
    // The device's own letter is taken only when the flag held; 0 lets the caller choose one.
    info.driveLetter = info.onDynamicDisks ? device->GetDriveLetter() : 0;

    info.fileSystemType = device->GetFileSystemKind();
    std::unique_ptr<IVolume> probe = ProbeVolume(device.get(), 0);
    info.fileSystemType = probe->GetFileSystemKind();
    if (info.fileSystemType == FS_FAT12 || info.fileSystemType == FS_FAT16 || info.fileSystemType == FS_FAT32)
        ReadFatLabelFromDevice(device.get(), info.label);
    else if (info.fileSystemType == FS_NTFS)
        ReadNtfsLabelFromDevice(device.get(), info.label);
    info.label[sizeof info.label - 1] = '\0';

    std::snprintf(info.typeText, sizeof info.typeText, "%s", GetDynamicVolumeTypeText(device->GetVolumeType()));
    info.device = std::move(device);
    return info;
}

u32 ParseDiskDatabase(IStorageDevice* disk, const std::vector<IStorageDevice*>& disks,
                      std::vector<DynamicVolumeInfo>& volumes) {
    std::vector<DynamicVolumePlan> plans;
    ReadDynamicVolumePlans(disk, disks, plans);
    u32 added = 0;
    for (DynamicVolumePlan& plan : plans) {
        SetVolumeSizeAndFileSystem(plan);
        std::unique_ptr<IDynamicDevice> device(BuildDynamicVolumeDevice(plan));
        // A plan no device can be built from is passed over and not counted.
        if (!device) continue;
        bool known = false;
        // Compares with everything found so far, including volumes from earlier disks. A mirror
        // described on disks 0 and 1 is added while reading disk 0 and dropped while reading disk
        // 1.
        for (const DynamicVolumeInfo& v : volumes)
            if (v.device.get() == device.get() || device->IsSameVolume(v.device.get())) known = true;
        if (known) continue;  // the same volume, found again through another disk of its group
        volumes.push_back(MakeDynamicVolumeInfo(std::move(device)));
        ++added;
    }
    return added;
}

u32 AssembleDynamicVolumes(const std::vector<IStorageDevice*>& disks, std::vector<DynamicVolumeInfo>& volumes) {
    u32 added = 0;
    for (IStorageDevice* disk : disks) added += ParseDiskDatabase(disk, disks, volumes);
    return added;
}

// Takes the device out of info, which must hold one on entry and is left with a null pointer.
PartitionDeviceRecord MakeDynamicVolumeRecord(DynamicVolumeInfo& info, char letter,
                                              const std::function<i32(IStorageDevice*)>& diskNumber,
                                              const std::function<std::string(IStorageDevice*)>& diskText) {
    PartitionDeviceRecord r;
    r.kind = kRecordVolume;
    r.dynamic = 1;
    r.fileSystemType = info.fileSystemType;
    r.driveLetter = letter;
    SetRecordText(r.label, info.label);
    std::vector<const MemberExtent*> members;
    info.device->GetMemberExtents(members);
    std::string text;
    u32 slot = 0;
    for (const MemberExtent* m : members) {
        // Absent disks use no slot, so the filled extents are contiguous. Members beyond
        // kMaxMemberExtents are left out of both the extents and the text.
        if (m->disk == nullptr || slot >= kMaxMemberExtents) continue;
        r.extents[slot++] = RecordExtent{m->startSector, m->sectorCount, m->disk, diskNumber(m->disk)};
        if (!text.empty()) text += '\n';
        text += diskText(m->disk);
    }
    SetRecordText(r.text, text.c_str());
    const DynamicVolumeDescriptor& d = info.device->GetDescriptor();
    r.linuxName = std::string(d.diskGroup) + "/" + d.volumeName;
    // Comes last because the members and the descriptor above are reached through info.device.
    r.device = info.device.release();
    return r;
}
