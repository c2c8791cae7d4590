/*
 * Sets up output folders that a driver run has to fail on, and checks how it fails. BadDestination
 * lays the obstacle in its constructor or records a skip reason, Command adds the shell set-up
 * that the file-size limit needs, and ExpectedError and RoadWrites tell what the run should show.
 * RunRoadIntoBadDestination ties these together: lay, skip or run, then compare exit code, stderr
 * and output. The object must outlive the run, since its destructor takes the mount down and
 * restores the permission bits.
 */
#include "tests/support/DriverDestinations.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/DriverRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A file-size limit below any photo the road tests write: the shell's ulimit counts in 512-byte
// blocks (dash) or KiB (bash), so 4 is at most 4 KiB.
constexpr const char* kFileSizeLimit = "4";

// Makes one shell word of s. A single quote cannot be escaped inside single quotes, so it closes
// the string, adds an escaped quote and opens the string again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Answers an empty string on success, which the constructor keeps as "no skip reason"; a mount
// refused even to root thus skips the case instead of failing it.
std::string MountTmpfs(const std::string& path, unsigned long flags, const char* options) {
    if (::mount("tmpfs", path.c_str(), "tmpfs", flags, options) != 0)
        return std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
    return {};
}

// Fills the file system at path to its last block.
bool Fill(const std::string& path) {
    const int fd = ::open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'x');
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n > 0) continue;
        // A short write is followed by another that takes the rest or fails, so the loop ends on
        // an error; a write of 0 bytes counts as full. The filler file stays after the close,
        // because removing it would give the space back.
        const int err = n < 0 ? errno : ENOSPC;
        ::close(fd);
        return err == ENOSPC;
    }
}

}  // namespace

std::vector<BadDestinationKind> AllBadDestinations() {
    return {BadDestinationKind::RegularFile, BadDestinationKind::PermissionDenied, BadDestinationKind::ReadOnlyMount,
            BadDestinationKind::FullMount, BadDestinationKind::FileSizeLimit};
}

const char* BadDestinationName(BadDestinationKind kind) {
    switch (kind) {
        case BadDestinationKind::RegularFile: return "a regular file";
        case BadDestinationKind::PermissionDenied: return "a folder without write permission";
        case BadDestinationKind::ReadOnlyMount: return "a read-only tmpfs";
        case BadDestinationKind::FullMount: return "a full tmpfs";
        case BadDestinationKind::FileSizeLimit: return "a file-size limit";
    }
    return "?";
}

std::string BadDestinationId(BadDestinationKind kind) {
    switch (kind) {
        case BadDestinationKind::RegularFile: return "RegularFile";
        case BadDestinationKind::PermissionDenied: return "PermissionDenied";
        case BadDestinationKind::ReadOnlyMount: return "ReadOnlyMount";
        case BadDestinationKind::FullMount: return "FullMount";
        case BadDestinationKind::FileSizeLimit: return "FileSizeLimit";
    }
    return "Unknown";
}

BadDestination::BadDestination(BadDestinationKind kind, const std::string& scratch)
    : m_kind(kind), m_path(scratch + "/out") {
    const bool root = ::geteuid() == 0;
    switch (kind) {
        case BadDestinationKind::RegularFile:
            std::ofstream(m_path) << "not a folder";
            break;
        case BadDestinationKind::PermissionDenied:
            if (root) {
                m_skip = "runs as root, whom permission bits do not stop; run as another user";
                break;
            }
            ::mkdir(m_path.c_str(), 0555);
            break;
        case BadDestinationKind::ReadOnlyMount:
        case BadDestinationKind::FullMount:
            if (!root) {
                m_skip = "mounting a tmpfs needs root";
                break;
            }
            ::mkdir(m_path.c_str(), 0755);
            m_skip = kind == BadDestinationKind::ReadOnlyMount ? MountTmpfs(m_path, MS_RDONLY, "size=64k")
                                                               : MountTmpfs(m_path, 0, "size=64k");
            // Set only after a successful mount, so the destructor leaves a path alone that was
            // not mounted.
            m_mounted = m_skip.empty();
            // A fill that fails is a test failure, not a skip: the skip reason stays empty and the
            // case still runs.
            if (m_mounted && kind == BadDestinationKind::FullMount && !Fill(m_path))
                ADD_FAILURE() << "cannot fill the tmpfs at " << m_path;
            break;
        case BadDestinationKind::FileSizeLimit:
            // Nothing is laid for this kind: the path does not exist yet, and the limit comes in
            // through Command.
            break;
    }
}

