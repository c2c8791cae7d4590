// Each block decompressor on any input into a 131,072-byte block, as the image reader calls it:
// the answer is either the decoded size (whole sectors are not required here) or -1, and nothing
// is written outside the output area.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/BlockCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const u32 kMethods[] = {COMPRESSION_BZIP2, COMPRESSION_ZLIB, COMPRESSION_LZMA};
    if (size > 131334) return 0;
    constexpr u32 kBlock = 131072;
    // A guard area behind the block tells an overrun even without the sanitizers.
    std::vector<u8> out(kBlock + 262, 0xA5);
    for (u32 method : kMethods) {
        std::unique_ptr<IDecompressor> codec = CreateDecompressor(method);
        const i64 produced = DecodeBlock(*codec, data, static_cast<u32>(size), out.data(), kBlock);
        if (produced < -1 || produced > static_cast<i64>(kBlock)) std::abort();
        for (size_t i = kBlock; i < out.size(); ++i) {
            if (out[i] != 0xA5) std::abort();
        }
    }
    return 0;
}
