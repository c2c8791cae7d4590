/*
 * Builds the list of disks and the list of volumes on them. CollectDiskDevices opens the disks
 * first; the constructor of CCollectAllBasicPartitionandDynamicVolume then reads basic volumes,
 * dynamic volumes and floppies in that order and sorts the result. The basic and dynamic passes
 * share m_nextLetter, so their order decides which volume gets which letter. Each volume ends as a
 * PartitionDeviceRecord that owns its own device but only points at the disks in its extents,
 * which stay with the disk list.
 */
#include "discovery/DeviceDiscovery.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/DiskInfo.h"
#include "platform/DiskTable.h"
#include "platform/DriveLetters.h"
#include "platform/Log.h"
#include "platform/Sysfs.h"
#include "discovery/BasicVolumes.h"
#include "discovery/DynamicVolumes.h"
#include "storage/DiskDevice.h"
#include "storage/ElapsedTimeTrace.h"
#include "storage/FileSystemNames.h"
#include "storage/VolumeDevice.h"
#include "filesystems/Volume.h"

namespace {

// Disk numbers tried; the disk table numbers at most kMaxDisks of them.
constexpr int kDiskNumbersTried = 32;
constexpr size_t kDiskInfoTextMax = 49;

const char kDashes[] =
    "----------------------------------------------------------------------------------------------------------";
// sizeof counts the terminating null too, hence the minus one.
static_assert(sizeof kDashes - 1 == 106);

// Fills the whole field with zeros, then copies at most size - 1 bytes, so the text is always
// terminated and no old bytes stay behind it. The size must be at least 1, since size - 1 would
// wrap at zero.
void CopyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

struct VolumeName {
    std::string node;        // the kernel's partition node, when it has one
    std::string mountPoint;  // where that node is mounted
};

// The partition node the kernel made for the volume starting at start, and its mount point.
VolumeName FindVolumeName(const std::vector<PartitionNode>& parts,
                          const std::vector<std::pair<std::string, std::string>>& mounts, u64 start) {
    // Both strings stay empty when no node starts at that sector. The node alone is set when it
    // exists but is not mounted.
    VolumeName name;
    for (const PartitionNode& p : parts) {
        if (p.startSector != start) continue;
        name.node = p.node;
        for (const auto& m : mounts) {
            // Mounts are matched by device number, not by path. A node without a number is left
            // unmounted instead of matching an entry whose key is empty.
            if (!p.devNumbers.empty() && m.first == p.devNumbers) {
                name.mountPoint = m.second;
                // The first entry in table order wins when one device is mounted in several
                // places.
                break;
            }
        }
        break;
    }
    return name;
}

}  // namespace

// Only r.device is deleted. The disk pointers in r.extents belong to the disk list and are left
// alone.
void DeletePartitionDevices(PartitionDeviceList& list) {
    for (PartitionDeviceRecord& r : list) delete r.device;
    list.clear();
}

std::string DiskInfoText(CDiskDevice& disk) {
    DiskIdentity id;
    if (!disk.GetDiskIdentity(&id)) return {};
    char text[3 * kIdentityTextSize + 8];
    // snprintf cuts a text that is too long for the buffer, so the result is terminated before it
    // becomes a string.
    if (id.vendor[0]) std::snprintf(text, sizeof text, "%s  %s  %s", id.vendor, id.product, id.busTypeText);
    else std::snprintf(text, sizeof text, "%s  %s", id.product, id.busTypeText);
    std::string s = text;
    if (s.size() > kDiskInfoTextMax) s.resize(kDiskInfoTextMax);
    return s;
}

void CollectDiskDevices(DiskDeviceList& disks) { CollectDiskDevices(disks, SystemRoots::FromEnvironment()); }

