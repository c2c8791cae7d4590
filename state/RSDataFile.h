// The scan-state file: a 124-byte header (magic, version, description) followed by sections, each
// a 36-byte section header (magic, the section's GUID, the stored payload length) and its payload.
//
// CRSData stores a payload as the plain bytes written; CRSDataEx, the program's reader and writer,
// stores it in chunks of at most 4,096 bytes of data, each behind a u16 header (bits 0-11 the
// stored length minus 1, bit 15 set when the stored bytes are a zlib stream) and compressed only
// where that makes it shorter. Both pass the payload through a 512 KiB buffer, so the file sees
// few large writes.
//
// Section offsets are 64-bit: a state past 4 GiB is read and written in place. A stored length
// cannot pass 0xFFFFFFFF (the header field is 32 bits): a section that would grow beyond it fails
// with error 6 instead of wrapping.
//
// Files are opened without following a symbolic link; only regular files are read, and a file the
// writer creates is readable by its owner alone (mode 0600).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "state/RSData.h"

class ICompressor;
class IDecompressor;

// {1CB3F4EA-4305-4AB6-B4B8-244A33D913BB}: the first 16 bytes of the file and of every section.
extern const GUID kRSFileMagic;

constexpr u32 kRSFileHeaderSize = 124;
constexpr u32 kRSSectionHeaderSize = 36;
constexpr u32 kRSIoBufferSize = 512 * 1024;
constexpr u32 kRSChunkSize = 4096;
constexpr u32 kRSCompressLevel = 5;
constexpr u16 kRSChunkCompressed = 0x8000;

// The stored forms of the two headers, field by field.
void EncodeRSFileHeader(const RSFileHeader& header, u8* out);     // kRSFileHeaderSize bytes
RSFileHeader DecodeRSFileHeader(const u8* in);
void EncodeRSSectionHeader(const GUID& section, u32 storedLength, u8* out);  // kRSSectionHeaderSize bytes

class CRSData : public IRSData {
public:
    explicit CRSData(RSMode mode);
    ~CRSData() override;  // closes the file
    CRSData(const CRSData&) = delete;
    CRSData& operator=(const CRSData&) = delete;

    bool IsValidFile() override;
    bool Open(const char* path, bool create) override;
    bool Close() override;
    bool WriteHeader(const RSFileHeader* header) override;
    bool ReadHeader(RSFileHeader* header) override;
    u32 GetVersion() override;
    void SetVersion(u32 version) override;
    void SetDescription(const char* description) override;
    bool GetDescription(char* buffer, int size) override;
    void BeginSection(const GUID& section) override;
    void EndSection() override;
    u32 GetSectionLength() override;
    void Read(void* buffer, u32 length) override;
    void Write(const void* data, u32 length) override;

    // Writes the buffered payload; an empty buffer is nothing to write and succeeds. Error 6 when
    // the file does not take all the bytes.
    virtual bool Flush();
    // Makes what was written durable (fsync); false when there is no file or it fails.
    bool Sync();
    bool IsOpen() const { return m_fd >= 0; }
    RSMode Mode() const { return m_mode; }

protected:
    // Writes all the bytes at the offset, else error 6.
    void WriteAt(u64 offset, const void* data, size_t length);
    // Appends to the open section's payload on the file, growing its stored length; error 6 when
    // it would pass 0xFFFFFFFF or the file does not take the bytes.
    void AppendStored(const void* data, size_t length);
    // Reads up to length bytes of the open section's stored payload from the file; the number
    // read (fewer only at the section's end or the file's end).
    size_t ReadStored(void* buffer, size_t length);
    // Stored payload bytes of the open section not yet read from the file.
    u64 StoredLeft() const { return m_sectionLength - m_storedRead; }
    // Hooks of the derived stream when a section opens or closes.
    virtual void OnSectionOpened() {}
    virtual void OnSectionClosed() {}
    void RequireSection() const;

    RSMode m_mode;
    int m_fd = -1;
    std::vector<u8> m_buffer;   // the I/O buffer
    size_t m_bufferFill = 0;    // bytes held (write mode) or valid (read mode)
    bool m_sectionOpen = false;
    GUID m_sectionId;
    u64 m_sectionLength = 0;    // stored bytes, chunk headers included
    u64 m_headerOffset = ~0ull; // where the open section's header lies; none = all ones
    u64 m_storedRead = 0;       // stored payload bytes read from the file (read mode)

private:
    bool ReadHeaderBytes(RSFileHeader* header);
};

// Reading, a section's chunks are read and inflated ahead on a decoder thread of the reader's own
// while the caller parses what came before; the thread lives while the section is open.
class CRSDataEx : public CRSData {
public:
    explicit CRSDataEx(RSMode mode);
    ~CRSDataEx() override;

    void Read(void* buffer, u32 length) override;
    void Write(const void* data, u32 length) override;
    // Cuts the buffered payload into chunks of 4,096 bytes, each compressed at level 5 when that
    // makes it shorter, and writes them with their headers.
    bool Flush() override;

protected:
    void OnSectionOpened() override;
    void OnSectionClosed() override;

private:
    enum ChunkResult { CHUNK_LOADED, CHUNK_END, CHUNK_DAMAGED };
    // Loads the next chunk of the section into the chunk buffer: the end of the section, or
    // damage when the section ends inside a chunk's header or bytes or a compressed chunk does
    // not inflate. Runs on the decoder thread.
    ChunkResult LoadChunk();
    void Decode();
    void StopDecoder();

    std::unique_ptr<ICompressor> m_compressor;
    std::unique_ptr<IDecompressor> m_decompressor;
    u8 m_chunk[kRSChunkSize];
    u32 m_chunkLength = 0;
    size_t m_bufferPos = 0;  // where the next chunk starts in the I/O buffer (read mode)
    std::vector<u8> m_out;   // the chunks of one flush, written at once

    // Between the decoder thread and the reader.
    std::thread m_decoder;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<u8>> m_ready;  // decoded data, in order
    bool m_stop = false;
    bool m_decoded = false;               // the decoder has ended
    bool m_damaged = false;               // ... at damage in the stored bytes
    std::vector<u8> m_current;            // the block being served
    size_t m_currentPos = 0;
};

// The process-wide reader and writer, made on first use and destroyed at exit.
CRSDataEx* GetRSDataReader();
CRSDataEx* GetRSDataWriter();
