/*
 * Stores an image as an index, a text list of slice paths and numbered slices, and reads it back.
 * A writer calls CreateIndex, CreateList and then CreateSlice per slice, because the list is named
 * from the index path kept in m_basePath and each new slice appends its path to the list. A reader
 * calls OpenIndexForReading and then OpenSliceFromList, which opens the list on first use. Small
 * writes are gathered in memory, so Flush must come before a slice or the image is closed: closing
 * drops what is pending.
 */
#include "storage/ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BlockDevice.h"
#include "platform/RecoveredFiles.h"

namespace {

constexpr size_t kMaxListLine = 4096;

size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the dot that starts the extension of the file name, or npos.
size_t ExtensionDot(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name does not count: "/a.b/image" has no extension.
    if (dot == std::string::npos || dot < NameStart(path)) return std::string::npos;
    return dot;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens path for writing as a new, empty regular file.
int CreateRegular(const std::string& path, bool readToo) {
    // O_TRUNC is left out on purpose of order: the file is emptied only after fstat has shown it
    // to be regular. O_NONBLOCK keeps the open from waiting on a FIFO and is taken off again
    // below.
    const int fd = OpenRetrying(path.c_str(), (readToo ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOFOLLOW |
                                                  O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Unlike CreateRegular this follows symbolic links, so an image may be read through one.
int OpenRegularForReading(const std::string& path) {
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool PwriteAll(int fd, const void* data, u32 size, u64 offset) {
    // off_t is signed, so the end of the write must stay within INT64_MAX; the subtraction form
    // cannot overflow.
    if (fd < 0 || offset > static_cast<u64>(INT64_MAX) - size) return false;
    const u8* p = static_cast<const u8*>(data);
    u32 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<u32>(n);
    }
    return true;
}

bool WriteAppend(int fd, const std::string& text) {
    int error = 0;
    return WriteExact(fd, text.data(), text.size(), &error);
}

}  // namespace

bool ImageNameHasDot(const std::string& path) { return ExtensionDot(path) != std::string::npos; }

// "/x/disk.idx" and "/x/disk" both give "/x/disk.part2.vmg" for slice 2: an extension is replaced,
// and a missing one is added.
std::string ImageSliceName(const std::string& indexPath, u32 slice) {
    const size_t dot = ExtensionDot(indexPath);
    const std::string base = dot == std::string::npos ? indexPath + "." : indexPath.substr(0, dot + 1);
    return base + "part" + std::to_string(slice) + ".vmg";
}

std::string ImageListName(const std::string& indexPath) {
    const size_t dot = ExtensionDot(indexPath);
    return (dot == std::string::npos ? indexPath + "." : indexPath.substr(0, dot + 1)) + "vmh";
}

std::string StripImageListLineEnd(std::string line) {
    // The line feed must go first, or the carriage return of a "\r\n" pair would not be at the
    // end.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Lines count from 0, and each call scans from the start of the file with its own offset, so calls
// do not depend on each other. On failure the caller's text is left unchanged.
bool ReadImageListLine(int fd, u32 line, std::string* text) {
    if (fd < 0) return false;
    u64 offset = 0;
    u32 current = 0;
    std::string pending;
    char buffer[4096];
    for (;;) {
        u64 got = 0;
        if (!PreadAll(fd, buffer, sizeof buffer, offset, &got)) return false;
        if (got == 0) break;
        offset += got;
        for (u64 i = 0; i < got; ++i) {
            if (current == line) pending.push_back(buffer[i]);
            if (buffer[i] == '\n') {
                if (current == line) {
                    if (pending.size() > kMaxListLine) return false;
                    *text = StripImageListLineEnd(pending);
                    return true;
                }
                ++current;
            }
        }
        // Stops a file without line ends from growing the buffer on and on; the limit is overshot
        // by one read at most.
        if (pending.size() > kMaxListLine) return false;
    }
    // A last line without a line end still counts.
    if (current == line && !pending.empty()) {
        *text = StripImageListLineEnd(pending);
        return true;
    }
    return false;
}

CImageFile::~CImageFile() { CloseAll(); }

void CImageFile::CloseAll() {
    m_indexPending.bytes.clear();
    m_slicePending.bytes.clear();
    CloseFd(m_index);
    CloseFd(m_slice);
    CloseFd(m_list);
    m_sliceNumber = -1;
}

bool CImageFile::CreateIndex(const std::string& indexPath) {
    CloseAll();
    m_basePath = indexPath;
    // Opened for reading too, because the header is read back through ReadIndex.
    m_index = CreateRegular(indexPath, true);
    return m_index >= 0;
}

bool CImageFile::CreateList() {
    CloseFd(m_list);
    m_list = CreateRegular(ImageListName(m_basePath), false);
    return m_list >= 0;
}

// Slices must be created in the order 0, 1, 2, since OpenSliceFromList takes the slice number as
// the line number in the list. The line is added only after the file exists, and a failed append
// returns false with the slice still open.
bool CImageFile::CreateSlice(const std::string& namePath, u32 slice) {
    CloseSlice();
    const std::string name = ImageSliceName(namePath, slice);
    m_slice = CreateRegular(name, false);
    if (m_slice < 0) return false;
    m_sliceNumber = static_cast<int>(slice);
    return WriteAppend(m_list, name + "\r\n");
}

void CImageFile::CloseSlice() {
    m_slicePending.bytes.clear();
    CloseFd(m_slice);
    m_sliceNumber = -1;
}

namespace {
constexpr size_t kGatherBytes = 1u << 20;
constexpr size_t kDirectBytes = 64u << 10;
}

// The buffer is emptied even when the write fails, so the error is reported once and the bytes are
// not tried again.
bool CImageFile::FlushPending(int fd, Pending& pending) {
    if (pending.bytes.empty()) return true;
    const bool ok = PwriteAll(fd, pending.bytes.data(), static_cast<u32>(pending.bytes.size()), pending.offset);
    pending.bytes.clear();
    return ok;
}

// True may mean only that the bytes were gathered; a write error then shows up in a later call or
// in Flush.
bool CImageFile::Gather(int fd, Pending& pending, const void* data, u32 size, u64 offset) {
    if (fd < 0) return false;
    // Large pieces go out at once: gathering them would only copy them once more.
    if (size >= kDirectBytes) return FlushPending(fd, pending) && PwriteAll(fd, data, size, offset);
    // 200 bytes pending at offset 1000 are continued only by a write at 1200; any other offset
    // flushes and starts a new run.
    const bool continues = !pending.bytes.empty() && pending.offset + pending.bytes.size() == offset;
    if (!continues || pending.bytes.size() + size > kGatherBytes) {
        if (!FlushPending(fd, pending)) return false;
        pending.offset = offset;
    }
    // clear() keeps the capacity, so the reservation is normally made once per buffer.
    if (pending.bytes.capacity() < kGatherBytes) pending.bytes.reserve(kGatherBytes);
    const u8* p = static_cast<const u8*>(data);
    pending.bytes.insert(pending.bytes.end(), p, p + size);
    return true;
}

bool CImageFile::WriteIndex(const void* data, u32 size, u64 offset) {
    // The header is read back and rewritten; only the block table is gathered.
    if (offset < kImageHeaderSize) return FlushPending(m_index, m_indexPending) && PwriteAll(m_index, data, size, offset);
    return Gather(m_index, m_indexPending, data, size, offset);
}

bool CImageFile::WriteSlice(const void* data, u32 size, u64 offset) {
    return Gather(m_slice, m_slicePending, data, size, offset);
}

// Both buffers are flushed before the results are combined, so a failing slice does not keep the
// index from being written.
bool CImageFile::Flush() {
    const bool slice = FlushPending(m_slice, m_slicePending);
    const bool index = FlushPending(m_index, m_indexPending);
    return slice && index;
}

// Reads the file alone: gathered table bytes are not seen until they are flushed. A short read
// counts as failure.
bool CImageFile::ReadIndex(void* data, u32 size, u64 offset) {
    u64 got = 0;
    return m_index >= 0 && PreadAll(m_index, data, size, offset, &got) && got == size;
}

bool CImageFile::OpenIndexForReading(const std::string& indexPath) {
    CloseAll();
    m_basePath = indexPath;
    m_index = OpenRegularForReading(indexPath);
    return m_index >= 0;
}

// The old slice is closed first, so after a failure no slice is open. The list stays open for the
// next call.
bool CImageFile::OpenSliceFromList(u32 slice) {
    CloseSlice();
    if (m_list < 0) m_list = OpenRegularForReading(ImageListName(m_basePath));
    std::string path;
    if (!ReadImageListLine(m_list, slice, &path) || path.empty()) return false;
    m_slice = OpenRegularForReading(path);
    if (m_slice < 0) return false;
    m_sliceNumber = static_cast<int>(slice);
    return true;
}

bool CImageFile::ReadSlice(void* data, u32 size, u64 offset) {
    u64 got = 0;
    return m_slice >= 0 && PreadAll(m_slice, data, size, offset, &got) && got == size;
}

// Without an open index the answer is 255; an open index whose field cannot be read in full gives
// 0.
u32 CImageFile::GetSourceHeadCount() {
    u8 field[4];
    if (m_index < 0) return 255;
    if (!ReadIndex(field, 4, kImageHeadsOffset)) return 0;
    return LoadLE32(field);
}
