/*
 * Turns a disk's sysfs folder into a bus code and identity texts. ReadDiskInfo resolves the folder
 * to its real place in the device tree and lets BusTypeFromDevicePath judge that path together
 * with the name. It then collects the texts and moves to the next serial number source only while
 * the serial is still empty. The bus code has to be set first, because the last source is tried
 * for USB disks alone.
 */
#include "platform/DiskInfo.h"

#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/Sysfs.h"

namespace {

bool HasComponent(const std::string& path, std::string_view prefix) {
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + pos, end - pos);
        // Only the start of a component is compared, so "usb" matches "usb2" in ".../usb2/2-1/..."
        // but not a component that has "usb" further in.
        if (part.substr(0, prefix.size()) == prefix) return true;
        pos = end + 1;
    }
    return false;
}

std::string FirstText(const std::string& dir, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        std::string t = ReadSysfsText(dir + "/" + n);
        if (!t.empty()) return t;
    }
    return {};
}

// Unit serial number VPD page: page code 0x80 in byte 1, length in bytes 2..3, text from byte 4.
std::string SerialFromVpd80(const std::string& path) {
    std::string page = ReadSysfsText(path, 4 + 255);
    // Plain char may be signed; without the cast the byte 0x80 would read as -128 and never equal
    // the page code.
    if (page.size() < 4 || static_cast<u8>(page[1]) != 0x80) return {};
    size_t length = (static_cast<u8>(page[2]) << 8) | static_cast<u8>(page[3]);
    // substr cuts at the end of the page, so a length larger than what was read is harmless.
    std::string text = page.substr(4, length);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// A USB disk's serial number is the USB device's own: the nearest folder above the disk that
// describes a USB device (it has idVendor) holds it.
std::string SerialFromUsbDevice(const std::string& resolvedPath) {
    std::string dir = resolvedPath;
    for (int depth = 0; depth < 32; ++depth) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        dir.resize(slash);
        // The walk ends at the first folder with idVendor even when its serial is empty, so a hub
        // further up never lends its number to the disk.
        if (SysfsExists(dir + "/idVendor")) return ReadSysfsText(dir + "/serial");
    }
    return {};
}

}  // namespace

u32 BusTypeFromDevicePath(const std::string& resolvedPath, const std::string& name) {
    if (name.rfind("loop", 0) == 0) return kBusFileBackedVirtual;
    // The path tests precede the sd test because USB and SATA disks are named sd too: sda below
    // "ata1" gives kBusAta, and sda below "virtio0" gives kBusVirtual, not kBusScsi.
    if (HasComponent(resolvedPath, "usb")) return kBusUsb;
    if (HasComponent(resolvedPath, "fw") || HasComponent(resolvedPath, "firewire")) return kBus1394;
    if (HasComponent(resolvedPath, "ata")) return kBusAta;
    if (HasComponent(resolvedPath, "end_device-") || HasComponent(resolvedPath, "port-")) return kBusSas;
    if (name.rfind("nvme", 0) == 0) return kBusNvme;
    if (name.rfind("mmcblk", 0) == 0) return kBusSd;
    if (name.rfind("vd", 0) == 0 || name.rfind("xvd", 0) == 0 || HasComponent(resolvedPath, "virtio")) {
        return kBusVirtual;
    }
    if (name.rfind("hd", 0) == 0) return kBusAta;
    if (name.rfind("sd", 0) == 0) return kBusScsi;
    return kBusUnknown;
}

DiskInfo ReadDiskInfo(const std::string& sysDir, const std::string& name) {
    DiskInfo info;
    char resolved[PATH_MAX];
    std::string devicePath = ::realpath(sysDir.c_str(), resolved) != nullptr ? std::string(resolved) : sysDir;
    info.busType = BusTypeFromDevicePath(devicePath, name);

    const std::string dev = sysDir + "/device";
    info.vendor = FirstText(dev, {"vendor"});
    info.product = FirstText(dev, {"model", "name"});
    info.revision = FirstText(dev, {"rev", "firmware_rev"});
    info.serial = FirstText(dev, {"serial"});
    if (info.serial.empty()) info.serial = ReadSysfsText(sysDir + "/serial");
    if (info.serial.empty()) info.serial = SerialFromVpd80(dev + "/vpd_pg80");
    if (info.serial.empty() && info.busType == kBusUsb) info.serial = SerialFromUsbDevice(devicePath);
    u64 removable = 0;
    info.removable = ReadSysfsU64(sysDir + "/removable", &removable) && removable != 0;
    return info;
}
