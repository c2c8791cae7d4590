#include "platform/BlockDevice.h"

#include <cerrno>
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
        if (want > (1u << 30)) want = 1u << 30;
        ssize_t r = ::pread(fd, out + *got, static_cast<size_t>(want), static_cast<off_t>(offset + *got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        *got += static_cast<u64>(r);
    }
    return true;
}

bool ReadSectorsAt(int fd, void* buffer, u64 firstSector, u64 count) {
    if (fd < 0) return false;
    if (count > kMaxReadBytes / kSectorSize) return false;
    const u64 bytes = count * kSectorSize;
    const u64 maxOffset = static_cast<u64>(LLONG_MAX);
    if (firstSector > maxOffset / kSectorSize) return false;
    const u64 offset = firstSector * kSectorSize;
    if (bytes > maxOffset - offset) return false;
    u64 got = 0;
    if (!PreadAll(fd, buffer, bytes, offset, &got)) return false;
    return got / kSectorSize == count;
}

bool QueryByteSize(int fd, u64* bytes) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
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

bool GeometryFromMbr(const u8* sector0, u32* heads, u32* sectorsPerTrack) {
    if (sector0 == nullptr || sector0[510] != 0x55 || sector0[511] != 0xAA) return false;
    u32 h = 0, s = 0;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const u8* e = sector0 + 446 + 16 * i;
        if (e[4] == 0) continue;  // unused entry
        // The CHS end: head in byte 5, sector number in the low six bits of byte 6. A partition
        // ends on a cylinder boundary, so the end names the last head and the last sector.
        u32 eh = static_cast<u32>(e[5]) + 1;
        u32 es = e[6] & 0x3Fu;
        if (es == 0) return false;
        if (any && (eh != h || es != s)) return false;
        h = eh;
        s = es;
        any = true;
    }
    if (!any) return false;
    *heads = h;
    *sectorsPerTrack = s;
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
    g.Cylinders = totalSectors / (static_cast<u64>(heads) * sectors);
    g.MediaType = removable ? kMediaTypeRemovable : kMediaTypeFixed;
    g.BytesPerSector = kSectorSize;
    return g;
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
    if (io.status != 0 || io.host_status != 0 || io.driver_status != 0 || io.resid != 0) return 0;
    return static_cast<u64>(LoadBE32(data)) + 1;
}
