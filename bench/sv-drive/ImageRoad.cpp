// image SOURCE INDEXFILE CODEC: the disk-image writer over the whole of SOURCE (a raw image or a
// sliced one), as the disk-image wizard runs it: CODEC none, zlib, bzip2 or lzma at level 5
// ("Normal"), slices of 1,310,720 sectors (the wizard's smallest). The last line gives the
// sectors copied, the stored bytes of all blocks, the slices and the writing time.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/sv-drive/Roads.h"
#include "storage/BlockCodec.h"
#include "storage/CompressController.h"
#include "storage/ImageOpener.h"

namespace {

constexpr u32 kSliceSectors = 1310720;
constexpr u32 kLevel = 5;

bool ParseCodec(const char* name, u32* method) {
    static const struct {
        const char* name;
        u32 method;
    } kCodecs[] = {{"none", COMPRESSION_NONE}, {"zlib", COMPRESSION_ZLIB}, {"bzip2", COMPRESSION_BZIP2},
                   {"lzma", COMPRESSION_LZMA}};
    for (const auto& codec : kCodecs) {
        if (std::strcmp(name, codec.name) == 0) {
            *method = codec.method;
            return true;
        }
    }
    return false;
}

}  // namespace

int ImageRoad(const std::vector<const char*>& args) {
    if (args.size() != 3) return kBadArguments;
    u32 method = 0;
    if (!ParseCodec(args[2], &method)) return kBadArguments;
    std::string error;
    std::unique_ptr<IStorageDevice> source = OpenImageDevice(args[0], &error);
    if (!source) {
        std::fprintf(stderr, "sv-drive: %s\n", error.c_str());
        return 1;
    }
    const u64 sectors = source->GetSectorCount();
    CCompressController writer;
    writer.SetSource(source.get(), args[0], 0, sectors, 255);
    if (!writer.SetImagePath(args[1])) {
        std::fprintf(stderr, "sv-drive: the index path %s is longer than 259 bytes\n", args[1]);
        return 1;
    }
    writer.SetCompressionMethod(method);
    writer.SetCompressionLevel(kLevel);
    writer.SetSliceSize(kSliceSectors);
    const auto start = std::chrono::steady_clock::now();
    const int written = writer.WriteImage(nullptr);
    const i64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (writer.GetUnreadableSectors() > 0) {
        std::fprintf(stderr, "sv-drive: %" PRIu64 " unreadable sectors were stored as zeros\n",
                     writer.GetUnreadableSectors());
    }
    if (!written) std::fprintf(stderr, "sv-drive: the image %s could not be written\n", args[1]);
    std::printf("sectors %" PRIu64 " bytes %" PRIu64 " slices %u write_ms %" PRId64 "\n",
                written ? sectors : static_cast<u64>(writer.GetBlockCount()) * 256, writer.GetStoredBytes(),
                writer.GetSliceCount(), ms);
    return written ? 0 : 1;
}