void CollectDiskDevices(DiskDeviceList& disks, const SystemRoots& roots) {
    LogInfo("%s\r\n", kDashes);
    LogInfo("Disk    TotalSectors       Cylinders    Heads    Sectors/Track     DIskInfo");
    // A number that does not open is skipped without ending the search, so list positions and disk
    // numbers can differ: with disks 0 and 2 present, disk 2 sits at index 1.
    for (int n = 0; n < kDiskNumbersTried; ++n) {
        CDiskDevice* disk = new CDiskDevice(n, roots);
        if (!disk->IsOpen()) {
            delete disk;
            continue;
        }
        DriveGeometry geometry;
        // A failed query may have filled part of the structure, so it is reset and the log shows
        // the defaults. The disk stays in the list either way.
        if (!disk->GetDriveGeometry(&geometry)) geometry = DriveGeometry{};
        const std::string info = DiskInfoText(*disk);
        const u64 sectors = disk->GetSectorCount();  // also fills the count that bounds reads
        LogInfo("%d  %16" PRId64 "  %10" PRId64 "  %10d   %16d   %30s", n, static_cast<i64>(sectors),
                static_cast<i64>(geometry.Cylinders), static_cast<int>(geometry.TracksPerCylinder),
                static_cast<int>(geometry.SectorsPerTrack), info.c_str());
        disks.push_back(disk);
    }
    LogInfo("%s\r\n", kDashes);
}

CCollectAllBasicPartitionandDynamicVolume::CCollectAllBasicPartitionandDynamicVolume(DiskDeviceList& disks,
                                                                                     PartitionDeviceList& volumes)
    : CCollectAllBasicPartitionandDynamicVolume(disks, volumes, SystemRoots::FromEnvironment()) {}

// All the work is done during construction; afterwards the results are in volumes and the object
// itself is no longer needed.
CCollectAllBasicPartitionandDynamicVolume::CCollectAllBasicPartitionandDynamicVolume(DiskDeviceList& disks,
                                                                                     PartitionDeviceList& volumes,
                                                                                     const SystemRoots& roots)
    : m_roots(roots) {
    ElapsedTimeTrace trace("CCollectAllBasicPartitionandDynamicVolume::CollectAllBasicPartitionandDynamicVolume");
    // Returning here leaves the letter table as it was, because it is cleared only on the next
    // line.
    if (disks.empty()) return;
    DriveLetterTable::Instance().Clear();
    // Basic volumes draw letters first. If they take C and D, the first dynamic volume that needs
    // a letter gets E.
    CollectBasicVolumes(disks, volumes);

    LogInfo("-----------------------------begin collect dynamic volume-----------------------------------");
    LogInfo("DriverLetter   FileSystem   DynamicVolumeType   TotalSectors       VolumeLabel      ParentDiskInfo\r\n");
    CollectDynamicVolumes(disks, volumes);
    LogInfo("-----------------------------end collect dynamic volume-------------------------------------\r\n");

    CollectFloppies(volumes);
    ElapsedTimeTrace sortTrace("CCollectAllBasicPartitionandDynamicVolume::sort");
    // Floppies were appended last, so it is the sort that brings A and B to the front.
    SortPartitionDevices(volumes);
}

