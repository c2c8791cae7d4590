// Hostile bytes against the compound-file reader of the office-document test: any file is read
// or refused without harm (sector numbers, chains and the directory tree are all checked), and
// the office test agrees with the stream names it found.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/controls/CompoundFile.h"

namespace {

void RemoveInput();

// One scratch file per process, rewritten with each input and removed at exit.
const std::string& InputPath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sv_compound_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        return pattern;
    }();
    static const bool removed = std::atexit(RemoveInput) == 0;
    (void)removed;
    return path;
}

void RemoveInput() { ::unlink(InputPath().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    const QString name = QString::fromStdString(path);
    QStringList streams;
    const bool read = ReadCompoundRootStreams(name, &streams);
    bool office = false;
    for (const QString& s : streams)
        if (s.compare(QLatin1String("WordDocument"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0)
            office = true;
    if (IsOfficeDocument(name) != (read && office)) std::abort();
    return 0;
}
