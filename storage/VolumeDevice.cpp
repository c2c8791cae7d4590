/*
 * Turns a drive letter into an open descriptor through the letter table and reads sectors from it.
 * Size and media type are not stored: each query derives them again from the descriptor's byte
 * size. The accessibility check goes by the mount point instead and does not use the descriptor.
 */
#include "storage/VolumeDevice.h"

#include <sys/statvfs.h>

#include "platform/DriveLetters.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// A failed open is not reported here; callers find out through IsOpen.
CVolumeDevice::CVolumeDevice(char driveLetter) : m_driveLetter(driveLetter) { Open(); }

CVolumeDevice::~CVolumeDevice() { Close(); }

BOOL CVolumeDevice::Open() {
    const char letter = Upper(m_driveLetter);
    if (letter < 'A' || letter > 'Z') return FALSE;
    // Releases the earlier descriptor before m_fd is overwritten, so opening twice does not leak
    // one.
    Close();
    DriveLetterEntry entry;
    if (!DriveLetterTable::Instance().Lookup(letter, &entry)) return FALSE;
    m_fd = OpenReadOnly(entry.node.c_str());
    return m_fd >= 0 ? TRUE : FALSE;
}

BOOL CVolumeDevice::Close() {
    CloseFd(m_fd);
    return TRUE;
}

BOOL CVolumeDevice::GetDriveGeometry(DriveGeometry* geometry) {
    u64 bytes = 0;
    if (m_fd < 0 || !QueryByteSize(m_fd, &bytes)) return FALSE;
    // A floppy has its format's geometry. Any other volume starts with a boot sector, not a
    // partition table, so it gets the usual one.
    if (FloppyGeometry(bytes / kSectorSize, geometry)) return TRUE;
    *geometry = BuildGeometry(bytes / kSectorSize, nullptr, false);
    return TRUE;
}

u64 CVolumeDevice::GetSectorCount() {
    DriveGeometry g;
    if (!GetDriveGeometry(&g)) return 0;
    // Two cylinders of 255 tracks with 63 sectors give 32130; sectors after the last whole
    // cylinder are not counted, though ReadSectors does not refuse them here.
    return g.Cylinders * g.TracksPerCylinder * g.SectorsPerTrack;
}

u32 CVolumeDevice::GetMediaType() {
    DriveGeometry g;
    return GetDriveGeometry(&g) ? g.MediaType : 0;
}

BOOL CVolumeDevice::IsAccessible() {
    DriveLetterEntry entry;
    if (!DriveLetterTable::Instance().Lookup(m_driveLetter, &entry) || entry.mountPoint.empty()) return FALSE;
    struct statvfs st;
    return ::statvfs(entry.mountPoint.c_str(), &st) == 0 ? TRUE : FALSE;
}

BOOL CVolumeDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    return ReadSectorsAt(m_fd, buffer, firstSector, sectorCount) ? TRUE : FALSE;
}
