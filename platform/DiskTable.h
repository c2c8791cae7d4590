// The numbered list of whole disks: disk N of the program is entry N of this table.
//
// The table is taken from <sysfs>/block: SCSI/SATA/USB (sd), old IDE (hd), virtio (vd), Xen (xvd),
// NVMe namespaces (nvmeXnY), memory cards (mmcblkN, without their boot and RPMB areas) and loop
// devices that have a backing file (attached images). RAM disks, zram, device-mapper, md, optical
// and floppy drives are left out. Names are sorted naturally (sdb before sdaa is not promised,
// but vda2 before vda10 is) and only the first kMaxDisks are numbered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemRoots.h"
#include "platform/Types.h"

constexpr int kMaxDisks = 20;

struct DiskEntry {
    std::string name;    // "sda"
    std::string node;    // <dev>/sda
    std::string sysDir;  // <sysfs>/block/sda
};

struct PartitionNode {
    u32 number = 0;        // the kernel's partition number
    u64 startSector = 0;   // on the disk, 512-byte units
    u64 sectorCount = 0;
    std::string name;      // "sda1"
    std::string node;      // <dev>/sda1
    std::string devNumbers;  // "8:1", as the mount table names it
};

// Names compare by their letter runs as text and their digit runs as numbers.
bool NaturalLess(std::string_view a, std::string_view b);

// Whether a /sys/block entry is a disk the program lists (sysDir is needed for loop devices).
bool IsListedDisk(const std::string& name, const std::string& sysDir);

// At most kMaxDisks entries, sorted.
std::vector<DiskEntry> ListDisks(const SystemRoots& roots);

// The partitions the kernel made of a disk, by number.
std::vector<PartitionNode> ListPartitions(const SystemRoots& roots, const DiskEntry& disk);
