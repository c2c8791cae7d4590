#include "app/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "app/SystemStatus.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

char g_folder[4096];
char g_logPath[4096];
long g_utcOffset = 0;  // seconds east of UTC at install time; the handler cannot read the zone
// Every dump of the run takes the next number, also when two threads crash at once.
std::atomic<int> g_dumpCounter{0};

// A line built in a fixed buffer, with no allocation and no locale. Text that does not fit is
// cut, and a cut is remembered so that a path that did not fit is never used.
template <size_t kSize>
class FixedLine {
public:
    FixedLine& Text(const char* text) {
        while (*text != '\0') Char(*text++);
        return *this;
    }
    template <size_t kOther>
    FixedLine& Append(const FixedLine<kOther>& other) {
        for (size_t i = 0; i < other.Length(); ++i) Char(other.Data()[i]);
        return *this;
    }
    FixedLine& Decimal(unsigned long long value, int width, char pad = ' ') {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = count; i < width; ++i) Char(pad);
        while (count > 0) Char(digits[--count]);
        return *this;
    }
    FixedLine& Hex(unsigned long long value, int width) {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        for (int i = count; i < width; ++i) Char('0');
        while (count > 0) Char(digits[--count]);
        return *this;
    }
    FixedLine& Char(char c) {
        if (m_length < sizeof m_text - 1)
            m_text[m_length++] = c;
        else
            m_cut = true;
        m_text[m_length] = '\0';
        return *this;
    }
    bool Cut() const { return m_cut; }
    const char* Data() const { return m_text; }
    size_t Length() const { return m_length; }
    void Clear() {
        m_length = 0;
        m_cut = false;
        m_text[0] = '\0';
    }

private:
    char m_text[kSize] = {};
    size_t m_length = 0;
    bool m_cut = false;
};

using SafeLine = FixedLine<512>;
using SafePath = FixedLine<sizeof g_folder + 32>;

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// The log's own stamp: local date and time with milliseconds, then the kind of line.
// The offset is the one at start-up: a change of summer time during the run moves the stamp of
// this one line by an hour.
void StampLine(SafeLine& line) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long seconds = static_cast<long long>(now.tv_sec) + g_utcOffset;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from a day count (days since 1970-01-01).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    line.Decimal(static_cast<unsigned long long>(year), 4, '0').Char('-');
    line.Decimal(static_cast<unsigned long long>(month), 2, '0').Char('-');
    line.Decimal(static_cast<unsigned long long>(day), 2, '0').Char(' ');
    line.Decimal(static_cast<unsigned long long>(rest / 3600), 2, '0').Char(':');
    line.Decimal(static_cast<unsigned long long>(rest / 60 % 60), 2, '0').Char(':');
    line.Decimal(static_cast<unsigned long long>(rest % 60), 2, '0').Char('.');
    line.Decimal(static_cast<unsigned long long>(now.tv_nsec / 1000000), 3, '0').Text(" [info] ");
}

// Writes one line to the dump and to the log (with the log's stamp).
void Emit(int dumpFd, int logFd, const SafeLine& text) {
    if (dumpFd >= 0) {
        WriteAll(dumpFd, text.Data(), text.Length());
        WriteAll(dumpFd, "\n", 1);
    }
    if (logFd >= 0) {
        SafeLine stamped;
        StampLine(stamped);
        stamped.Append(text).Char('\n');
        WriteAll(logFd, stamped.Data(), stamped.Length());  // one write, never split by other writers
    }
}

void EmitMemoryStatus(int dumpFd, int logFd) {
    MemoryStatus status;
    SafeLine line;
    if (!ReadMemoryStatus("/proc/meminfo", &status)) {
        Emit(dumpFd, logFd, line.Text("Failed to query memory status."));
        line.Clear();
    }
    Emit(dumpFd, logFd, line.Text("Memory status:"));
    line.Clear();
    line.Text("Total physical memory:").Decimal(status.totalPhysical >> 20, 4).Text(" MB\tAvailable physical memory:");
    line.Decimal(status.availablePhysical >> 20, 4).Text(" MB");
    Emit(dumpFd, logFd, line);
    line.Clear();
    line.Text("Total   page    files:").Decimal(status.totalPageFile >> 20, 4).Text(" MB\tAvailable    page   files:");
    line.Decimal(status.availablePageFile >> 20, 4).Text(" MB");
    Emit(dumpFd, logFd, line);
}

