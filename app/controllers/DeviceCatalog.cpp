/*
 * Supplies disks and volumes from two sources: the disks of this machine, and image files that
 * stand in for disks. Either way the disk list is filled first and the volumes are derived from
 * it, so CollectDiskDevices has to run before CollectVolumes. The lists hold raw pointers that
 * their user must free, and volume records point back at the disks, which must outlive them. The
 * sliced image opener works apart from these lists and either opens an image or just reads its
 * description.
 */
#include "app/controllers/DeviceCatalog.h"

#include <cstring>

#include "filesystems/Volume.h"
#include "platform/DiskInfo.h"
#include "storage/DiskDevice.h"
#include "discovery/BasicVolumes.h"
#include "discovery/DynamicVolumes.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageFileDeviceWithDecompress.h"
#include "storage/ImageOpener.h"
#include "storage/VolumeDevice.h"

void SystemDeviceCatalog::CollectDiskDevices(DiskDeviceList& disks) { ::CollectDiskDevices(disks); }

void SystemDeviceCatalog::CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) {
    // The constructor is given both lists and nothing further is called on the object, so the
    // volumes are in place when this function returns.
    CCollectAllBasicPartitionandDynamicVolume collect(disks, volumes);
}

bool SystemDeviceCatalog::IsVolumeAccessible(const PartitionDeviceRecord& record) {
    // A volume of dynamic disks has no node of its own: it is accessible when its own device
    // reads its first sector.
    if (record.dynamic != 0) {
        u8 sector[kSectorSize];
        return record.device != nullptr && record.device->ReadSectors(sector, 0, 1) != 0;
    }
    // A mounted volume answers the free-space query. Deleted files are best recovered from a
    // volume that is not mounted, so one whose first sector reads counts as well.
    CVolumeDevice volume(record.driveLetter);
    // The volume is opened afresh by its letter and record.device is not used. The sector read is
    // tried just when the free-space query fails, and a volume that cannot be opened counts as
    // inaccessible.
    bool accessible = false;
    if (volume.Open()) {
        u8 sector[kSectorSize];
        accessible = volume.IsAccessible() || volume.ReadSectors(sector, 0, 1);
    }
    volume.Close();
    return accessible;
}

std::string DiskRowNameFromIdentity(const char* vendor, const char* product, const char* busText) {
    std::string name;
    // A vendor that is empty or starts with '(' is left out: "ATA", "X1", "SATA" gives "ATA  X1
    // SATA", while "(none)" in place of "ATA" gives "X1  SATA".
    if (vendor[0] != '\0' && vendor[0] != '(') name = std::string(vendor) + "  ";
    return name + product + "  " + busText;
}

std::string SystemDeviceCatalog::DiskRowName(IStorageDevice* disk) {
    DiskIdentity id;
    auto* physical = dynamic_cast<CDiskDevice*>(disk);
    if (physical == nullptr || !physical->GetDiskIdentity(&id)) return {};
    return DiskRowNameFromIdentity(id.vendor, id.product, id.busTypeText);
}

u32 SystemDeviceCatalog::DiskHeadCount(IStorageDevice* disk) {
    auto* physical = dynamic_cast<CDiskDevice*>(disk);
    // A disk that is not a CDiskDevice, or a null pointer, fails the cast and gets the fallback of
    // 255 heads.
    return physical != nullptr ? physical->GetHeadCount() : 255;
}

bool SystemDeviceCatalog::IsUsbDisk(IStorageDevice* disk) {
    DiskIdentity id;
    auto* physical = dynamic_cast<CDiskDevice*>(disk);
    return physical != nullptr && physical->GetDiskIdentity(&id) && id.busType == kBusUsb;
}

std::string ImageDiskCatalog::DiskRowName(IStorageDevice* disk) {
    if (auto* image = dynamic_cast<CImageFileDevice*>(disk)) return image->GetPath();
    if (auto* sliced = dynamic_cast<CImageFileDeviceWithDecompress*>(disk)) return sliced->GetIndexPath();
    return {};
}

void ImageDiskCatalog::CollectDiskDevices(DiskDeviceList& disks) {
    // A ".vmk" path is a sliced image, anything else a raw one.
    for (const std::string& path : m_paths) {
        if (std::unique_ptr<IStorageDevice> device = OpenImageDevice(path)) disks.push_back(device.release());
    }
}

