// The LZMA block codec. The encoder pulls its input and pushes its output through callbacks, so
// it runs on a thread of its own and trades buffers with the caller, one side running at a time.
// A stored block is the bare stream: no properties, no size, no end mark; it decodes with the
// fixed properties lc 3, lp 0, pb 2 and an 8 MiB dictionary.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "storage/BlockCodec.h"

class CLZMACompressor : public ICompressor {
public:
    CLZMACompressor();
    ~CLZMACompressor() override;
    // Ends any previous run; param is the dictionary size, the level is not used. -2 when the
    // encoder is missing or refuses the properties.
    int Init(int level, int param) override;
    // Stops the encoder thread, waking it wherever it waits.
    void End() override;
    // 0 while the run goes on, 1 once the encoder has finished, -1 for Compress(false) after the
    // end (a finishing call then gives 0), -2 when the thread cannot start, -3 when it ended
    // without handing over, -4 on an encoder error, -5 when it ran out of memory.
    int Compress(bool finish) override;
    void SetInput(const void* data, u32 size) override;
    void SetOutput(void* buffer, u32 size) override;
    void* GetNextOut() override;
    u32 GetAvailIn() override;
    u32 GetAvailOut() override;
    const char* GetName() override { return "lzma"; }
    const char* GetErrorText(int code) override;

    struct Impl;

private:
    void EncoderThread();

    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // The two auto-reset flags: the encoder waits for the caller, the caller may resume it. A
    // waiter that sees its flag set clears it.
    bool m_encoderWaits = false;
    bool m_callerResumes = false;
    bool m_threadEnded = false;
    bool m_runEnded = false;
    bool m_stop = false;
    bool m_finishing = false;
    bool m_started = false;
    int m_result = 0;
    u32 m_dictionary = 0x800000;
    const u8* m_in = nullptr;
    u32 m_inAvail = 0;
    u8* m_out = nullptr;
    u32 m_outAvail = 0;

    friend struct LzmaStreams;
};

class clzmadecompressor : public IDecompressor {
public:
    clzmadecompressor();
    ~clzmadecompressor() override;
    int Init() override;
    void SetInput(const void* data, u32 size) override;
    void SetOutput(void* buffer, u32 size) override;
    u32 GetAvailOut() override;
    // The one-call decoder over the whole input, told that the stream ends where the output
    // does (so an end mark there is read too); the SDK's result (0, or its positive error
    // code; 6 when the input ran out, the normal end of a stream shorter than the output).
    int Decompress() override;
    void End() override {}
    bool DecodedWholeInput() override;

private:
    const u8* m_in = nullptr;
    u32 m_inSize = 0;
    u8* m_out = nullptr;
    u32 m_outSize = 0;
    u32 m_outDone = 0;
    u64 m_inUsed = 0;
    int m_last = -1;
};

const char* LzmaErrorText(int code);
