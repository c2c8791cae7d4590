#include "storage/ImageFileDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BlockDevice.h"

CImageFileDevice::CImageFileDevice(const char* path) {
    if (path == nullptr) return;
    const size_t length = std::strlen(path);
    if (length >= 1 && length <= 259) std::memcpy(m_path, path, length + 1);
    Open();
}

CImageFileDevice::~CImageFileDevice() { Close(); }

BOOL CImageFileDevice::Open() {
    if (m_path[0] == '\0') return FALSE;
    Close();
    // Opened without blocking, so a FIFO or a terminal given as an image cannot hang the open,
    // and kept only when it is a file or a block device.
    int fd;
    do {
        fd = ::open(m_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FALSE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return FALSE;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    return TRUE;
}

BOOL CImageFileDevice::Close() {
    CloseFd(m_fd);
    return TRUE;
}

u64 CImageFileDevice::GetSectorCount() {
    u64 bytes = 0;
    if (m_fd < 0 || !QueryByteSize(m_fd, &bytes)) return 0;
    return bytes / kSectorSize;
}

BOOL CImageFileDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    return ReadSectorsAt(m_fd, buffer, firstSector, sectorCount) ? TRUE : FALSE;
}
