// Volume labels read from a FAT root directory or an NTFS $Volume record, for discovery and the
// volume probes.
#pragma once

#include "storage/StorageDevice.h"

class CFATDBR;

constexpr u32 kLabelBufferSize = 100;

// The label entry of a FAT volume's root directory; dbr is the volume's boot sector, at
// volumeStart on device. FAT12/16 read the fixed root directory; FAT32 follows the root cluster
// chain through the first FAT, never further than the volume has clusters. The search ends at
// the first entry that is not plausible. label receives kLabelBufferSize bytes. FALSE when
// there is no label.
BOOL ReadFatVolumeLabel(IStorageDevice* device, u64 volumeStart, const CFATDBR& dbr, char* label);
// The same for the boot sector at sector 0 of a device (the volumes of dynamic disks).
BOOL ReadFatLabelFromDevice(IStorageDevice* device, char* label);
BOOL ReadNtfsLabelFromDevice(IStorageDevice* device, char* label);
