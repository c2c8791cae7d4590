/*
 * Reads byte and sector ranges from a descriptor and works out the size and geometry of what lies
 * behind it. Sector reads are checked for range and then go through the byte reader, which treats
 * the end of the data as success, so the sector reader compares the count itself. Geometry is
 * derived from the partition table by trying candidate shapes against its addresses, with a fixed
 * default when that gives no answer. Floppy sizes come from a table instead, and the SCSI capacity
 * query is independent of both. No state is kept between calls; the caller owns the descriptor.
 */
#include "platform/BlockDevice.h"

#include <cerrno>
#include <initializer_list>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenReadOnly(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptor is taken by reference and set to -1, so closing the same variable twice does
// nothing the second time and cannot hit a reused number.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PreadAll(int fd, void* buffer, u64 bytes, u64 offset, u64* got) {
    *got = 0;
    if (fd < 0) return false;
    u8* out = static_cast<u8*>(buffer);
    while (*got < bytes) {
        u64 want = bytes - *got;
        // One call asks for at most 1 GiB, which keeps the count within what a single pread can
        // return; the loop fetches the rest.
        if (want > (1u << 30)) want = 1u << 30;
        ssize_t r = ::pread(fd, out + *got, static_cast<size_t>(want), static_cast<off_t>(offset + *got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Zero means the end of the data. The function still returns true, with *got below bytes,
        // so a caller that needs everything must compare the two.
        if (r == 0) break;
        *got += static_cast<u64>(r);
    }
    return true;
}

bool ReadSectorsAt(int fd, void* buffer, u64 firstSector, u64 count) {
    if (fd < 0) return false;
    // The limits are divided rather than the inputs multiplied, so that neither product below can
    // overflow before it has been checked.
    if (count > kMaxReadBytes / kSectorSize) return false;
    const u64 bytes = count * kSectorSize;
    const u64 maxOffset = static_cast<u64>(LLONG_MAX);
    if (firstSector > maxOffset / kSectorSize) return false;
    const u64 offset = firstSector * kSectorSize;
    // Written as a subtraction because offset + bytes could pass the largest file offset; offset
    // is already known not to exceed maxOffset.
    if (bytes > maxOffset - offset) return false;
    u64 got = 0;
    if (!PreadAll(fd, buffer, bytes, offset, &got)) return false;
    return got / kSectorSize == count;
}

bool QueryByteSize(int fd, u64* bytes) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    // fstat reports no useful st_size for a block device, so its length has to come from the
    // driver.
    if (S_ISBLK(st.st_mode)) {
        u64 size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) return false;
        *bytes = size;
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        *bytes = static_cast<u64>(st.st_size);
        return true;
    }
    return false;
}

namespace {

// One CHS address of a partition entry together with the sector number it stands for.
struct ChsPoint {
    u64 lba;
    u32 cylinder, head, sector;
};

// The three bytes are head, then sector in the low six bits with cylinder bits 8 and 9 above it,
// then the low cylinder byte. FE FF FF decodes to head 254, sector 63, cylinder 0xFF + 0x300 =
// 1023.
ChsPoint DecodeChs(const u8* chs, u64 lba) {
    return ChsPoint{lba, static_cast<u32>(chs[2]) | ((static_cast<u32>(chs[1]) & 0xC0u) << 2), chs[0],
                    chs[1] & 0x3Fu};
}

// Converts the address to a sector number under the candidate geometry and compares. With 63
// sectors per track, cylinder 0, head 32, sector 33 gives 32 * 63 + 33 - 1 = 2048. The sector must
// be at least 1, which the caller ensures.
bool Fits(const ChsPoint& p, u32 heads, u32 sectors) {
    if (p.head >= heads || p.sector > sectors) return false;
    return (static_cast<u64>(p.cylinder) * heads + p.head) * sectors + p.sector - 1 == p.lba;
}

}  // namespace

