// Where the device pages' controllers collect the disks and volumes they list.
#pragma once

#include <string>
#include <vector>

#include "discovery/DeviceDiscovery.h"
#include "discovery/PartitionDeviceRecord.h"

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
};

// The machine's own disks and volumes.
class SystemDeviceCatalog : public IDeviceCatalog {
public:
    void CollectDiskDevices(DiskDeviceList& disks) override;
    void CollectVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes) override;
    bool IsVolumeAccessible(const PartitionDeviceRecord& record) override;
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

private:
    std::vector<std::string> m_paths;
    bool m_wholeImages;
};
