/*
 * Reads, checks and rewrites the text list that names an image's slices. Input files are opened
 * through OpenRegularNonBlocking, and their sizes are checked before their bytes are used. The
 * name and row helpers let a caller judge whether a repaired set is complete before
 * WriteImageSliceList replaces the list. No state is kept between calls, and every descriptor is
 * closed before the public function that opened it returns.
 */
#include "storage/ImageSliceList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BlockDevice.h"
#include "platform/RecoveredFiles.h"
#include "storage/ImageFile.h"

namespace {

// Returns a descriptor the caller must close, or -1. The type check and *st come from the open
// descriptor, so they describe the very file that is read later, even if the path is replaced
// meanwhile.
int OpenRegularNonBlocking(const std::string& path, struct stat* st) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& text) {
    int error = 0;
    return WriteExact(fd, text.data(), text.size(), &error);
}

// "/a/list" gives "/a", "/list" gives "/" and "list" gives ".", so the result can always be opened
// as a folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> SplitImageSliceList(const char* data, size_t size) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') continue;
        size_t end = i;
        // Only one CR is dropped, and the test against start keeps an empty line from looking back
        // past its own beginning.
        if (end > start && data[end - 1] == '\r') --end;
        lines.emplace_back(data + start, end - start);
        start = i + 1;
    }
    // A last line without a line end loses nothing.
    if (start < size) lines.emplace_back(data + start, size - start);
    return lines;
}

bool IsSliceListLine(const std::string& line) {
    if (line.empty() || line.size() > kImageListMaxLine || line[0] != '/') return false;
    // The length 3 is given explicitly because the set contains a NUL, which would otherwise end
    // it after CR and LF.
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool ReadImageSliceList(const std::string& listPath, std::vector<std::string>* lines) {
    struct stat st;
    int fd = OpenRegularNonBlocking(listPath, &st);
    if (fd < 0) return false;
    // Checked before the buffer is allocated, so the file's size cannot demand more than the
    // limit.
    if (st.st_size < 0 || static_cast<u64>(st.st_size) > kImageListMaxBytes) {
        CloseFd(fd);
        return false;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    u64 got = 0;
    const bool ok = PreadAll(fd, bytes.data(), bytes.size(), 0, &got);
    CloseFd(fd);
    if (!ok) return false;
    // A file that shrank after its size was taken yields fewer bytes; the unread tail must not be
    // parsed as NULs.
    bytes.resize(static_cast<size_t>(got));
    *lines = SplitImageSliceList(bytes.data(), bytes.size());
    return true;
}

bool SliceFileOpens(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    int fd = OpenRegularNonBlocking(path, &st);
    if (fd < 0) return false;
    CloseFd(fd);
    return true;
}

bool ReadImageHeaderSliceCount(const std::string& indexPath, u32* count) {
    struct stat st;
    int fd = OpenRegularNonBlocking(indexPath, &st);
    if (fd < 0) return false;
    u8 field[4];
    u64 got = 0;
    // The size test comes first, so a file too short for a header is refused even if it reaches
    // past the count field.
    const bool ok = st.st_size >= static_cast<off_t>(kImageHeaderSize) &&
                    PreadAll(fd, field, sizeof field, kImageSliceCountOffset, &got) && got == sizeof field;
    CloseFd(fd);
    if (!ok) return false;
    *count = LoadLE32(field);
    return true;
}

std::string SliceFileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "disk.part12.vmg" has its digits at 9 and 10, with "part" just before them at 5, and gives 12.
// The smallest accepted name is "part" plus one digit plus the extension.
int SliceNumberFromName(const std::string& fileName) {
    static const std::string kEnd = ".vmg";
    if (fileName.size() < kEnd.size() + 5 ||
        fileName.compare(fileName.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
        return -1;
    const size_t digitsEnd = fileName.size() - kEnd.size();
    size_t digitsStart = digitsEnd;
    while (digitsStart > 0 && fileName[digitsStart - 1] >= '0' && fileName[digitsStart - 1] <= '9') --digitsStart;
    // At most six digits pass, which keeps std::stoi within int range so it cannot throw.
    if (digitsStart == digitsEnd || digitsEnd - digitsStart > 6 || digitsStart < 4 ||
        fileName.compare(digitsStart - 4, 4, "part") != 0)
        return -1;
    return std::stoi(fileName.substr(digitsStart, digitsEnd - digitsStart));
}

bool SliceRowsRepaired(const std::vector<int>& numbers, const std::vector<bool>& present, u32 expected) {
    if (numbers.size() != present.size() || numbers.size() != expected) return false;
    // Comparing each number with its row index rules out gaps, duplicates and wrong order at once:
    // {0, 2} fails at row 1.
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != static_cast<int>(i) || !present[i]) return false;
    }
    return true;
}

bool WriteImageSliceList(const std::string& listPath, const std::vector<std::string>& paths, std::string* error) {
    std::string text;
    for (const std::string& p : paths) {
        if (!IsSliceListLine(p)) {
            if (error != nullptr) *error = "a slice path is not an absolute path of one line";
            return false;
        }
        text += p;
        text += "\r\n";
    }
    // A fresh name beside the list, so the rename stays on one file system.
    std::string temp;
    int fd = -1;
    // Only a name already in use leads to another attempt; any other error would recur, so it ends
    // the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = listPath + ".new" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        do {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        if (error != nullptr) *error = std::string("cannot create a new list: ") + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, text);
    // errno is saved at the first failure because the close and unlink that follow can overwrite
    // it.
    int saved = ok ? 0 : errno;
    // The data must reach the disk before the rename; otherwise a crash could leave the list's
    // name on an empty or partial file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        saved = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), listPath.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        if (error != nullptr) *error = std::string("cannot write the slice list: ") + std::strerror(saved);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(FolderOf(listPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new list is already in place here, so a folder that cannot be opened or synced does not
    // turn the result into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