BadDestination::~BadDestination() {
    // MNT_DETACH takes the mount out of the tree even while something still holds a file open in
    // it.
    if (m_mounted && ::umount2(m_path.c_str(), MNT_DETACH) != 0)
        ADD_FAILURE() << "cannot unmount " << m_path << ": " << std::strerror(errno);
    // Write permission comes back for the clean-up of the scratch folder. After a skip as root
    // there is no folder, and the failed chmod is ignored.
    if (m_kind == BadDestinationKind::PermissionDenied) ::chmod(m_path.c_str(), 0755);
}

std::string BadDestination::Command(const std::string& driverArgs) const {
    if (m_kind != BadDestinationKind::FileSizeLimit) return driverArgs;
    // An ignored SIGXFSZ stays ignored across exec, so a write past the limit fails with EFBIG
    // instead of killing the driver.
    return std::string("trap '' XFSZ; ulimit -f ") + kFileSizeLimit + "; exec " + driverArgs;
}

std::string BadDestination::ExpectedError() const {
    switch (m_kind) {
        case BadDestinationKind::RegularFile: return std::strerror(ENOTDIR);
        case BadDestinationKind::PermissionDenied: return std::strerror(EACCES);
        case BadDestinationKind::ReadOnlyMount: return std::strerror(EROFS);
        case BadDestinationKind::FullMount: return std::strerror(ENOSPC);
        case BadDestinationKind::FileSizeLimit: return std::strerror(EFBIG);
    }
    return {};
}

bool BadDestination::RoadWrites() const {
    return m_kind == BadDestinationKind::FullMount || m_kind == BadDestinationKind::FileSizeLimit;
}

std::string RunDriverKeepingErrors(const std::string& command, int* rc, std::string* errors) {
    ScratchFolder scratch("sv_driver_err_");
    const std::string errorFile = scratch.File("stderr");
    std::string out;
    *rc = -1;
    // The braces put the whole command list under one stderr redirection, so complaints of the
    // shell itself land in the file as well.
    FILE* p = ::popen(("{ " + command + "; } 2>" + Quote(errorFile)).c_str(), "r");
    if (p != nullptr) {
        // Output is read to its end before pclose, so the command cannot block on a full pipe. Its
        // errors go to a file because a second pipe would have no reader in the meantime.
        char buffer[512];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
        const int status = ::pclose(p);
        *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    *errors = text.str();
    return out;
}

void RunRoadIntoBadDestination(const std::string& driver, const std::string& road, const std::string& image,
                               const std::string& totals, BadDestinationKind kind) {
    SCOPED_TRACE(road + " into " + BadDestinationName(kind));
    ScratchFolder scratch("sv_road_dest_");
    // Declared after scratch so that it is destroyed first: the unmount and the chmod must come
    // before the folder is removed.
    BadDestination destination(kind, scratch.Path());
    // GTEST_SKIP returns from this function, so the driver does not run, but both destructors do.
    if (!destination.SkipReason().empty()) GTEST_SKIP() << BadDestinationName(kind) << ": " << destination.SkipReason();
    int rc = -1;
    std::string errors;
    const std::string out = RunDriverKeepingErrors(
        destination.Command(Quote(driver) + " " + road + " " + Quote(image) + " " + Quote(destination.Path())), &rc,
        &errors);
    EXPECT_EQ(rc, 1) << errors;
    EXPECT_NE(errors.find(destination.ExpectedError()), std::string::npos) << errors;
    if (destination.RoadWrites()) {
        EXPECT_NE(errors.find("could not be written into " + destination.Path()), std::string::npos) << errors;
        // regex_match wants the whole last line to fit totals, not just a part of it.
        EXPECT_TRUE(std::regex_match(LastLineOf(out), std::regex(totals))) << out;
    } else {
        EXPECT_EQ(out, "") << "nothing runs before the folder is there";
    }
}
