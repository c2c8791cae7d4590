// The LZMA SDK's Types.h defines True, False and other short names; it stays inside this file.
#include "storage/LzmaCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

extern "C" {
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
}

namespace {

void* SzAlloc(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void SzFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {SzAlloc, SzFree};

// The properties every stored block is decoded with: lc 3, lp 0, pb 2, an 8 MiB dictionary.
const Byte kDecoderProps[LZMA_PROPS_SIZE] = {0x5D, 0x00, 0x00, 0x80, 0x00};

}  // namespace

// Only the compressor's own negative codes have texts. Its 0 and 1, which are not errors, come out
// as "unknown error", as do the SDK codes the decompressor returns.
const char* LzmaErrorText(int code) {
    switch (code) {
    case -1: return "bad call";
    case -2: return "initialization failed";
    case -3: return "thread synchronization error";
    case -4: return "input/output error";
    case -5: return "not enough memory";
    default: return "unknown error";
    }
}

// The encoder handle and the two callback streams, which lead back to the compressor.
struct CLZMACompressor::Impl {
    CLzmaEncHandle encoder = nullptr;
    CLzmaEncProps props{};
};

// The SDK hands each callback a pointer to its own stream record, so each record starts with
// the callback and carries the compressor behind it.
struct LzmaInStream {
    ISeqInStream stream;
    CLZMACompressor* owner;
};
struct LzmaOutStream {
    ISeqOutStream stream;
    CLZMACompressor* owner;
};

// The SDK pulls input and pushes output through callbacks, while the caller works step by step, so
// the encoder runs on its own thread and the two take turns under m_mutex. A callback that runs
// dry sets m_encoderWaits, which lets Compress return. The next Compress sets m_callerResumes,
// which lets the callback go on.
struct LzmaStreams {

    static SRes Read(void* p, void* buf, size_t* size) {
        CLZMACompressor* c = static_cast<LzmaInStream*>(p)->owner;
        std::unique_lock<std::mutex> lock(c->m_mutex);
        for (;;) {
            if (c->m_stop) {
                *size = 0;
                return SZ_ERROR_READ;
            }
            // A request for zero bytes is answered at once, since waiting for input could not help
            // it. Otherwise a short answer is fine: with 100 bytes wanted and 30 available, 30 are
            // given and the SDK asks again.
            if (c->m_inAvail > 0 || *size == 0) {
                const size_t n = std::min<size_t>(*size, c->m_inAvail);
                std::memcpy(buf, c->m_in, n);
                c->m_in += n;
                c->m_inAvail -= static_cast<u32>(n);
                *size = n;
                return SZ_OK;
            }
            // Tested only after the remaining input is used up, so finishing never cuts off bytes
            // already handed in.
            if (c->m_finishing) {
                *size = 0;  // the end of the input
                return SZ_OK;
            }
            c->m_encoderWaits = true;
            c->m_wake.notify_all();
            c->m_wake.wait(lock, [c] { return c->m_callerResumes || c->m_stop; });
            // The signal is used up here, so one Compress call wakes the encoder once. The loop
            // then tests again, and a resume that brought neither input nor finish just waits once
            // more.
            c->m_callerResumes = false;
        }
    }

