/*
 * Gives read-only sector access to a disk picked by its number in the disk table. Open resolves
 * the number to a node once and ties the object to the device behind it, which later opens must
 * reach again. GetSectorCount weighs the geometry, the reported length and READ CAPACITY, and
 * caches its answer in m_sectorCount, the bound that ReadSectors checks first.
 */
#include "storage/DiskDevice.h"

#include <sys/stat.h>

#include "platform/DiskInfo.h"
#include "platform/DiskTable.h"
#include "platform/Sysfs.h"

u64 ChooseDiskSectorCount(u64 g, u64 cylinder, bool haveLength, u64 lengthSectors, const u64* capacities,
                          size_t capacityCount) {
    if (haveLength && lengthSectors >= g) return lengthSectors;
    for (size_t i = 0; i < capacityCount; ++i) {
        const u64 c = capacities[i];
        // Testing c > g first keeps the subtraction from wrapping. With g = 1000 and a cylinder of
        // 100, a capacity from 1001 to 1099 is taken, while 1000 and 1100 are not.
        if (c > g && c - g < cylinder) return c;
    }
    return g;
}

CDiskDevice::CDiskDevice(int diskNumber) : CDiskDevice(diskNumber, SystemRoots::FromEnvironment()) {}

CDiskDevice::CDiskDevice(int diskNumber, const SystemRoots& roots) : m_diskNumber(diskNumber), m_roots(roots) {
    // The result is dropped here, so a caller learns from IsOpen whether the disk was reached.
    Open();
}

CDiskDevice::~CDiskDevice() { Close(); }

BOOL CDiskDevice::Open() {
    if (m_diskNumber < 0 || m_diskNumber >= kMaxDisks) return FALSE;
    Close();
    // Once a disk has been found the table is not searched again. A number past the table's end
    // leaves the node empty, so the next Open looks again.
    if (m_node.empty()) {
        std::vector<DiskEntry> disks = ListDisks(m_roots);
        if (static_cast<size_t>(m_diskNumber) >= disks.size()) return FALSE;
        m_name = disks[m_diskNumber].name;
        m_node = disks[m_diskNumber].node;
        m_sysDir = disks[m_diskNumber].sysDir;
    }
    int fd = OpenReadOnly(m_node.c_str());
    if (fd < 0) return FALSE;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        CloseFd(fd);
        return FALSE;
    }
    // A block device is known by its device number (udev may make a new node for it); an image
    // standing in for a disk by its file.
    const bool same = S_ISBLK(st.st_mode) ? st.st_rdev == m_rdev : st.st_dev == m_dev && st.st_ino == m_ino;
    // The first successful open has nothing to compare with and sets the identity.
    if (m_haveIdentity && !same) {
        CloseFd(fd);
        return FALSE;
    }
    m_haveIdentity = true;
    m_rdev = st.st_rdev;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_fd = fd;
    return TRUE;
}

// The cached sector count and the identity stay, so reads after a reopen need no new
// GetSectorCount.
BOOL CDiskDevice::Close() {
    CloseFd(m_fd);
    return TRUE;
}

int CDiskDevice::GetDiskIndex() const {
    return m_diskNumber >= 0 && m_diskNumber < kMaxDisks ? m_diskNumber : -1;
}

BOOL CDiskDevice::GetDriveGeometry(DriveGeometry* geometry) {
    if (m_fd < 0) return FALSE;
    u64 bytes = 0;
    if (!QueryByteSize(m_fd, &bytes)) {
        u64 sysSectors = 0;
        // The bound is tested before the multiplication below, which could otherwise wrap.
        if (!ReadSysfsU64(m_sysDir + "/size", &sysSectors) || sysSectors > UINT64_MAX / kSectorSize) return FALSE;
        bytes = sysSectors * kSectorSize;
    }
    u8 sector0[kSectorSize];
    // Goes around ReadSectors, which refuses every read while the cached count is still 0. An
    // unreadable sector 0 is no error; the geometry is then built without it.
    const bool haveMbr = ReadSectorsAt(m_fd, sector0, 0, 1);
    u64 removable = 0;
    ReadSysfsU64(m_sysDir + "/removable", &removable);
    *geometry = BuildGeometry(bytes / kSectorSize, haveMbr ? sector0 : nullptr, removable != 0);
    return TRUE;
}

u32 CDiskDevice::GetHeadCount() {
    DriveGeometry g;
    return GetDriveGeometry(&g) ? g.TracksPerCylinder : 255;
}

u64 CDiskDevice::GetSectorCount() {
    DriveGeometry geometry;
    if (m_fd < 0 || !GetDriveGeometry(&geometry)) return 0;
    const u64 cylinder = static_cast<u64>(geometry.TracksPerCylinder) * geometry.SectorsPerTrack;
    const u64 g = geometry.Cylinders * cylinder;
    u64 bytes = 0;
    const bool haveLength = QueryByteSize(m_fd, &bytes);
    u64 count;
    // Repeats the first rule of ChooseDiskSectorCount, so that READ CAPACITY is asked only when
    // the length is unknown or below g.
    if (haveLength && bytes / kSectorSize >= g) {
        count = bytes / kSectorSize;
    } else {
        // Linux addresses the device itself, so there is one READ CAPACITY answer to weigh.
        const u64 capacity = ReadCapacity10(m_fd);
        count = ChooseDiskSectorCount(g, cylinder, haveLength, bytes / kSectorSize, &capacity, 1);
    }
    m_sectorCount.store(count);
    return count;
}

BOOL CDiskDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    const u64 count = m_sectorCount.load();
    if (firstSector >= count) return FALSE;
    // With a count of 1000, a request for 20 sectors at 990 is cut to 10, and the call can still
    // give TRUE. Comparing with the difference avoids the overflow that firstSector + sectorCount
    // could have.
    if (sectorCount > count - firstSector) sectorCount = count - firstSector;
    if (m_fd < 0) return FALSE;
    return ReadSectorsAt(m_fd, buffer, firstSector, sectorCount) ? TRUE : FALSE;
}

// The output is cleared first, so FALSE leaves an empty identity. The open test uses a descriptor
// of its own, so this also works after Close and leaves m_fd alone.
BOOL CDiskDevice::GetDiskIdentity(DiskIdentity* identity) {
    *identity = DiskIdentity{};
    if (m_node.empty()) return FALSE;
    // Only a disk that can be opened answers.
    int fd = OpenReadOnly(m_node.c_str());
    if (fd < 0) return FALSE;
    CloseFd(fd);
    const DiskInfo info = ReadDiskInfo(m_sysDir, m_name);
    identity->busType = info.busType;
    SetIdentityText(identity->busTypeText, BusTypeText(info.busType));
    SetIdentityText(identity->vendor, TrimIdentityText(info.vendor));
    SetIdentityText(identity->product, TrimIdentityText(info.product));
    SetIdentityText(identity->revision, TrimIdentityText(info.revision));
    SetIdentityText(identity->serial, TrimIdentityText(info.serial));
    return TRUE;
}
