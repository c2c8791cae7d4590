/*
 * Builds the carving tests' media inputs as byte vectors, either by running a shell tool and
 * reading its output or by editing the headers of bytes already in memory. The reshaping functions
 * leave their input alone and return a new vector; those that check their input return an empty
 * one when a check fails, so callers should test for that. The two ID3 functions that insert bytes
 * share one decoder for the tag's size to find where the tag ends.
 */
#include "tests/carving/MediaFiles.h"

#include <zlib.h>

#include <cstring>

#include "tests/carving/CarvingTestSupport.h"

const char* const kFfmpeg = "ffmpeg -nostdin -loglevel error -y ";

std::vector<u8> MakeWithTool(const std::string& folder, const std::string& command, const std::string& file) {
    if (!RunTool("cd '" + folder + "' && " + command)) return {};
    return ReadWholeFile(folder + "/" + file);
}

std::vector<u8> CutToMovieData(const std::vector<u8>& mov) {
    std::vector<u8> out;
    size_t position = 0;
    while (position + 8 <= mov.size()) {
        const u32 size = LoadBE32(mov.data() + position);
        // The size counts the atom's own 8 header bytes, so a smaller value could stall the walk
        // or leave it inside a header.
        if (size < 8 || position + size > mov.size()) return {};
        const bool dropped = std::memcmp(mov.data() + position + 4, "ftyp", 4) == 0 ||
                             std::memcmp(mov.data() + position + 4, "wide", 4) == 0;
        if (!dropped) out.insert(out.end(), mov.begin() + position, mov.begin() + position + size);
        position += size;
    }
    return out;
}

std::vector<u8> CompressFlash(const std::vector<u8>& fws) {
    if (fws.size() < 8) return {};
    // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the bytes
    // written, which the final resize relies on.
    uLongf packedSize = compressBound(fws.size() - 8);
    std::vector<u8> out(8 + packedSize);
    std::memcpy(out.data(), fws.data(), 8);
    out[0] = 'C';
    if (compress2(out.data() + 8, &packedSize, fws.data() + 8, fws.size() - 8, 9) != Z_OK) return {};
    out.resize(8 + packedSize);
    return out;
}

namespace {
u32 TagSize(const std::vector<u8>& mp3) {
    // Each byte carries 7 bits, so 0, 0, 2, 1 means 257; the 10-byte header is not counted.
    return (u32{mp3[6]} << 21) | (u32{mp3[7]} << 14) | (u32{mp3[8]} << 7) | mp3[9];
}
}  // namespace

std::vector<u8> AddId3Footer(const std::vector<u8>& mp3) {
    if (mp3.size() < 10 || mp3[3] != 4) return {};
    std::vector<u8> out = mp3;
    out[5] |= 0x10;
    // Copied after the flag is set, so that header and footer both carry it.
    std::vector<u8> footer(out.begin(), out.begin() + 10);
    std::memcpy(footer.data(), "3DI", 3);
    out.insert(out.begin() + 10 + TagSize(mp3), footer.begin(), footer.end());
    return out;
}

std::vector<u8> WithEmptyId3Tag(const std::vector<u8>& frames, u8 version) {
    std::vector<u8> out = {'I', 'D', '3', version, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), frames.begin(), frames.end());
    return out;
}

std::vector<u8> WithoutAsfIndex(const std::vector<u8>& asf) {
    if (asf.size() < 24) return {};
    const u64 header = LoadLE64(asf.data() + 16);
    if (header + 24 > asf.size()) return {};
    // The object right after the header is taken as the data object; its size also follows a
    // 16-byte identifier.
    const u64 end = header + LoadLE64(asf.data() + header + 16);
    if (end > asf.size()) return {};
    return std::vector<u8>(asf.begin(), asf.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<u8> HandBuiltRiff(const char* form, const char* firstChunk, size_t size, u32 seed, const char* text) {
    std::vector<u8> out = RandomBytes(size, seed);
    std::memcpy(out.data(), "RIFF", 4);
    StoreLE32(out.data() + 4, static_cast<u32>(size - 8));
    std::memcpy(out.data() + 8, form, 4);
    std::memcpy(out.data() + 12, firstChunk, 4);
    StoreLE32(out.data() + 16, static_cast<u32>(size - 20));
    if (text != nullptr) std::memcpy(out.data() + 20, text, std::strlen(text));
    return out;
}

std::vector<u8> PadTagToSectorEnd(const std::vector<u8>& mp3) {
    if (mp3.size() < 10) return {};
    const u32 oldSize = TagSize(mp3);
    // The outer remainder turns a full sector into 0 for a file already aligned; with 512-byte
    // sectors, 1300 bytes get 236 more.
    const size_t extra = (kSectorSize - mp3.size() % kSectorSize) % kSectorSize;
    const u32 size = oldSize + static_cast<u32>(extra);
    std::vector<u8> out = mp3;
    out.insert(out.begin() + 10 + oldSize, extra, 0);
    out[6] = static_cast<u8>((size >> 21) & 0x7F);
    out[7] = static_cast<u8>((size >> 14) & 0x7F);
    out[8] = static_cast<u8>((size >> 7) & 0x7F);
    out[9] = static_cast<u8>(size & 0x7F);
    return out;
}
