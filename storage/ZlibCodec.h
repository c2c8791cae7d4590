// The zlib block codec: deflate and inflate with the stream's own allocators.
#pragma once

#include <memory>

#include "storage/BlockCodec.h"

struct z_stream_s;

class CZlibCompressor : public ICompressor {
public:
    CZlibCompressor();
    ~CZlibCompressor() override;
    // deflateInit with the level; param is not used. -4 when the stream cannot be allocated.
    int Init(int level, int param) override;
    void End() override;
    // deflate with Z_FINISH or Z_NO_FLUSH; zlib's result (1 once the stream has ended).
    int Compress(bool finish) override;
    void SetInput(const void* data, u32 size) override;
    void SetOutput(void* buffer, u32 size) override;
    void* GetNextOut() override;
    u32 GetAvailIn() override;
    u32 GetAvailOut() override;
    const char* GetName() override { return "zlib"; }
    const char* GetErrorText(int code) override;

private:
    z_stream_s* m_stream = nullptr;
    // Input and output given before Init (or between runs) are kept here and handed over.
    const void* m_in = nullptr;
    u32 m_inSize = 0;
    void* m_out = nullptr;
    u32 m_outSize = 0;
};

class czlibdecompressor : public IDecompressor {
public:
    czlibdecompressor();
    ~czlibdecompressor() override;
    int Init() override;
    void SetInput(const void* data, u32 size) override;
    void SetOutput(void* buffer, u32 size) override;
    u32 GetAvailOut() override;
    // inflate with Z_FINISH; zlib's result.
    int Decompress() override;
    void End() override;
    bool DecodedWholeInput() override;

private:
    std::unique_ptr<z_stream_s> m_stream;
    bool m_initialised = false;
    int m_last = 0;
};

// zlib's texts of its negative result codes.
const char* ZlibErrorText(int code);
