// Where the device pages' controllers collect the disks and volumes they list.
#pragma once

#include <string>
#include <vector>

#include "discovery/DeviceDiscovery.h"
#include "discovery/PartitionDeviceRecord.h"
#include "app/controllers/WizardServices.h"

class IDeviceCatalog {
public:
    virtual ~IDeviceCatalog() = default;
    // Fills the disk list; the caller owns the devices.
    virtual void CollectDiskDevices(DiskDeviceList& disks) = 0;
    // Appends the volumes of those disks; the caller owns the records' devices. Adds nothing for
    // an empty disk list.
    virtual void CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) = 0;
    // Whether the volume opens by its drive letter and can be read.
    virtual bool IsVolumeAccessible(const PartitionDeviceRecord& record) = 0;

    // What the partition recovery's disk page shows and keeps of a disk of the list: the row
    // name, the heads per cylinder (255 when the geometry cannot be read) and whether the disk
    // is on the USB bus.
    virtual std::string DiskRowName(IStorageDevice* disk) = 0;
    virtual u32 DiskHeadCount(IStorageDevice* disk) = 0;
    virtual bool IsUsbDisk(IStorageDevice* disk) = 0;
};

// "VENDOR  PRODUCT  BUS", or "PRODUCT  BUS" when the vendor text is empty or starts with '('
// (drives that report no vendor put a placeholder in parentheses there).
std::string DiskRowNameFromIdentity(const char* vendor, const char* product, const char* busText);

// The machine's own disks and volumes.
class SystemDeviceCatalog : public IDeviceCatalog {
public:
    void CollectDiskDevices(DiskDeviceList& disks) override;
    void CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) override;
    bool IsVolumeAccessible(const PartitionDeviceRecord& record) override;
    std::string DiskRowName(IStorageDevice* disk) override;
    u32 DiskHeadCount(IStorageDevice* disk) override;
    bool IsUsbDisk(IStorageDevice* disk) override;
};

// Image files taken as disks: each image's volumes come from its own partition tables (or a file
// system that fills it), read as discovery reads a physical disk; the recognised ones get drive
// letters from C on, in order. Tests and the headless driver use it.
class ImageDiskCatalog : public IDeviceCatalog {
public:
    // With wholeImages each image is one volume that starts at its first sector, whatever tables
    // it holds.
    explicit ImageDiskCatalog(std::vector<std::string> imagePaths, bool wholeImages = false)
        : m_paths(std::move(imagePaths)), m_wholeImages(wholeImages) {}

    void CollectDiskDevices(DiskDeviceList& disks) override;
    void CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) override;
    // A volume is accessible when its first sector reads.
    bool IsVolumeAccessible(const PartitionDeviceRecord& record) override;
    // An image disk is named by its path, has 255 heads and is never on the USB bus.
    std::string DiskRowName(IStorageDevice* disk) override;
    u32 DiskHeadCount(IStorageDevice*) override { return 255; }
    bool IsUsbDisk(IStorageDevice*) override { return false; }

private:
    std::vector<std::string> m_paths;
    bool m_wholeImages;
};

// Opens sliced disk images (an index file, its slice list and slices) for the controllers.
class SlicedImageOpener : public IImageOpener {
public:
    std::unique_ptr<IStorageDevice> OpenSlicedImage(const std::string& indexPath) override;
    bool ReadImageInfo(const std::string& indexPath, SlicedImageInfo* info) override;
};