void CCollectAllBasicPartitionandDynamicVolume::CollectBasicVolumes(DiskDeviceList& disks,
                                                                    PartitionDeviceList& volumes) {
    LogInfo("-----------------------------begin collect basic volume-----------------------------------");
    LogInfo("DriverLetter   FileSystem  StartSector     TotalSectors     ParentDisk: Disk      VolumeLabel\r\n");
    // Read once and used for all disks, so every volume is named from the same state of the
    // mounts.
    const auto mounts = ReadMountTable(m_roots.mountinfo);
    for (size_t index = 0; index < disks.size(); ++index) {
        IStorageDevice* device = disks[index];
        CDiskDevice* disk = dynamic_cast<CDiskDevice*>(device);
        // A device that is not a CDiskDevice has no disk number of its own, so its position in the
        // list serves instead.
        const int diskNumber = disk ? disk->GetDiskIndex() : static_cast<int>(index);

        std::vector<BasicVolumeInfo> found;
        // A disk without basic volumes, such as a dynamic disk, is left before any kernel names
        // are looked up for it.
        if (EnumerateBasicVolumes(device, found) == 0) continue;

        std::vector<PartitionNode> parts;
        std::string diskNode;
        std::string infoText;
        bool usb = false;
        if (disk) {
            DiskEntry entry;
            entry.node = disk->NodePath();
            entry.sysDir = disk->SysDir();
            // Takes the last path component: "block/sda" gives "sda". Without a slash,
            // find_last_of answers npos, npos + 1 wraps to 0 and the whole text is kept.
            entry.name = entry.sysDir.substr(entry.sysDir.find_last_of('/') + 1);
            parts = ListPartitions(m_roots, entry);
            diskNode = entry.node;
            // A file system on the whole disk (no partition table) is reached through the disk's
            // own node.
            PartitionNode whole;
            // startSector keeps its default. The entry goes in last, so a partition from
            // ListPartitions with the same start is found before it.
            whole.node = entry.node;
            whole.devNumbers = ReadSysfsText(entry.sysDir + "/dev", 32);
            parts.push_back(whole);
            infoText = DiskInfoText(*disk);
            DiskIdentity id;
            // The bus type is looked at only when the identity could be read; otherwise the
            // volumes count as not USB.
            usb = disk->GetDiskIdentity(&id) && id.busType == kBusUsb;
        }

        for (BasicVolumeInfo& v : found) {
            if (!v.device) continue;
            const VolumeName name = FindVolumeName(parts, mounts, v.startSector);
            // Letters go, in discovery order, to the volumes whose file system is known.
            if (v.fileSystemType != FS_NONE && m_nextLetter <= 'Z') {
                // C to Z gives 24 letters. After Z the counter has passed 'Z', the test above
                // fails, and later volumes keep letter 0. A letter is used up even when the volume
                // has no node and so gets no table entry.
                v.driveLetter = m_nextLetter++;
                if (!name.node.empty()) DriveLetterTable::Instance().Assign(v.driveLetter, name.node, name.mountPoint);
            }
            PartitionDeviceRecord r;
            r.kind = kRecordVolume;
            // Ownership moves from the unique_ptr to the raw pointer in the record;
            // DeletePartitionDevices is what frees it later.
            r.device = v.device.release();
            r.dynamic = 0;
            r.fileSystemType = v.fileSystemType;
            r.driveLetter = v.driveLetter;
            // Copies as many bytes as the record's field has, so BasicVolumeInfo::label must not
            // be shorter than that field.
            std::memcpy(r.label, v.label, sizeof r.label);
            r.label[sizeof r.label - 1] = 0;
            r.usb = usb ? 1 : 0;
            // The extent names the parent disk and the absolute position on it, while r.device
            // counts its sectors from the start of the volume.
            r.extents[0] = RecordExtent{v.startSector, v.sectorCount, device, diskNumber};
            CopyText(r.text, sizeof r.text, infoText);
            // The mount point is preferred, then the partition node, then disk and start sector,
            // such as "/dev/sda@2048". A device that is not a CDiskDevice gets none of these, and
            // linuxName keeps its default.
            if (!name.mountPoint.empty()) r.linuxName = name.mountPoint;
            else if (!name.node.empty()) r.linuxName = name.node;
            else if (!diskNode.empty()) r.linuxName = diskNode + "@" + std::to_string(v.startSector);
            LogInfo("%c  %16s  %16" PRId64 "  %16" PRId64 "  %16d  %20s\r\n", r.driveLetter ? r.driveLetter : '*',
                    FileSystemNameText(r.fileSystemType), static_cast<i64>(v.startSector),
                    static_cast<i64>(v.sectorCount), diskNumber, r.label);
            volumes.push_back(std::move(r));
        }
    }
    LogInfo("-----------------------------end collect basic volume-----------------------------------\r\n");
}

