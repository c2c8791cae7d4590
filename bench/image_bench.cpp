// Disk-image throughput, per codec, on a mixed source (zeros, text, random bytes and a JPEG made
// by ImageMagick, in 8 MiB runs) held in the page cache:
//   - the writer (CCompressController over the whole source, level 5, slices of 1,310,720
//     sectors) and the reader (CImageFileDeviceWithDecompress read in 1000-sector steps);
//   - each as a ratio to a plain copy of the same data (pread and pwrite in 1 MiB pieces), and,
//     for the codecs, to the codec alone on the same blocks in memory, all in the same run.
// Targets: "none" at least 0.8 of the plain copy both ways; each codec at least 0.85 of itself
// alone.
//
// Usage: image_bench [size in MiB, default 1024] [codec ...]. The files go in a private folder in
// $TMPDIR (else /dev/shm, else /tmp) and are removed at the end.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/BlockDevice.h"
#include "storage/BlockCodec.h"
#include "storage/CompressController.h"
#include "storage/ImageFile.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageFileDeviceWithDecompress.h"

namespace {

constexpr u64 kRun = 8ull << 20;
constexpr u64 kPiece = 1ull << 20;
constexpr u32 kReadSectors = 1000;
constexpr u32 kSliceSectors = 1310720;
constexpr int kLevel = 5;
constexpr int kDictionary = 0x800000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool RunConvert(const std::string& out) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execlp("convert", "convert", "-seed", "5", "-size", "1600x1200", "plasma:", "-quality", "90", out.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<u8> ReadFile(const std::string& path) {
    std::vector<u8> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    u8 buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// The source: runs of zeros, text, random bytes and JPEG in turn.
std::vector<u8> MakeSource(u64 bytes, const std::string& folder, bool* haveJpeg) {
    std::vector<u8> data(bytes);
    const std::string jpegPath = folder + "/plasma.jpg";
    std::vector<u8> jpeg = RunConvert(jpegPath) ? ReadFile(jpegPath) : std::vector<u8>();
    ::unlink(jpegPath.c_str());
    *haveJpeg = !jpeg.empty();
    static const char* const kWords[] = {"recovery ", "sector ", "image ", "block ", "photo ", "folder\n",
                                         "the ", "of ", "card ", "deleted ", "2026-12-19 ", "DCIM/"};
    u64 x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (u64 at = 0, run = 0; at < bytes; at += kRun, ++run) {
        const u64 end = std::min(bytes, at + kRun);
        switch (run % 4) {
        case 0: break;  // zeros
        case 1:
            for (u64 i = at; i < end;) {
                const char* w = kWords[next() % 12];
                for (const char* c = w; *c != '\0' && i < end; ++c) data[i++] = static_cast<u8>(*c);
            }
            break;
        case 2:
            for (u64 i = at; i < end; i += 8) StoreLE64(&data[i], next());
            break;
        case 3:
            for (u64 i = at; i < end; ++i) data[i] = jpeg.empty() ? static_cast<u8>(next()) : jpeg[(i - at) % jpeg.size()];
            break;
        }
    }
    return data;
}

bool WriteAll(int fd, const u8* data, u64 size, u64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, std::min<u64>(size, 1ull << 30), static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<u64>(n);
        offset += static_cast<u64>(n);
    }
    return true;
}

// The plain copy: pread and pwrite in 1 MiB pieces.
double PlainCopy(int from, const std::string& to, u64 bytes) {
    std::vector<u8> piece(kPiece);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    const auto t = Clock::now();
    for (u64 offset = 0; offset < bytes; offset += kPiece) {
        const u64 want = std::min(kPiece, bytes - offset);
        u64 got = 0;
        PreadAll(from, piece.data(), want, offset, &got);
        if (!WriteAll(out, piece.data(), got, offset)) {
            ::close(out);
            return -1;
        }
    }
    const double s = Seconds(t);
    ::close(out);
    ::unlink(to.c_str());
    return s;
}

// The whole image read in the scan's 1000-sector steps; a checksum keeps the reads.
double ReadImage(CImageFileDeviceWithDecompress& image, u64* check) {
    std::vector<u8> buffer(static_cast<size_t>(kReadSectors) * kSectorSize);
    const u64 sectors = image.GetSectorCount();
    const auto t = Clock::now();
    for (u64 s = 0; s < sectors; s += kReadSectors) {
        const u64 n = std::min<u64>(kReadSectors, sectors - s);
        image.ReadSectors(buffer.data(), s, n);
        *check += buffer[0] + buffer[n * kSectorSize - 1];
    }
    return Seconds(t);
}

void RemoveImage(const std::string& index, u32 slices) {
    for (u32 k = 0; k < slices; ++k) ::unlink(ImageSliceName(index, k).c_str());
    ::unlink(ImageListName(index).c_str());
    ::unlink(index.c_str());
}

struct Codec {
    const char* name;
    u32 method;
};

}  // namespace

int main(int argc, char** argv) {
    const u64 mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const u64 bytes = (mib != 0 ? mib : 1024) << 20;
    std::vector<Codec> codecs = {{"none", COMPRESSION_NONE}, {"zlib", COMPRESSION_ZLIB}, {"bzip2", COMPRESSION_BZIP2},
                                 {"lzma", COMPRESSION_LZMA}};
    if (argc > 2) {
        std::vector<Codec> chosen;
        for (int i = 2; i < argc; ++i) {
            for (const Codec& c : codecs) {
                if (std::strcmp(argv[i], c.name) == 0) chosen.push_back(c);
            }
        }
        codecs = chosen;
    }

    // The files live in memory (/dev/shm) unless TMPDIR says otherwise: on a disk-backed folder
    // the writeback of one run's dirty pages lands on the next run's clock, on either side.
    const char* tmp = std::getenv("TMPDIR");
    struct stat shm;
    const bool haveShm = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : haveShm ? "/dev/shm" : "/tmp";
    std::string folder = base + "/sv_image_bench_XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    bool haveJpeg = false;
    const std::vector<u8> data = MakeSource(bytes, folder, &haveJpeg);
    const std::string sourcePath = folder + "/source.img";
    {
        const int fd = ::open(sourcePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || !WriteAll(fd, data.data(), bytes, 0)) {
            std::perror("source");
            return 1;
        }
        ::close(fd);
    }
    int sourceFd = OpenReadOnly(sourcePath.c_str());
    std::vector<u8> warm(kPiece);
    u64 check = 0;
    for (u64 o = 0; o < bytes; o += kPiece) {
        u64 got = 0;
        PreadAll(sourceFd, warm.data(), std::min(kPiece, bytes - o), o, &got);
        check += warm[0];
    }

    double copy = 1e9;
    for (int round = 0; round < 3; ++round) copy = std::min(copy, PlainCopy(sourceFd, folder + "/copy.img", bytes));
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("source: %" PRIu64 " MiB in the page cache, 8 MiB runs of zeros, text, random and %s\n", bytes >> 20,
                haveJpeg ? "JPEG" : "random (no convert, no JPEG)");
    std::printf("plain copy (pread + pwrite, 1 MiB pieces): %8.1f MB/s\n", mb / copy);

    CImageFileDevice source(sourcePath.c_str());
    for (const Codec& codec : codecs) {
        const std::string index = folder + "/" + codec.name + ".vmk";
        // The writer; the best of three runs for the fast cases, one for the slow codecs.
        const int rounds = codec.method == COMPRESSION_NONE ? 5 : codec.method == COMPRESSION_ZLIB ? 2 : 1;
        double write = 1e9;
        u64 stored = 0;
        u32 slices = 0;
        for (int round = 0; round < rounds; ++round) {
            // The plain copy runs beside every writer run, so both meet the same machine.
            copy = std::min(copy, PlainCopy(sourceFd, folder + "/copy.img", bytes));
            RemoveImage(index, slices);
            CCompressController writer;
            writer.SetSource(&source, "bench source", 0, source.GetSectorCount(), 255);
            writer.SetImagePath(index.c_str());
            writer.SetCompressionMethod(codec.method);
            writer.SetCompressionLevel(kLevel);
            writer.SetSliceSize(kSliceSectors);
            const auto t = Clock::now();
            if (writer.WriteImage(nullptr) != 1) {
                std::fprintf(stderr, "%s: the writer failed\n", codec.name);
                return 1;
            }
            write = std::min(write, Seconds(t));
            stored = writer.GetStoredBytes();
            slices = writer.GetSliceCount();
        }
        double read = 1e9;
        {
            CImageFileDeviceWithDecompress image(index.c_str());
            ReadImage(image, &check);  // the slices into the page cache
            for (int round = 0; round < rounds; ++round) read = std::min(read, ReadImage(image, &check));
        }

        for (int round = 0; round < rounds; ++round) {
            copy = std::min(copy, PlainCopy(sourceFd, folder + "/copy.img", bytes));
        }
        std::printf("%-5s stored %" PRIu64 " bytes (%.3f of the source) in %u slices\n", codec.name, stored,
                    static_cast<double>(stored) / static_cast<double>(bytes), slices);
        std::printf("  plain copy so far %8.1f MB/s\n", mb / copy);
        std::printf("  writer %8.1f MB/s  ratio to the plain copy %.3f\n", mb / write, copy / write);
        std::printf("  reader %8.1f MB/s  ratio to the plain copy %.3f\n", mb / read, copy / read);

        if (codec.method != COMPRESSION_NONE) {
            // The codec alone, on the same blocks in memory: every block compressed into the
            // writer's output area, then every stored form decoded again.
            auto compressor = CreateCompressor(codec.method);
            auto decompressor = CreateDecompressor(codec.method);
            std::vector<u8> area(kImageStoredAreaBytes);
            std::vector<u8> block(kImageBlockBytes);
            std::vector<std::vector<u8>> blocks;
            blocks.reserve(bytes / kImageBlockBytes + 1);
            auto t = Clock::now();
            for (u64 at = 0; at < bytes; at += kImageBlockBytes) {
                const u32 n = static_cast<u32>(std::min<u64>(kImageBlockBytes, bytes - at));
                const i64 s = EncodeBlock(*compressor, kLevel, kDictionary, &data[at], n, area.data(),
                                          kImageStoredAreaBytes);
                if (s > 0) {
                    blocks.emplace_back(area.begin(), area.begin() + s);
                } else {
                    blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
            }
            const double encode = Seconds(t);
            t = Clock::now();
            for (const std::vector<u8>& stream : blocks) {
                const i64 produced = DecodeBlock(*decompressor, stream.data(), static_cast<u32>(stream.size()),
                                                 block.data(), kImageBlockBytes);
                check += static_cast<u64>(produced) + block[0];
            }
            const double decode = Seconds(t);
            std::printf("  codec alone: compress %8.1f MB/s, decompress %8.1f MB/s\n", mb / encode, mb / decode);
            std::printf("  writer ratio to the codec alone %.3f, reader ratio to the codec alone %.3f\n",
                        encode / write, decode / read);
        }
        RemoveImage(index, slices);
    }
    CloseFd(sourceFd);
    ::unlink(sourcePath.c_str());
    ::rmdir(folder.c_str());
    std::printf("targets: none >= 0.8 of the plain copy both ways; each codec >= 0.85 of the codec alone (checksum %" PRIu64
                ")\n",
                check);
    return 0;
}