bool GeometryFromMbr(const u8* sector0, u32* heads, u32* sectorsPerTrack) {
    if (sector0 == nullptr || sector0[510] != 0x55 || sector0[511] != 0xAA) return false;
    // Each used entry records its first and last sector twice: as a sector number and as a
    // cylinder/head/sector address in the geometry of whoever wrote the table. Addresses past
    // cylinder 1023 cannot be written and are left saturated; those say nothing.
    ChsPoint points[8];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const u8* e = sector0 + 446 + 16 * i;
        const u64 start = LoadLE32(e + 8), size = LoadLE32(e + 12);
        if (e[4] == 0 || size == 0) continue;
        const ChsPoint first = DecodeChs(e + 1, start), last = DecodeChs(e + 5, start + size - 1);
        for (const ChsPoint& p : {first, last}) {
            // One such address rejects the whole table, even if other entries look usable.
            if (p.sector == 0) return false;  // sector numbers start at 1: not a CHS address
            if (p.cylinder >= 1023) continue;
            points[count++] = p;
        }
    }
    if (count == 0) return false;
    // The geometries that explain every address. A table from one writer has one; a table whose
    // addresses contradict each other has none.
    u32 fitHeads = 0, fitSectors = 0, fits = 0;
    bool fits255 = false, fits240 = false;
    // Tries all 255 * 63 = 16065 shapes. The last match is remembered, which is the answer only
    // when it is the sole one; the two flags serve the ambiguous case.
    for (u32 h = 1; h <= 255; ++h) {
        for (u32 s = 1; s <= 63; ++s) {
            bool all = true;
            for (int i = 0; i < count && all; ++i) all = Fits(points[i], h, s);
            if (!all) continue;
            ++fits;
            fitHeads = h;
            fitSectors = s;
            fits255 = fits255 || (h == 255 && s == 63);
            fits240 = fits240 || (h == 240 && s == 63);
        }
    }
    if (fits == 0) return false;
    if (fits > 1) {
        // Addresses near the start of the disk fit several geometries; take a usual one.
        if (!fits255 && !fits240) return false;
        // When both usual shapes fit, 255 heads win over 240.
        fitHeads = fits255 ? 255 : 240;
        fitSectors = 63;
    }
    *heads = fitHeads;
    *sectorsPerTrack = fitSectors;
    return true;
}

DriveGeometry BuildGeometry(u64 totalSectors, const u8* sector0, bool removable) {
    DriveGeometry g;
    u32 heads = 255, sectors = 63;
    if (!GeometryFromMbr(sector0, &heads, &sectors)) {
        heads = 255;
        sectors = 63;
    }
    g.TracksPerCylinder = heads;
    g.SectorsPerTrack = sectors;
    // Integer division drops a partial cylinder: 1000000 sectors at 255 * 63 = 16065 give 62
    // cylinders, with 3970 sectors left over.
    g.Cylinders = totalSectors / (static_cast<u64>(heads) * sectors);
    g.MediaType = removable ? kMediaTypeRemovable : kMediaTypeFixed;
    g.BytesPerSector = kSectorSize;
    return g;
}

bool FloppyGeometry(u64 totalSectors, DriveGeometry* geometry) {
    struct Format {
        u64 sectors;
        u32 cylinders, heads, sectorsPerTrack, mediaType;
    };
    // Media type codes: 1 5.25" 1.2 MB, 2 3.5" 1.44 MB, 3 3.5" 2.88 MB, 5 3.5" 720 KB,
    // 6 5.25" 360 KB, 7 5.25" 320 KB, 9 5.25" 180 KB, 10 5.25" 160 KB.
    static const Format kFormats[] = {
        {2880, 80, 2, 18, 2}, {5760, 80, 2, 36, 3}, {2400, 80, 2, 15, 1}, {1440, 80, 2, 9, 5},
        {720, 40, 2, 9, 6},   {640, 40, 2, 8, 7},   {360, 40, 1, 9, 9},   {320, 40, 1, 8, 10},
    };
    // Only an exact sector count matches. On a miss *geometry is left as it was.
    for (const Format& f : kFormats) {
        if (f.sectors != totalSectors) continue;
        geometry->Cylinders = f.cylinders;
        geometry->TracksPerCylinder = f.heads;
        geometry->SectorsPerTrack = f.sectorsPerTrack;
        geometry->MediaType = f.mediaType;
        geometry->BytesPerSector = kSectorSize;
        return true;
    }
    return false;
}

u64 ReadCapacity10(int fd) {
    if (fd < 0) return 0;
    u8 cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    u8 data[8] = {};
    u8 sense[32] = {};
    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_len = sizeof data;
    io.dxferp = data;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 4000;  // milliseconds
    if (::ioctl(fd, SG_IO, &io) != 0) return 0;
    // A successful ioctl only means the request was carried out; the device, host and driver each
    // report separately, and a nonzero resid means fewer than the 8 bytes arrived.
    if (io.status != 0 || io.host_status != 0 || io.driver_status != 0 || io.resid != 0) return 0;
    // Widened before the addition, so a last address of 0xFFFFFFFF becomes 4294967296 rather than
    // wrapping to 0, the failure value.
    return static_cast<u64>(LoadBE32(data)) + 1;
}
