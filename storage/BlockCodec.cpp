/*
 * Picks a codec by its stored method number and runs single in-memory blocks through it.
 * DecodeBlock and EncodeBlock know only the interfaces, and each wraps its work in one Init and
 * End pair, with End called on failure too. Either gives a byte count or -1.
 */
#include "storage/BlockCodec.h"

#include "storage/Bzip2Codec.h"
#include "storage/LzmaCodec.h"
#include "storage/ZlibCodec.h"

std::unique_ptr<ICompressor> CreateCompressor(u32 method) {
    switch (method) {
    case COMPRESSION_BZIP2: return std::make_unique<CBzip2Compressor>();
    case COMPRESSION_ZLIB: return std::make_unique<CZlibCompressor>();
    case COMPRESSION_LZMA: return std::make_unique<CLZMACompressor>();
    default: return nullptr;
    }
}

std::unique_ptr<IDecompressor> CreateDecompressor(u32 method) {
    switch (method) {
    case COMPRESSION_BZIP2: return std::make_unique<cbzip2decompressor>();
    case COMPRESSION_ZLIB: return std::make_unique<czlibdecompressor>();
    case COMPRESSION_LZMA: return std::make_unique<clzmadecompressor>();
    default: return nullptr;
    }
}

std::unique_ptr<ICompressor> CreateZlibCompressor() { return std::make_unique<CZlibCompressor>(); }
std::unique_ptr<IDecompressor> CreateZlibDecompressor() { return std::make_unique<czlibdecompressor>(); }

i64 DecodeBlock(IDecompressor& codec, const void* data, u32 size, void* out, u32 outSize) {
    if (codec.Init() < 0) {
        codec.End();
        return -1;
    }
    codec.SetInput(data, size);
    codec.SetOutput(out, outSize);
    const int rc = codec.Decompress();
    // Taken before End releases the codec's stream. With outSize 4,096 and 96 bytes left, 4,000
    // were produced.
    const i64 produced = static_cast<i64>(outSize) - codec.GetAvailOut();
    const bool whole = rc >= 0 && codec.DecodedWholeInput();
    codec.End();
    return whole ? produced : -1;
}

i64 EncodeBlock(ICompressor& codec, int level, int param, const void* data, u32 size, void* out, u32 outSize) {
    if (codec.Init(level, param) < 0) {
        codec.End();
        return -1;
    }
    codec.SetInput(data, size);
    u8* next = static_cast<u8*>(out);
    u32 availOut = outSize;
    bool failed = false;
    while (codec.GetAvailIn() != 0) {
        const u32 inBefore = codec.GetAvailIn();
        const u32 outBefore = availOut;
        codec.SetOutput(next, availOut);
        if (codec.Compress(false) < 0) {
            failed = true;
            break;
        }
        // A call may take only part of the input. The output position is carried over by hand,
        // while the codec keeps its own place in the input.
        next = static_cast<u8*>(codec.GetNextOut());
        availOut = codec.GetAvailOut();
        // A call that neither took input nor gave output would repeat for ever.
        if (codec.GetAvailIn() == inBefore && availOut == outBefore) {
            failed = true;
            break;
        }
    }
    i64 stored = -1;
    if (!failed) {
        codec.SetOutput(next, availOut);
        const int rc = codec.Compress(true);
        const u32 left = codec.GetAvailOut();
        // A completely filled buffer counts as not fitting: the bzip2 codec returns 0 whether or
        // not the stream has ended, so spare space is the proof that it did. With outSize 4,096,
        // left = 1 stores 4,095 and left = 0 gives -1.
        if (rc >= 0 && left > 0 && codec.GetAvailIn() == 0) stored = static_cast<i64>(outSize) - left;
    }
    codec.End();
    return stored;
}
