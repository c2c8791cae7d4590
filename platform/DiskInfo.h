// What sysfs tells about a disk: the bus it hangs on and its identity texts.
#pragma once

#include <string>

#include "platform/Types.h"

// Storage bus type codes as the identity record stores them.
enum : u32 {
    kBusUnknown = 0,
    kBusScsi = 1,
    kBusAtapi = 2,
    kBusAta = 3,
    kBus1394 = 4,
    kBusSsa = 5,
    kBusFibre = 6,
    kBusUsb = 7,
    kBusRaid = 8,
    kBusSas = 10,
    kBusSd = 12,
    kBusVirtual = 14,
    kBusFileBackedVirtual = 15,
    kBusNvme = 17,
};

struct DiskInfo {
    u32 busType = kBusUnknown;
    std::string vendor;    // raw texts, at most 259 bytes each, untrimmed
    std::string product;
    std::string revision;
    std::string serial;
    bool removable = false;
};

// The bus from the device's place in the sysfs device tree (the resolved path of block/<name>):
// a USB bridge or an ATA port on the way decides it; a plain sd disk is SCSI.
u32 BusTypeFromDevicePath(const std::string& resolvedPath, const std::string& name);

// Reads <sysDir>/device/{vendor,model,rev,serial,vpd_pg80}, <sysDir>/serial and removable; a USB
// disk without a serial there gets its USB device's serial number.
DiskInfo ReadDiskInfo(const std::string& sysDir, const std::string& name);
