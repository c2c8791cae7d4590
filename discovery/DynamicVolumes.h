// The volumes of dynamic disks, assembled from the database every disk of a group carries
// (storage/LdmDatabase.h) into devices (storage/DynamicVolumeDevice.h), named by the volume
// probes and turned into the volume records discovery lists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/PartitionDeviceRecord.h"
#include "storage/LdmDatabase.h"

struct DynamicVolumeInfo {
    u64 sectorCount = 0;
    char typeText[40] = {};
    u32 fileSystemType = 7;
    char label[100] = {};
    char driveLetter = 0;
    // Every disk the volume's members lie on is a dynamic disk; only such volumes get a letter.
    bool onDynamicDisks = false;
    std::unique_ptr<IDynamicDevice> device;
};

// Sets the descriptor's file system and size before the device is built. The file system is the
// one the partition type suggests, replaced by the one the boot sector at the first member's
// start shows (FAT, else NTFS) when that member's disk is there. The size comes from the members
// (SizeFromMembers) when they are all there, else from that boot sector (FAT: its total sectors;
// NTFS: its total sectors + 1), else the volume record's size stays.
void SetVolumeSizeAndFileSystem(DynamicVolumePlan& plan);

// The volumes the database of one disk completes, appended to volumes unless an equal one
// (IsSameVolume) is there already. Answers how many it added.
u32 ParseDiskDatabase(IStorageDevice* disk, const std::vector<IStorageDevice*>& disks,
                      std::vector<DynamicVolumeInfo>& volumes);
// ParseDiskDatabase for every disk of the list.
u32 AssembleDynamicVolumes(const std::vector<IStorageDevice*>& disks, std::vector<DynamicVolumeInfo>& volumes);

// The summary of a new device: its size, type text, file system and label from the probes at
// its sector 0, and whether every member disk is dynamic.
DynamicVolumeInfo MakeDynamicVolumeInfo(std::unique_ptr<IDynamicDevice> device);

// The volume record of an assembled volume, which takes over its device: kind 0, dynamic 1, the
// extents of the members that have a disk (diskNumber gives each disk's number) and one text
// line per such member (diskText), the Linux name "<disk group>/<volume name>".
PartitionDeviceRecord MakeDynamicVolumeRecord(DynamicVolumeInfo& info, char letter,
                                              const std::function<i32(IStorageDevice*)>& diskNumber,
                                              const std::function<std::string(IStorageDevice*)>& diskText);
