/*
 * Fills caller-supplied buffers with the three fixed-layout headers; each builder zeroes its whole
 * header first, so the bytes it does not store afterwards read as zero.
 */
#include "filesystems/EfsRawStream.h"

#include <cstring>

namespace {

// An ASCII text as UTF-16 little-endian, without a terminator.
void StoreUtf16(u8* out, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) StoreLE16(out + 2 * i, static_cast<u8>(text[i]));
}

}  // namespace

void BuildEfsStreamHeader(u8* out, u32 efsLength) {
    std::memset(out, 0, kEfsStreamHeaderSize);
    StoreLE32(out + 0, 0x100);
    StoreUtf16(out + 4, "ROBS");
    StoreLE32(out + 20, 0x1E);
    StoreUtf16(out + 24, "NTFS");
    StoreLE32(out + 44, 2);
    StoreLE16(out + 48, 0x1910);
    // Counts the 16 bytes from this field to the header's end as well as the stream: an efsLength
    // of 600 stores 616.
    StoreLE32(out + 50, efsLength + 16);
    StoreUtf16(out + 54, "GURE");
}

void BuildEfsDataStreamHeader(u8* out) {
    std::memset(out, 0, kEfsDataStreamHeaderSize);
    StoreLE32(out + 0, 42);
    StoreUtf16(out + 4, "NTFS");
    // Byte length of the name that follows: seven two-byte characters, ending at 28 + 14 = 42.
    StoreLE32(out + 24, 14);
    StoreUtf16(out + 28, "::$DATA");
}

void BuildEfsBlockHeader(u8* out, u32 blockBytes, u16 blockNumber, u32 validBytes) {
    std::memset(out, 0, kEfsBlockHeaderSize);
    // Includes this header, so a 65536-byte block stores 66048.
    StoreLE32(out + 0, blockBytes + 512);
    StoreUtf16(out + 4, "GURE");
    StoreLE16(out + 18, blockNumber);
    StoreLE32(out + 24, 0x1F0);
    StoreLE32(out + 28, validBytes);
    StoreLE32(out + 32, validBytes);
    StoreLE32(out + 36, 0x10100000);
    StoreLE32(out + 40, 0x1010B);
    StoreLE32(out + 44, blockBytes);
}
