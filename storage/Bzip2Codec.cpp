/*
 * Adapts libbzip2's streaming calls to the two codec interfaces. The compressor creates its
 * bz_stream in Init and frees it in End, whereas the decompressor keeps one for life and tracks in
 * m_initialised whether the library has state attached to it. Each Init begins with End, so an
 * object can be used for one block after another. Buffers must be set after Init, which drops
 * earlier ones.
 */
#include "storage/Bzip2Codec.h"

#include <bzlib.h>
#include <new>

const char* Bzip2ErrorText(int code) {
    switch (code) {
    case BZ_SEQUENCE_ERROR: return "sequence error - bad call";
    case BZ_PARAM_ERROR: return "parameter error - bad call";
    case BZ_MEM_ERROR: return "not enough memory";
    case BZ_CONFIG_ERROR: return "config error";
    default: return "unknown error";
    }
}

CBzip2Compressor::CBzip2Compressor() = default;

CBzip2Compressor::~CBzip2Compressor() { End(); }

int CBzip2Compressor::Init(int level, int) {
    End();
    // The zeroed allocator fields make libbzip2 use malloc and free.
    m_stream = new (std::nothrow) bz_stream{};
    if (m_stream == nullptr) return BZ_MEM_ERROR;
    // The level is the block size in units of 100,000 bytes, 1 to 9; others are refused. The last
    // 0 selects the library's default work factor.
    const int rc = BZ2_bzCompressInit(m_stream, level, 0, 0);
    if (rc != BZ_OK) {
        // Freed here because a failed init leaves no library state for End to release.
        delete m_stream;
        m_stream = nullptr;
        return rc;
    }
    m_ended = false;
    m_stream->next_in = static_cast<char*>(const_cast<void*>(m_in));
    m_stream->avail_in = m_inSize;
    m_stream->next_out = static_cast<char*>(m_out);
    m_stream->avail_out = m_outSize;
    return BZ_OK;
}

void CBzip2Compressor::End() {
    if (m_stream != nullptr) {
        BZ2_bzCompressEnd(m_stream);
        delete m_stream;
        m_stream = nullptr;
    }
    m_ended = false;
    m_in = nullptr;
    m_inSize = 0;
    m_out = nullptr;
    m_outSize = 0;
}

int CBzip2Compressor::Compress(bool finish) {
    if (m_stream == nullptr) return BZ_SEQUENCE_ERROR;
    // The library rejects calls after the stream's end, so a repeated finish is answered here with
    // 1 and further input is refused.
    if (m_ended) return finish ? 1 : BZ_SEQUENCE_ERROR;
    const int rc = BZ2_bzCompress(m_stream, finish ? BZ_FINISH : BZ_RUN);
    if (rc < 0) return rc;
    if (rc == BZ_STREAM_END) m_ended = true;
    return 0;
}

void CBzip2Compressor::SetInput(const void* data, u32 size) {
    m_in = data;
    m_inSize = size;
    if (m_stream != nullptr) {
        // The cast is needed because bz_stream declares next_in non-const, though the library only
        // reads through it.
        m_stream->next_in = static_cast<char*>(const_cast<void*>(data));
        m_stream->avail_in = size;
    }
}

void CBzip2Compressor::SetOutput(void* buffer, u32 size) {
    m_out = buffer;
    m_outSize = size;
    if (m_stream != nullptr) {
        m_stream->next_out = static_cast<char*>(buffer);
        m_stream->avail_out = size;
    }
}

void* CBzip2Compressor::GetNextOut() { return m_stream != nullptr ? m_stream->next_out : m_out; }
u32 CBzip2Compressor::GetAvailIn() { return m_stream != nullptr ? m_stream->avail_in : m_inSize; }
u32 CBzip2Compressor::GetAvailOut() { return m_stream != nullptr ? m_stream->avail_out : m_outSize; }
const char* CBzip2Compressor::GetErrorText(int code) { return Bzip2ErrorText(code); }

cbzip2decompressor::cbzip2decompressor() : m_stream(std::make_unique<bz_stream>()) {}

cbzip2decompressor::~cbzip2decompressor() { End(); }

int cbzip2decompressor::Init() {
    End();
    *m_stream = bz_stream{};
    // Keeps DecodedWholeInput from answering for the previous block.
    m_last = 0;
    const int rc = BZ2_bzDecompressInit(m_stream.get(), 0, 0);
    m_initialised = rc == BZ_OK;
    return rc;
}

void cbzip2decompressor::SetInput(const void* data, u32 size) {
    m_stream->next_in = static_cast<char*>(const_cast<void*>(data));
    m_stream->avail_in = size;
}

void cbzip2decompressor::SetOutput(void* buffer, u32 size) {
    m_stream->next_out = static_cast<char*>(buffer);
    m_stream->avail_out = size;
}

u32 cbzip2decompressor::GetAvailOut() { return m_stream->avail_out; }

int cbzip2decompressor::Decompress() {
    if (!m_initialised) return m_last = BZ_SEQUENCE_ERROR;
    return m_last = BZ2_bzDecompress(m_stream.get());
}

// Leaves m_last and the stream's counters alone, so GetAvailOut and DecodedWholeInput still answer
// afterwards.
void cbzip2decompressor::End() {
    if (m_initialised) BZ2_bzDecompressEnd(m_stream.get());
    m_initialised = false;
}

// Both tests matter: BZ_OK means the stream is still incomplete, and input left over means bytes
// follow its end.
bool cbzip2decompressor::DecodedWholeInput() { return m_last == BZ_STREAM_END && m_stream->avail_in == 0; }
