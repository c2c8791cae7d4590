/*
 * Appends lines to a log file that is opened and closed again for each line.
 * AppendExt2ExceptionLog turns an error into its class name and message and passes both through
 * AppendExt2ErrorLog. A file that cannot be opened or written is passed over without telling the
 * caller.
 */
#include "filesystems/ext2/Ext2ErrorLog.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "platform/StateFolder.h"

namespace {

std::mutex g_logLock;

bool WriteAll(int fd, const char* data, size_t length) {
    // write may take only part of the data, so the loop goes on from the first unwritten byte.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void AppendExt2ErrorLog(const char* text) {
    if (text == nullptr) return;
    const std::string path = StateFilePath(kExt2ErrorLogName);
    if (path.empty()) return;
    std::string line(text);
    line += '\n';
    std::lock_guard<std::mutex> lock(g_logLock);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteAll(fd, line.data(), line.size());
    ::close(fd);
}

std::string Ext2ExceptionName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // The raw name serves when demangling fails. The text is copied before the malloc block is
    // freed.
    std::string name = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return name;
}

void AppendExt2ExceptionLog(const std::exception& error) {
    const std::string name = Ext2ExceptionName(error);
    AppendExt2ErrorLog(name.c_str());
    AppendExt2ErrorLog(error.what());
}
