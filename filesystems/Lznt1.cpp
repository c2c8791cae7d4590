#include "filesystems/Lznt1.h"

#include <algorithm>
#include <cstring>

namespace {

// Decodes one compressed chunk body into out (at most 4096 bytes); returns the bytes produced.
size_t DecodeCompressedChunk(const u8* in, size_t inLength, u8* out, size_t outCapacity) {
    size_t cap = std::min(outCapacity, kLznt1ChunkSize);
    size_t ip = 0;
    size_t op = 0;
    while (ip < inLength && op < cap) {
        u8 flags = in[ip++];
        for (int bit = 0; bit < 8 && ip < inLength && op < cap; ++bit, flags >>= 1) {
            if ((flags & 1) == 0) {
                out[op++] = in[ip++];
                continue;
            }
            if (ip + 2 > inLength) return op;
            u16 token = LoadLE16(in + ip);
            ip += 2;
            // The more of the chunk is decoded, the more bits the offset takes: 4 bits while
            // at most 16 bytes are out, one more bit each time that count doubles.
            unsigned lengthBits = 12;
            for (size_t q = op == 0 ? 0 : op - 1; q >= 0x10; q >>= 1) --lengthBits;
            size_t offset = (static_cast<size_t>(token) >> lengthBits) + 1;
            size_t length = (static_cast<size_t>(token) & ((1u << lengthBits) - 1)) + 3;
            length = std::min(length, cap - op);
            if (offset > op) {
                std::memset(out + op, 0, length);
                op += length;
                continue;
            }
            // Byte by byte: the source may overlap what is being written (runs of one pattern).
            for (size_t k = 0; k < length; ++k, ++op) out[op] = out[op - offset];
        }
    }
    return op;
}

}  // namespace

size_t DecodeLznt1(const u8* in, size_t inLength, u8* out, size_t outCapacity) {
    size_t ip = 0;
    size_t op = 0;
    while (ip + 2 <= inLength && op < outCapacity) {
        u16 header = LoadLE16(in + ip);
        if (header == 0) break;
        size_t chunkBytes = static_cast<size_t>(header & 0x0FFF) + 3;
        size_t body = std::min(chunkBytes - 2, inLength - ip - 2);
        const u8* data = in + ip + 2;
        size_t produced;
        if (header & 0x8000) {
            produced = DecodeCompressedChunk(data, body, out + op, outCapacity - op);
        } else {
            // A stored chunk keeps low 12 bits + 1 bytes, which is its body size.
            produced = std::min({body, kLznt1ChunkSize, outCapacity - op});
            std::memcpy(out + op, data, produced);
        }
        op += produced;
        ip += 2 + body;
        bool last = ip + 2 > inLength || LoadLE16(in + ip) == 0;
        if (!last && produced < kLznt1ChunkSize) {
            size_t pad = std::min(kLznt1ChunkSize - produced, outCapacity - op);
            std::memset(out + op, 0, pad);
            op += pad;
        }
    }
    return op;
}