// "Caught an excetpion! Exception Code:%08x Address:%08x", the address in full on a 64-bit system.
void CodeLine(SafeLine& line, unsigned code, unsigned long long address) {
    line.Text("Caught an excetpion! Exception Code:").Hex(code, 8).Text(" Address:").Hex(address, 8);
}

// Opens the next dump file of the run in folder; -1 when there is no folder or it cannot be made.
int OpenDump(const char* folder) {
    if (folder[0] == '\0') return -1;
    SafePath path;
    path.Text(folder).Text("/SVdump").Decimal(static_cast<unsigned>(g_dumpCounter.fetch_add(1)), 0).Text(".dmp");
    if (path.Cut()) return -1;
    return open(path.Data(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The dump's contents: the code line, the memory status and the backtrace of the frames given.
void WriteDump(int dumpFd, const SafeLine& line, void* const* frames, int frameCount) {
    Emit(dumpFd, -1, line);
    EmitMemoryStatus(dumpFd, -1);
    WriteAll(dumpFd, "Backtrace:\n", 11);
    if (frames != nullptr && frameCount > 0) backtrace_symbols_fd(frames, frameCount, dumpFd);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void*) {
    int savedErrno = errno;
    int logFd = g_logPath[0] != '\0' ? open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;

    // The code is the signal number. The address is the faulting one, in full on a 64-bit system
    // (eight digits at least); only a fault the kernel raised has one, a signal sent by a process
    // (an abort, a kill) gives 0.
    bool faulted = info != nullptr && info->si_code > 0 &&
                   (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL || signalNumber == SIGFPE);
    SafeLine line;
    CodeLine(line, static_cast<unsigned>(signalNumber), faulted ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    Emit(-1, logFd, line);
    EmitMemoryStatus(-1, logFd);

    int dumpFd = OpenDump(g_folder);
    if (dumpFd >= 0) {
        void* frames[128];
        int count = backtrace(frames, 128);
        WriteDump(dumpFd, line, frames, count);
        close(dumpFd);
    } else {
        SafeLine failed;
        Emit(-1, logFd, failed.Text("Failed to process the exception!"));
    }
    if (logFd >= 0) close(logFd);

    // Die of the same signal: the default action runs once this handler returns.
    signal(signalNumber, SIG_DFL);
    errno = savedErrno;
    raise(signalNumber);
}

void CopyPath(char* target, size_t size, const std::string& source) {
    if (source.size() >= size) {
        target[0] = '\0';
        return;
    }
    std::memcpy(target, source.c_str(), source.size() + 1);
}

}  // namespace

bool WriteCaughtExceptionDump(const std::string& folder, unsigned code, unsigned long long address,
                              void* const* frames, int frameCount) {
    char target[sizeof g_folder];
    CopyPath(target, sizeof target, folder);
    int dumpFd = OpenDump(target);
    if (dumpFd < 0) return false;
    SafeLine line;
    CodeLine(line, code, address);
    WriteDump(dumpFd, line, frames, frameCount);
    close(dumpFd);
    return true;
}

void InstallCrashHandler(const std::string& stateFolder, const std::string& logPath) {
    CopyPath(g_folder, sizeof g_folder, stateFolder);
    CopyPath(g_logPath, sizeof g_logPath, logPath);
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;

    // The first backtrace loads the unwinder, which allocates; do it now, not in the handler.
    void* frames[4];
    backtrace(frames, 4);

    // The main thread's alternate stack lives for the whole run.
    static void* mainStack = nullptr;
    if (mainStack == nullptr) {
        long minimum = sysconf(_SC_MINSIGSTKSZ);
        size_t size = 64 * 1024 + (minimum > 0 ? static_cast<size_t>(minimum) : 0);
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            stack_t stack{};
            stack.ss_sp = memory;
            stack.ss_size = size;
            if (sigaltstack(&stack, nullptr) == 0) mainStack = memory;
            else munmap(memory, size);
        }
    }

    struct sigaction action{};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFatalSignals) sigaction(signalNumber, &action, nullptr);
}