std::unique_ptr<IStorageDevice> SlicedImageOpener::OpenSlicedImage(const std::string& indexPath) {
    auto image = std::make_unique<CImageFileDeviceWithDecompress>(indexPath.c_str());
    if (!image->CheckSliceFiles()) return nullptr;
    return image;
}

bool SlicedImageOpener::ReadImageInfo(const std::string& indexPath, SlicedImageInfo* info) {
    CImageFileDeviceWithDecompress image(indexPath.c_str());
    // Only the index has to open here; the slice files are not checked, unlike in OpenSlicedImage.
    if (!image.IsIndexOpen()) return false;
    char name[260];
    image.GetSourceName(name);
    info->sourceName = name;
    info->sectorCount = image.GetSectorCount();
    info->heads = image.GetSourceHeadCount();
    return true;
}

void ImageDiskCatalog::CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) {
    char nextLetter = 'C';
    for (size_t diskNumber = 0; diskNumber < disks.size(); ++diskNumber) {
        IStorageDevice* disk = disks[diskNumber];
        std::vector<BasicVolumeInfo> found;
        if (m_wholeImages) {
            BasicVolumeInfo whole;
            whole.sectorCount = disk->GetSectorCount();
            std::unique_ptr<IVolume> probe = ProbeVolume(disk, 0);
            whole.fileSystemType = probe->GetFileSystemKind();
            probe->GetVolumeLabel(whole.label, sizeof whole.label);
            whole.device = std::make_unique<CBasicPartitionDevice>(disk, 0, whole.sectorCount);
            found.push_back(std::move(whole));
        } else {
            EnumerateBasicVolumes(disk, found);
        }
        for (BasicVolumeInfo& v : found) {
            // An entry without a device is skipped before the lettering, so it uses up no letter.
            if (!v.device) continue;
            PartitionDeviceRecord r;
            r.kind = kRecordVolume;
            // The record takes the device over as a raw pointer, to be freed along with the volume
            // list.
            r.device = v.device.release();
            r.fileSystemType = v.fileSystemType;
            // Letters are made up in order of discovery: NTFS, no file system, FAT32 gives C,
            // none, D. After 'Z' further volumes stay without one.
            if (v.fileSystemType != FS_NONE && nextLetter <= 'Z') r.driveLetter = nextLetter++;
            std::memcpy(r.label, v.label, sizeof r.label);
            // A label that fills the whole field loses its last character to the terminator.
            r.label[sizeof r.label - 1] = '\0';
            r.extents[0] = {v.startSector, v.sectorCount, disk, static_cast<i32>(diskNumber)};
            const std::string& path = diskNumber < m_paths.size() ? m_paths[diskNumber] : std::string();
            std::strncpy(r.text, "image file", sizeof r.text - 1);
            // A volume at sector 0 is named by the path alone, others add their start: "a.img"
            // with start 2048 becomes "a.img@2048".
            r.linuxName = v.startSector == 0 ? path : path + "@" + std::to_string(v.startSector);
            volumes.push_back(std::move(r));
        }
    }
    // The volumes the images' dynamic-disk databases describe, lettered as the basic ones.
    if (m_wholeImages) return;
    std::vector<DynamicVolumeInfo> dynamicVolumes;
    AssembleDynamicVolumes(disks, dynamicVolumes);
    auto diskNumber = [&](IStorageDevice* d) {
        // The disk number is the position in the list, the same numbering the basic volumes'
        // extents use; -1 marks a disk that is not in it.
        for (size_t i = 0; i < disks.size(); ++i)
            if (disks[i] == d) return static_cast<i32>(i);
        return -1;
    };
    auto diskText = [](IStorageDevice*) { return std::string("image file"); };
    for (DynamicVolumeInfo& v : dynamicVolumes) {
        // Lettering continues from the basic volumes: if those took C and D, the first lettered
        // one here gets E. The counter moves on just for lettered volumes; the others get 0.
        const bool lettered = v.onDynamicDisks && v.fileSystemType != FS_NONE && nextLetter <= 'Z';
        volumes.push_back(MakeDynamicVolumeRecord(v, lettered ? nextLetter++ : 0, diskNumber, diskText));
    }
}

// The letters of image volumes are invented above, so the test reads through the record's own
// device and asks no mounted volume.
bool ImageDiskCatalog::IsVolumeAccessible(const PartitionDeviceRecord& record) {
    if (record.device == nullptr) return false;
    u8 sector[kSectorSize];
    return record.device->ReadSectors(sector, 0, 1) != 0;
}
