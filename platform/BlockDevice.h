// Reading a disk, a volume or an image file through a read-only file descriptor, and the few
// facts about a device that the sector devices report (length, geometry, READ CAPACITY).
#pragma once

#include <cstddef>

#include "platform/Types.h"

// The geometry record as the program knows it: 24 bytes, cylinders first.
struct DriveGeometry {
    u64 Cylinders = 0;
    u32 MediaType = 0;
    u32 TracksPerCylinder = 0;
    u32 SectorsPerTrack = 0;
    u32 BytesPerSector = 0;
};

constexpr u32 kMediaTypeRemovable = 11;
constexpr u32 kMediaTypeFixed = 12;

// The largest byte count of one read: it is a 32-bit quantity.
constexpr u64 kMaxReadBytes = 0xFFFFFFFFu;

// O_RDONLY | O_CLOEXEC; the program never writes a device. -1 on failure.
int OpenReadOnly(const char* path);
void CloseFd(int& fd);

// Reads up to bytes at offset, looping over short reads and EINTR until everything is read or the
// end is reached. *got is how many bytes arrived; false only on an I/O error.
bool PreadAll(int fd, void* buffer, u64 bytes, u64 offset, u64* got);

// Reads count whole sectors starting at firstSector; true when every byte arrived. A count whose
// byte size exceeds kMaxReadBytes, or an offset beyond what a file offset can hold, is refused.
bool ReadSectorsAt(int fd, void* buffer, u64 firstSector, u64 count);

// The length in bytes: BLKGETSIZE64 for a block device, the size of a regular file.
bool QueryByteSize(int fd, u64* bytes);

// Heads and sectors per track of the geometry the MBR's partition entries were written in: the
// one that explains every entry's CHS start and end together with its sector numbers. False when
// there is no MBR signature, no usable CHS address, or the addresses agree on no geometry.
bool GeometryFromMbr(const u8* sector0, u32* heads, u32* sectorsPerTrack);

// A geometry for a device of totalSectors: the MBR's heads and sectors when they agree, else the
// usual 255 heads of 63 sectors; the cylinders are the whole cylinders that fit. sector0 may be null.
DriveGeometry BuildGeometry(u64 totalSectors, const u8* sector0, bool removable);

// The geometry of a standard floppy format of that many sectors (1.44 MB and its relatives);
// false for any other size.
bool FloppyGeometry(u64 totalSectors, DriveGeometry* geometry);

// READ CAPACITY(10) through SG_IO: the last block address + 1, or 0 when the device does not take
// the command or does not answer it completely.
u64 ReadCapacity10(int fd);
