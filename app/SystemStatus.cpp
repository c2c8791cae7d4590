/*
 * Gathers facts about the process and the machine for the log: launch arguments, loader mutex,
 * executable path, memory counts, os-release and kernel name. LogStartupLines joins the pieces,
 * calling the memory and operating-system loggers between its own lines. The memory reader parses
 * raw bytes in a stack buffer, while the os-release reader works with strings and cleans values
 * before they reach the log. A source that cannot be read does not stop the start-up: it yields an
 * empty folder, zero counts or a substitute line.
 */
#include "app/SystemStatus.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/NamedMutex.h"

// The header's extern declaration gives these constants external linkage; a namespace-scope const
// would otherwise be private to this source.
const char* const kLoaderMutexName = "SV_Loader_{E1AB3D3B-FEBF-4281-BD7E-5655BE739E67}";
const char* const kProductLine = "Tarvel Sarvito 2.1.1";
// Where the system keeps its programs, the counterpart of the system folder.
const char* const kSystemFolder = "/usr/bin";

namespace {

// When one string ends first, its terminator is compared with the other's next character, so "tra"
// and "trace" differ. The casts matter because tolower is undefined for negative char values.
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// Reads a "Key:   1234 kB" value; false when the line is not that key or the number is bad.
bool MatchKilobytes(const char* line, const char* end, const char* key, u64* bytes) {
    // The line is not null-terminated, so the length test must come before memcmp; it also
    // guarantees that line[keyLength] exists. Requiring the colon there stops a key from matching
    // a longer one that begins with it.
    size_t keyLength = std::strlen(key);
    if (static_cast<size_t>(end - line) <= keyLength || std::memcmp(line, key, keyLength) != 0 || line[keyLength] != ':')
        return false;
    const char* p = line + keyLength + 1;
    while (p < end && *p == ' ') ++p;
    // "MemFree:  2048 kB" ends up as 2048 * 1024 = 2097152 bytes. The unit after the digits is not
    // looked at.
    u64 value = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Fifteen digits stay below 10^15, and times 1024 that is about 10^18, which still fits in
        // a u64.
        if (++digits > 15) return false;  // far beyond any memory size in kB
        value = value * 10 + static_cast<u64>(*p - '0');
        ++p;
    }
    if (digits == 0) return false;
    *bytes = value * 1024;
    return true;
}

// os-release values may be quoted and carry shell escapes.
std::string UnquoteValue(const std::string& raw) {
    // Quotes come off only as a matching pair; the size test keeps a lone quote character from
    // serving as both ends.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
        std::string out;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            // A backslash counts as an escape only within double quotes, as in the shell: "a\"b"
            // becomes a"b. The i + 2 bound keeps the escape from taking in the closing quote.
            if (raw.front() == '"' && raw[i] == '\\' && i + 2 < raw.size()) ++i;
            out += raw[i];
        }
        return out;
    }
    return raw;
}

std::string CleanText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Dropping control bytes keeps a value on one log line. Bytes from 0x80 up pass, so UTF-8
        // names survive; the limit of 200 counts bytes, not characters.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
        if (out.size() >= 200) break;
    }
    return out;
}

}  // namespace

LOGLEVEL LogLevelFromArguments(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() > 1 && (argument[0] == '-' || argument[0] == '/') && EqualsNoCase(argument.c_str() + 1, "trace"))
            return LOGLEVEL_TRACE;
    }
    return LOGLEVEL_INFO;
}

LOGTYPE LogTypeFromLoaderMutex() {
    NamedMutex loader(kLoaderMutexName);
    return loader.AlreadyExisted() ? LOGTYPE_LAUNCHED : LOGTYPE_OWN;
}

std::string ModuleFolder() {
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    // "/opt/app/prog" then gives "/opt/app/".
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    std::string folder(path, static_cast<size_t>(length));
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return std::string();
    return folder.substr(0, slash + 1);
}

