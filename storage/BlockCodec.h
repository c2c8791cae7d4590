// The block codecs of disk images and scan-state chunks: two small streaming interfaces, each
// implemented over zlib, libbzip2 and the LZMA encoder and decoder.
#pragma once

#include <memory>

#include "platform/Types.h"

// How the blocks of a disk image are stored (u32 in the image header).
enum CompressionMethod : u32 {
    COMPRESSION_NONE = 0,
    COMPRESSION_BZIP2 = 1,
    COMPRESSION_ZLIB = 2,
    COMPRESSION_LZMA = 3,
};

class ICompressor {
public:
    virtual ~ICompressor() = default;
    // 0, or a negative code.
    virtual int Init(int level, int param) = 0;
    virtual void End() = 0;
    // Negative on error; otherwise the codec's progress code (1 once the stream has ended).
    virtual int Compress(bool finish) = 0;
    virtual void SetInput(const void* data, u32 size) = 0;
    virtual void SetOutput(void* buffer, u32 size) = 0;
    virtual void* GetNextOut() = 0;
    virtual u32 GetAvailIn() = 0;
    virtual u32 GetAvailOut() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetErrorText(int code) = 0;
};

class IDecompressor {
public:
    virtual ~IDecompressor() = default;
    virtual int Init() = 0;
    virtual void SetInput(const void* data, u32 size) = 0;
    virtual void SetOutput(void* buffer, u32 size) = 0;
    virtual u32 GetAvailOut() = 0;
    // Negative on error.
    virtual int Decompress() = 0;
    virtual void End() = 0;
    // Whether the last Decompress decoded one whole stream: every input byte was consumed and
    // the codec saw its stream end (for LZMA, which stores no end mark, the input running out
    // where the stream stops counts as its end). A result code alone cannot tell a decoded block
    // from raw bytes that happen to start like a stream.
    virtual bool DecodedWholeInput() = 0;
};

// A new compressor for the method; null for COMPRESSION_NONE and for any unknown value.
std::unique_ptr<ICompressor> CreateCompressor(u32 method);
// A new decompressor for the method; null for COMPRESSION_NONE and for any unknown value.
std::unique_ptr<IDecompressor> CreateDecompressor(u32 method);
// The zlib pair of the scan-state file.
std::unique_ptr<ICompressor> CreateZlibCompressor();
std::unique_ptr<IDecompressor> CreateZlibDecompressor();

// Decompresses size bytes at data into out (outSize bytes) with a fresh Init ... End; the number
// of bytes produced when the input decoded as one whole stream, else -1.
i64 DecodeBlock(IDecompressor& codec, const void* data, u32 size, void* out, u32 outSize);

// Compresses size bytes at data into out (outSize bytes) in the writer's calling pattern (Init,
// SetInput, SetOutput and Compress(false) while input remains, Compress(true), End); the stored
// size when the stream is complete and left output space free, else -1.
i64 EncodeBlock(ICompressor& codec, int level, int param, const void* data, u32 size, void* out, u32 outSize);
