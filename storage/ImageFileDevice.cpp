#include "storage/ImageFileDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CImageFileDevice::CImageFileDevice(const char* path) {
    if (path) {
        const size_t n = std::strlen(path);
        if (n >= 1 && n <= 259) m_path = path;
        Open();
    }
}

CImageFileDevice::~CImageFileDevice() { Close(); }

BOOL CImageFileDevice::Open() {
    Close();
    if (m_path.empty()) return FALSE;
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

BOOL CImageFileDevice::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return TRUE;
}

u64 CImageFileDevice::GetSectorCount() {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0) return 0;
    return static_cast<u64>(st.st_size) / kSectorSize;
}

BOOL CImageFileDevice::ReadSectors(void* buffer, u64 first, u64 n) {
    if (m_fd < 0 || n >= (1u << 23)) return FALSE;
    u8* out = static_cast<u8*>(buffer);
    u64 left = n * kSectorSize;
    off_t pos = static_cast<off_t>(first * kSectorSize);
    while (left > 0) {
        const ssize_t got = ::pread(m_fd, out, left, pos);
        if (got <= 0) return FALSE;
        out += got;
        left -= static_cast<u64>(got);
        pos += got;
    }
    return TRUE;
}