bool ReadMemoryStatus(const char* meminfoPath, MemoryStatus* status) {
    *status = MemoryStatus();
    int fd = open(meminfoPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    size_t filled = 0;
    // One read may deliver only part of the data, so reading goes on until end of file, an error
    // or a full buffer. An interrupted call is repeated; after another error the bytes already
    // read are still parsed.
    while (filled < sizeof buffer) {
        ssize_t got = read(fd, buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    close(fd);

    bool haveTotal = false;
    bool haveAvailable = false;
    u64 free = 0;
    const char* end = buffer + filled;
    for (const char* line = buffer; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        // The last line may lack a newline and then ends with the data.
        if (lineEnd == nullptr) lineEnd = end;
        u64 value = 0;
        if (MatchKilobytes(line, lineEnd, "MemTotal", &value)) {
            status->totalPhysical = value;
            haveTotal = true;
        } else if (MatchKilobytes(line, lineEnd, "MemAvailable", &value)) {
            status->availablePhysical = value;
            haveAvailable = true;
        } else if (MatchKilobytes(line, lineEnd, "MemFree", &value)) {
            free = value;
        } else if (MatchKilobytes(line, lineEnd, "SwapTotal", &value)) {
            status->totalPageFile = value;
        } else if (MatchKilobytes(line, lineEnd, "SwapFree", &value)) {
            status->availablePageFile = value;
        }
        line = lineEnd + 1;
    }
    // Kernels before 3.14 have no MemAvailable; free memory is the nearest count there.
    if (!haveAvailable) status->availablePhysical = free;
    // MemTotal alone decides success; the other counts stay zero when their lines are absent.
    return haveTotal;
}

void LogMemoryStatus(const char* meminfoPath) {
    MemoryStatus status;
    // The failure line does not replace the report: the lines below follow anyway, showing zero
    // for counts that were not found.
    if (!ReadMemoryStatus(meminfoPath, &status)) LogInfo("Failed to query memory status.");
    LogInfo("Memory status:");
    // Shifting by 20 turns bytes into whole MB, rounding down: 8589934592 becomes 8192.
    LogInfo("Total physical memory:%4" PRId64 " MB\tAvailable physical memory:%4" PRId64 " MB",
            static_cast<i64>(status.totalPhysical >> 20), static_cast<i64>(status.availablePhysical >> 20));
    LogInfo("Total   page    files:%4" PRId64 " MB\tAvailable    page   files:%4" PRId64 " MB",
            static_cast<i64>(status.totalPageFile >> 20), static_cast<i64>(status.availablePageFile >> 20));
}

void LogOperatingSystem(const char* osReleasePath) {
    std::string name;
    std::string version;
    std::ifstream in(osReleasePath);
    std::string line;
    size_t read = 0;
    // The running total is tested before a line is read, so reading stops once 65536 bytes have
    // been taken in. The extra 1 per line stands for its newline.
    while (in && read < 65536 && std::getline(in, line)) {
        read += line.size() + 1;
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = CleanText(UnquoteValue(line.substr(equals + 1)));
        // VERSION wins over VERSION_ID in either order: VERSION overwrites what is there, while
        // VERSION_ID fills in only an empty version.
        if (key == "NAME") name = value;
        else if (key == "VERSION") version = value;
        else if (key == "VERSION_ID" && version.empty()) version = value;
    }
    if (name.empty()) {
        LogInfo("Unknown operating system!");
        return;
    }

    struct utsname system;
    std::string machine;
    std::string release;
    int major = 0;
    int minor = 0;
    // A release such as "6.8.0-45-generic" gives 6 and 8. If uname fails, both numbers stay 0 and
    // the machine name stays empty.
    if (uname(&system) == 0) {
        machine = system.machine;
        release = system.release;
        std::sscanf(system.release, "%d.%d", &major, &minor);
    }
    // Names such as "x86_64", "aarch64" and "ppc64le" contain "64"; s390x is 64-bit without saying
    // so and needs its own test.
    bool wide = machine.find("64") != std::string::npos || machine == "s390x";
    // The numbers are the kernel's version, 1 for a workstation-class system and no suite bits.
    LogInfo("OS - %s %s %s %s (%d %d %d %d)", name.c_str(), version.c_str(), wide ? "64-bit" : "32-bit",
            CleanText(release).c_str(), major, minor, 1, 0);
}

void LogStartupLines() {
    LogInfo("%s", kProductLine);
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    LogInfo("Date Generated: %02d/%02d/%d %02d:%02d:%02d\r\n", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
            local.tm_hour, local.tm_min, local.tm_sec);
    LogMemoryStatus();
    // os-release lives in /usr/lib on some systems, with /etc holding only a link to it.
    LogOperatingSystem(access("/etc/os-release", R_OK) == 0 ? "/etc/os-release" : "/usr/lib/os-release");
    LogInfo("OS Directory - %s", kSystemFolder);
    LogInfo("Module Directory - %s", ModuleFolder().c_str());
}
