// The bzip2 block codec over libbzip2.
#pragma once

#include <memory>

#include "storage/BlockCodec.h"

#include <bzlib.h>

class CBzip2Compressor : public ICompressor {
public:
    CBzip2Compressor();
    ~CBzip2Compressor() override;
    // BZ2_bzCompressInit with the level as the block size in 100 KB units; param is not used.
    int Init(int level, int param) override;
    void End() override;
    // A negative libbzip2 result, else 0; a finishing call after the stream has ended gives 1.
    int Compress(bool finish) override;
    void SetInput(const void* data, u32 size) override;
    void SetOutput(void* buffer, u32 size) override;
    void* GetNextOut() override;
    u32 GetAvailIn() override;
    u32 GetAvailOut() override;
    const char* GetName() override { return "bzip2"; }
    const char* GetErrorText(int code) override;

private:
    bz_stream* m_stream = nullptr;
    bool m_ended = false;
    const void* m_in = nullptr;
    u32 m_inSize = 0;
    void* m_out = nullptr;
    u32 m_outSize = 0;
};

class cbzip2decompressor : public IDecompressor {
public:
    cbzip2decompressor();
    ~cbzip2decompressor() override;
    int Init() override;
    void SetInput(const void* data, u32 size) override;
    void SetOutput(void* buffer, u32 size) override;
    u32 GetAvailOut() override;
    // BZ2_bzDecompress; libbzip2's result.
    int Decompress() override;
    void End() override;
    bool DecodedWholeInput() override;

private:
    std::unique_ptr<bz_stream> m_stream;
    bool m_initialised = false;
    int m_last = 0;
};

const char* Bzip2ErrorText(int code);
