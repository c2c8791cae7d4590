// Discovery of the machine's disks and of every volume the user may choose on them.
//
// Disks come from the platform's disk table, in disk-number order. Each disk's partition tables
// are read by our own code (BasicVolumes.h); a volume is read through a partition window on its
// disk. Where the kernel made a partition node for a volume, the node and its mount point name
// the volume for display. Drive letters are handed out from C on, in discovery order, to the
// volumes whose file system is recognised, and the platform's letter table is filled with them.
// The volumes of dynamic disks come from the database those disks carry (DynamicVolumes.h) and
// are read through their own devices; they have no kernel node.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/SystemRoots.h"
#include "discovery/PartitionDeviceRecord.h"

class CDiskDevice;

// The open physical disks, in disk-number order; the list owns them.
using DiskDeviceList = std::vector<IStorageDevice*>;

// Deletes every object of a list of owned objects and empties it.
template <class T>
void DeleteListItems(std::vector<T*>& list) {
    for (T* item : list) delete item;
    list.clear();
}
// Deletes the devices the records own and empties the list.
void DeletePartitionDevices(PartitionDeviceList& list);

// Fills the disk list and logs the disk table.
void CollectDiskDevices(DiskDeviceList& disks);
void CollectDiskDevices(DiskDeviceList& disks, const SystemRoots& roots);

// "VENDOR  PRODUCT  BUS" (or "PRODUCT  BUS" without a vendor), at most 49 characters.
std::string DiskInfoText(CDiskDevice& disk);

class CCollectAllBasicPartitionandDynamicVolume {
public:
    // With disks in the list: appends the basic volumes, the dynamic volumes and the floppy
    // drives, then sorts. With an empty disk list it adds nothing.
    CCollectAllBasicPartitionandDynamicVolume(DiskDeviceList& disks, PartitionDeviceList& volumes);
    CCollectAllBasicPartitionandDynamicVolume(DiskDeviceList& disks, PartitionDeviceList& volumes,
                                              const SystemRoots& roots);

private:
    void CollectBasicVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes);
    // The volumes the dynamic-disk database of the disks describes.
    void CollectDynamicVolumes(DiskDeviceList& disks, PartitionDeviceList& volumes);
    void CollectFloppies(PartitionDeviceList& volumes);

    SystemRoots m_roots;
    char m_nextLetter = 'C';
};

// By drive letter ascending, equal letters in their order, then the records without a letter
// in their order.
void SortPartitionDevices(PartitionDeviceList& volumes);