void CCollectAllBasicPartitionandDynamicVolume::CollectDynamicVolumes(DiskDeviceList& disks,
                                                                      PartitionDeviceList& volumes) {
    std::vector<DynamicVolumeInfo> found;
    AssembleDynamicVolumes(disks, found);
    // Numbers disks as the basic pass does, so both kinds of record agree; a device that is not in
    // the list gives -1.
    auto diskNumber = [&](IStorageDevice* device) {
        if (auto* disk = dynamic_cast<CDiskDevice*>(device)) return static_cast<i32>(disk->GetDiskIndex());
        for (size_t i = 0; i < disks.size(); ++i)
            if (disks[i] == device) return static_cast<i32>(i);
        return -1;
    };
    auto diskText = [](IStorageDevice* device) {
        auto* disk = dynamic_cast<CDiskDevice*>(device);
        return disk != nullptr ? DiskInfoText(*disk) : std::string();
    };
    for (DynamicVolumeInfo& v : found) {
        if (!v.device) continue;
        // As for basic volumes, letters go in discovery order to the volumes whose file system
        // is known, here only when every member disk is a dynamic disk. No kernel node reads
        // such a volume, so the letter table gets no entry for it.
        char letter = v.driveLetter;
        // A letter the volume already carries is used as it is and does not advance m_nextLetter.
        if (letter == 0 && v.onDynamicDisks && v.fileSystemType != FS_NONE && m_nextLetter <= 'Z')
            letter = m_nextLetter++;
        // This takes the device out of v, so v.device is null from here on. The log line below
        // uses only the plain fields of v, which stay valid.
        PartitionDeviceRecord r = MakeDynamicVolumeRecord(v, letter, diskNumber, diskText);
        LogInfo("%c  %16s  %16s  %16" PRId64 "  %20s  %50s\r\n", r.driveLetter ? r.driveLetter : '*',
                FileSystemNameText(r.fileSystemType), v.typeText, static_cast<i64>(v.sectorCount), r.label, r.text);
        volumes.push_back(std::move(r));
    }
}

void CCollectAllBasicPartitionandDynamicVolume::CollectFloppies(PartitionDeviceList& volumes) {
    ElapsedTimeTrace trace("CCollectFloppyDiskDevice::CollectFloppyDiskDevice");
    // A: and B: stand for the first two floppy drives, when the machine has them.
    const char* nodes[2] = {"fd0", "fd1"};
    for (int i = 0; i < 2; ++i) {
        const char letter = static_cast<char>('A' + i);
        const std::string node = m_roots.dev + "/" + nodes[i];
        // The first missing node ends the loop, so fd1 is not looked at without fd0.
        if (!SysfsExists(node)) break;
        // The device is created from the letter alone, so the letter is tied to its node first.
        DriveLetterTable::Instance().Assign(letter, node);
        CVolumeDevice* floppy = new CVolumeDevice(letter);
        const u32 media = floppy->GetMediaType();
        // No media type, or one for removable or fixed disks, means the drive is not a floppy. The
        // device is deleted and the letter's node is replaced by an empty one.
        if (media == 0 || media == kMediaTypeRemovable || media == kMediaTypeFixed) {
            delete floppy;
            DriveLetterTable::Instance().Assign(letter, std::string());
            break;  // B: is not tried when A: is no floppy
        }
        std::unique_ptr<IVolume> probe = ProbeVolume(floppy, 0);
        PartitionDeviceRecord r;
        // The record now owns the device. Its extents are left at their defaults, since no disk of
        // the list lies under a floppy.
        r.device = floppy;
        r.floppy = 1;
        r.driveLetter = letter;
        r.fileSystemType = probe->GetFileSystemKind();
        probe->GetVolumeLabel(r.label, sizeof r.label);
        r.linuxName = node;
        volumes.push_back(std::move(r));
    }
}

void SortPartitionDevices(PartitionDeviceList& volumes) {
    auto key = [](const PartitionDeviceRecord& r) {
        const unsigned char c = static_cast<unsigned char>(r.driveLetter);
        // 0x100 is above every value a byte can hold, so records without a letter go last: A is
        // 0x41, C is 0x43, none is 0x100. The unsigned cast keeps characters above 0x7F from
        // turning into huge keys.
        return c == 0 ? 0x100u : static_cast<unsigned>(c);
    };
    // The sort has to be stable, because records with equal keys must keep their discovery order.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [&](const PartitionDeviceRecord& a, const PartitionDeviceRecord& b) { return key(a) < key(b); });
}
