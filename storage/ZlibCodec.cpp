/*
 * Wraps zlib's streaming deflate and inflate behind the block codec interfaces and reports in
 * zlib's own result codes. A run is Init, then the buffers, then Compress or Decompress, then End.
 * The compressor creates its z_stream in Init and frees it in End, while the decompressor keeps
 * one z_stream for life and tracks in a flag whether zlib holds state behind it.
 */
#include "storage/ZlibCodec.h"

#include <new>
#include <zlib.h>

const char* ZlibErrorText(int code) {
    switch (code) {
    case Z_STREAM_ERROR: return "invalid stream - bad call";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "not enough memory";
    case Z_BUF_ERROR: return "buffer error - bad call";
    case Z_VERSION_ERROR: return "version error";
    default: return "unknown error";
    }
}

CZlibCompressor::CZlibCompressor() = default;

CZlibCompressor::~CZlibCompressor() { End(); }

int CZlibCompressor::Init(int level, int) {
    End();
    m_stream = new (std::nothrow) z_stream{};
    if (m_stream == nullptr) return Z_MEM_ERROR;
    const int rc = deflateInit(m_stream, level);
    if (rc != Z_OK) {
        // A non-null m_stream means a stream that deflateInit accepted; the other methods and End
        // rely on that.
        delete m_stream;
        m_stream = nullptr;
        return rc;
    }
    m_stream->next_in = static_cast<Bytef*>(const_cast<void*>(m_in));
    m_stream->avail_in = m_inSize;
    m_stream->next_out = static_cast<Bytef*>(m_out);
    m_stream->avail_out = m_outSize;
    return Z_OK;
}

void CZlibCompressor::End() {
    if (m_stream != nullptr) {
        deflateEnd(m_stream);
        delete m_stream;
        m_stream = nullptr;
    }
    m_in = nullptr;
    m_inSize = 0;
    m_out = nullptr;
    m_outSize = 0;
}

int CZlibCompressor::Compress(bool finish) {
    if (m_stream == nullptr) return Z_STREAM_ERROR;
    // Z_FINISH may need several calls: Z_OK means the output filled up, so the caller gives more
    // room and calls again until Z_STREAM_END.
    return deflate(m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
}

void CZlibCompressor::SetInput(const void* data, u32 size) {
    m_in = data;
    m_inSize = size;
    if (m_stream != nullptr) {
        m_stream->next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_stream->avail_in = size;
    }
}

void CZlibCompressor::SetOutput(void* buffer, u32 size) {
    m_out = buffer;
    m_outSize = size;
    if (m_stream != nullptr) {
        m_stream->next_out = static_cast<Bytef*>(buffer);
        m_stream->avail_out = size;
    }
}

void* CZlibCompressor::GetNextOut() { return m_stream != nullptr ? m_stream->next_out : m_out; }
u32 CZlibCompressor::GetAvailIn() { return m_stream != nullptr ? m_stream->avail_in : m_inSize; }
u32 CZlibCompressor::GetAvailOut() { return m_stream != nullptr ? m_stream->avail_out : m_outSize; }
const char* CZlibCompressor::GetErrorText(int code) { return ZlibErrorText(code); }

czlibdecompressor::czlibdecompressor() : m_stream(std::make_unique<z_stream>()) {}

czlibdecompressor::~czlibdecompressor() { End(); }

int czlibdecompressor::Init() {
    // Zeroing the struct would lose the pointer to zlib's state, so a running inflate is ended
    // first. Buffers have to be set after Init for the same reason.
    End();
    *m_stream = z_stream{};
    m_last = 0;
    const int rc = inflateInit(m_stream.get());
    m_initialised = rc == Z_OK;
    return rc;
}

void czlibdecompressor::SetInput(const void* data, u32 size) {
    m_stream->next_in = static_cast<Bytef*>(const_cast<void*>(data));
    m_stream->avail_in = size;
}

void czlibdecompressor::SetOutput(void* buffer, u32 size) {
    m_stream->next_out = static_cast<Bytef*>(buffer);
    m_stream->avail_out = size;
}

u32 czlibdecompressor::GetAvailOut() { return m_stream->avail_out; }

int czlibdecompressor::Decompress() {
    if (!m_initialised) return m_last = Z_STREAM_ERROR;
    // Z_FINISH expects the whole block to fit the output; when it does not, zlib answers
    // Z_BUF_ERROR instead of Z_STREAM_END.
    return m_last = inflate(m_stream.get(), Z_FINISH);
}

void czlibdecompressor::End() {
    if (m_initialised) inflateEnd(m_stream.get());
    m_initialised = false;
}

// Trailing bytes count as a failure: a 90-byte stream in a 100-byte input leaves avail_in at 10,
// hence false.
bool czlibdecompressor::DecodedWholeInput() { return m_last == Z_STREAM_END && m_stream->avail_in == 0; }