    // Answers fewer bytes than asked only when the run must end, because the SDK takes a short
    // count as a write error. With 10 bytes to write and room for 4, it copies 4, waits, and
    // copies the other 6 after the caller has set a new buffer.
    static size_t Write(void* p, const void* buf, size_t size) {
        CLZMACompressor* c = static_cast<LzmaOutStream*>(p)->owner;
        std::unique_lock<std::mutex> lock(c->m_mutex);
        const u8* from = static_cast<const u8*>(buf);
        size_t written = 0;
        while (written < size) {
            if (c->m_stop) return written;
            if (c->m_outAvail == 0) {
                c->m_encoderWaits = true;
                c->m_wake.notify_all();
                c->m_wake.wait(lock, [c] { return c->m_callerResumes || c->m_stop; });
                c->m_callerResumes = false;
                // Still no room: the caller has no more output to give, so the encoder stops.
                if (c->m_stop || c->m_outAvail == 0) return written;
            }
            const size_t n = std::min<size_t>(size - written, c->m_outAvail);
            std::memcpy(c->m_out, from + written, n);
            c->m_out += n;
            c->m_outAvail -= static_cast<u32>(n);
            written += n;
        }
        return written;
    }
};

CLZMACompressor::CLZMACompressor() : m_impl(std::make_unique<Impl>()) {
    m_impl->encoder = LzmaEnc_Create(&g_alloc);
}

CLZMACompressor::~CLZMACompressor() {
    End();
    if (m_impl->encoder != nullptr) LzmaEnc_Destroy(m_impl->encoder, &g_alloc, &g_alloc);
}

int CLZMACompressor::Init(int, int param) {
    // A thread left from an earlier run must be gone before the flags are reset and the encoder
    // gets new properties.
    End();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_encoderWaits = m_callerResumes = m_threadEnded = m_runEnded = m_stop = m_finishing = m_started = false;
    m_result = 0;
    if (m_impl->encoder == nullptr) return -2;
    m_dictionary = static_cast<u32>(param);
    CLzmaEncProps& props = m_impl->props;
    // lc, lp and pb keep the SDK defaults of 3, 0 and 2, which must match kDecoderProps because
    // the properties are not written to the stream.
    LzmaEncProps_Init(&props);
    props.algo = 2;
    props.dictSize = m_dictionary;
    props.fb = 64;
    props.writeEndMark = 0;
    props.numThreads = 1;
    if (LzmaEnc_SetProps(m_impl->encoder, &props) != SZ_OK) return -2;
    return 0;
}

void CLZMACompressor::EncoderThread() {
    LzmaInStream in{{LzmaStreams::Read}, this};
    LzmaOutStream out{{LzmaStreams::Write}, this};
    int result;
    // An exception that left a thread function would end the whole process, so it becomes an error
    // code.
    try {
        const SRes rc = LzmaEnc_Encode(m_impl->encoder, &out.stream, &in.stream, nullptr, &g_alloc, &g_alloc);
        result = rc == SZ_OK ? 1 : rc == SZ_ERROR_MEM ? -5 : -4;
    } catch (...) {
        result = -4;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_runEnded = true;
    // Set here too, so that a Compress still waiting wakes as it does for an ordinary pause and
    // then picks up m_result.
    m_encoderWaits = true;
    m_threadEnded = true;
    m_wake.notify_all();
}

// Runs the encoder until it needs the caller again. 0 means it wants more input or more output
// room, 1 that the stream is complete, and a negative value is an error. Once the run has ended, a
// further call gives 0 when finishing and -1 otherwise.
int CLZMACompressor::Compress(bool finish) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_runEnded) return finish ? 0 : -1;
    if (m_impl->encoder == nullptr) return -2;
    m_finishing = finish;
    if (!m_started) {
        // The encoder is told how much input the block has, so it sizes its match finder for
        // the block instead of clearing tables for the whole dictionary; the stream it writes is
        // the same.
        m_impl->props.reduceSize = m_inAvail > 0 ? m_inAvail : static_cast<u32>(-1);
        // Only input set before the first Compress counts towards reduceSize. The properties must
        // be in place before the thread starts encoding.
        if (LzmaEnc_SetProps(m_impl->encoder, &m_impl->props) != SZ_OK) return -2;
        try {
            // The lock is held here, so the new thread's first callback blocks until the wait
            // below releases the mutex.
            m_thread = std::thread(&CLZMACompressor::EncoderThread, this);
        } catch (const std::system_error&) {
            return -2;
        }
        // Set only after the thread exists, so a failed start can be tried again.
        m_started = true;
    } else {
        m_callerResumes = true;
        m_wake.notify_all();
    }
    m_wake.wait(lock, [this] { return m_encoderWaits || m_threadEnded; });
    if (!m_encoderWaits) {
        m_runEnded = true;
        m_callerResumes = true;
        return -3;
    }
    m_encoderWaits = false;
    return m_runEnded ? m_result : 0;
}

void CLZMACompressor::End() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable()) {
            m_stop = true;
            m_callerResumes = true;
            m_wake.notify_all();
        }
    }
    // Joined without the lock, since the encoder needs the mutex to see m_stop and to record its
    // end.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_in = nullptr;
    m_inAvail = 0;
    m_out = nullptr;
    m_outAvail = 0;
}

void CLZMACompressor::SetInput(const void* data, u32 size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bytes are not copied: the buffer must stay valid until the encoder has taken them or End
    // has returned.
    m_in = static_cast<const u8*>(data);
    m_inAvail = data != nullptr ? size : 0;
}

void CLZMACompressor::SetOutput(void* buffer, u32 size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out = static_cast<u8*>(buffer);
    m_outAvail = buffer != nullptr ? size : 0;
}

void* CLZMACompressor::GetNextOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Points just past the last byte written, as Write moves it forward.
    return m_out;
}

u32 CLZMACompressor::GetAvailIn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inAvail;
}

u32 CLZMACompressor::GetAvailOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outAvail;
}

const char* CLZMACompressor::GetErrorText(int code) { return LzmaErrorText(code); }

clzmadecompressor::clzmadecompressor() = default;
clzmadecompressor::~clzmadecompressor() = default;

int clzmadecompressor::Init() {
    m_in = nullptr;
    m_inSize = 0;
    m_out = nullptr;
    m_outSize = 0;
    m_outDone = 0;
    m_inUsed = 0;
    // Neither of the results DecodedWholeInput accepts, so it answers false until Decompress has
    // run.
    m_last = -1;
    return 0;
}

void clzmadecompressor::SetInput(const void* data, u32 size) {
    m_in = static_cast<const u8*>(data);
    m_inSize = data != nullptr ? size : 0;
}

void clzmadecompressor::SetOutput(void* buffer, u32 size) {
    m_out = static_cast<u8*>(buffer);
    m_outSize = buffer != nullptr ? size : 0;
    m_outDone = 0;
}

u32 clzmadecompressor::GetAvailOut() { return m_outSize - m_outDone; }

// Decodes the block in one call, from the start of the input to the start of the output.
// LzmaDecode takes the two sizes as limits and gives back what it used: 1000 bytes decoded into a
// 4096-byte buffer leave GetAvailOut at 3096.
int clzmadecompressor::Decompress() {
    SizeT outLen = m_outSize;
    SizeT inLen = m_inSize;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    if (m_out == nullptr || m_in == nullptr) {
        m_inUsed = 0;
        return m_last = SZ_ERROR_PARAM;
    }
    const SRes rc = LzmaDecode(m_out, &outLen, m_in, &inLen, kDecoderProps, LZMA_PROPS_SIZE, LZMA_FINISH_END,
                               &status, &g_alloc);
    m_outDone = static_cast<u32>(outLen);
    m_inUsed = inLen;
    return m_last = rc;
}

bool clzmadecompressor::DecodedWholeInput() {
    // No end mark is stored: a stream shorter than the output ends where its input runs out.
    return (m_last == SZ_OK || m_last == SZ_ERROR_INPUT_EOF) && m_inSize > 0 && m_inUsed == m_inSize;
}
