#include "bench/sv-drive/Destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "filesystems/RecoveryWriter.h"
#include "platform/Log.h"

namespace {

// mkdir -p, keeping the errno of the step that failed. A part of the path that exists but is not a
// folder is ENOTDIR, as the system says it for a file in the middle of a path.
int MakeFolders(const std::string& dir) {
    if (dir.empty()) return ENOENT;
    size_t at = 0;
    while (at <= dir.size()) {
        size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        const std::string path = dir.substr(0, slash);
        at = slash + 1;
        if (path.empty() || path == "." || path == "..") continue;
        if (::mkdir(path.c_str(), 0755) == 0) continue;
        const int err = errno;
        struct stat st;
        if ((err == EEXIST || err == EACCES || err == EROFS) && ::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return ENOTDIR;
        }
        return err;
    }
    return 0;
}

// A file made and removed again: 0, or why the folder takes no new file.
int ProbeNewFile(const std::string& dir) {
    const std::string name = dir + "/.sv-drive-probe-" + std::to_string(::getpid());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(name.c_str());
    return 0;
}

// The system error a writer's log line names: "error 28 (...)" after a failed write, "Error
// code:13" after a failed create. 0 when the line names none.
int ErrorOfLogLine(const std::string& line) {
    for (const char* key : {"error ", "Error code:"}) {
        const size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const char* digits = line.c_str() + at + std::strlen(key);
        char* end = nullptr;
        const long value = std::strtol(digits, &end, 10);
        if (end != digits && value > 0) return static_cast<int>(value);
    }
    return 0;
}

}  // namespace

bool PrepareDestination(const std::string& dir) {
    if (const int err = MakeFolders(dir)) {
        std::fprintf(stderr, "sv-drive: cannot make the folder %s: %s\n", dir.c_str(), std::strerror(err));
        return false;
    }
    if (const int err = ProbeNewFile(dir)) {
        std::fprintf(stderr, "sv-drive: cannot write into the folder %s: %s\n", dir.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

DestinationReport::DestinationReport(std::string dir) : m_dir(std::move(dir)) { StartLogCapture(); }

DestinationReport::~DestinationReport() {
    if (!m_finished) StopLogCapture();
}

void DestinationReport::Add(int ran, const RecoverFolderArgs& args) {
    m_failedFiles += args.dwFailedFiles;
    // A road walks only folders that hold checked files, so a walk that did not run failed too.
    if (!ran || args.nResult != RECOVER_OK) m_walkFailed = true;
}

void DestinationReport::AddWalk(int ran, int result, u64 failedFiles) {
    m_failedFiles += failedFiles;
    if (!ran || result != RECOVER_OK) m_walkFailed = true;
}

bool DestinationReport::Finish() {
    m_finished = true;
    const std::vector<std::string> log = StopLogCapture();
    if (m_failedFiles == 0 && !m_walkFailed) return true;

    // The writer's own failure lines first, each once, then one line with the count and the
    // reason: the first system error the writer named, else what the folder answers now.
    constexpr size_t kMaxLines = 20;
    std::set<std::string> shown;
    int err = 0;
    for (const std::string& line : log) {
        const int lineError = ErrorOfLogLine(line);
        if (err == 0) err = lineError;
        if (lineError == 0 && line.find("Failed") == std::string::npos) continue;
        if (shown.size() < kMaxLines && shown.insert(line).second) std::fprintf(stderr, "sv-drive: %s\n", line.c_str());
    }
    if (err == 0) err = ProbeNewFile(m_dir);
    const char* reason = err != 0 ? std::strerror(err) : "the writer gave no reason";
    if (m_failedFiles > 0)
        std::fprintf(stderr, "sv-drive: %" PRIu64 " files could not be written into %s: %s\n", m_failedFiles,
                     m_dir.c_str(), reason);
    else
        std::fprintf(stderr, "sv-drive: nothing could be written into %s: %s\n", m_dir.c_str(), reason);
    return false;
}
