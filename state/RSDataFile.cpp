/*
 * Stores a scan state in a file: a fixed header, then sections that each carry the magic, a GUID
 * and a stored length in front of their bytes. CRSData buffers what is written and reads straight
 * from the file. CRSDataEx packs each full buffer into small chunks, compressed where that saves
 * space, and reads them back through a thread that decodes ahead into a bounded queue. A section
 * has to be opened before its bytes are moved, and a writer has to end it, because only EndSection
 * flushes the rest and records the final length.
 */
#include "state/RSDataFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/BlockCodec.h"

const GUID kRSFileMagic{0x1CB3F4EA, 0x4305, 0x4AB6, {0xB4, 0xB8, 0x24, 0x4A, 0x33, 0xD9, 0x13, 0xBB}};

namespace {

// The length field of a section header has 32 bits, so a section cannot store more than this.
constexpr u64 kMaxStoredLength = 0xFFFFFFFFull;
// A compressed chunk is written only when shorter than its data; zlib's worst case for 4,096
// bytes stays well inside this area.
constexpr u32 kCompressArea = 8190;

// The three numeric fields are stored low byte first, so a Data1 of 0x11223344 becomes 44 33 22
// 11, and Data4 is copied as it stands. DecodeGuid has to mirror this layout exactly.
void EncodeGuid(const GUID& g, u8* out) {
    StoreLE32(out, g.Data1);
    StoreLE16(out + 4, g.Data2);
    StoreLE16(out + 6, g.Data3);
    std::memcpy(out + 8, g.Data4, 8);
}

GUID DecodeGuid(const u8* in) {
    GUID g;
    g.Data1 = LoadLE32(in);
    g.Data2 = LoadLE16(in + 4);
    g.Data3 = LoadLE16(in + 6);
    std::memcpy(g.Data4, in + 8, 8);
    return g;
}

// pread and pwrite until done, across interruptions and short transfers.
size_t ReadFully(int fd, void* buffer, size_t length, u64 offset) {
    size_t done = 0;
    auto* bytes = static_cast<u8*>(buffer);
    while (done < length) {
        const ssize_t n = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Both the end of the file and a read error stop the loop, so callers tell success by
        // comparing the returned count with the length they asked for.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool WriteFully(int fd, const void* data, size_t length, u64 offset) {
    size_t done = 0;
    const auto* bytes = static_cast<const u8*>(data);
    while (done < length) {
        const ssize_t n = pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A transfer of 0 bytes counts as failure too; trying again could loop for ever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void EncodeRSFileHeader(const RSFileHeader& header, u8* out) {
    std::memset(out, 0, kRSFileHeaderSize);
    EncodeGuid(header.magic, out);
    StoreLE32(out + 16, header.version);
    StoreLE32(out + 20, header.descriptionLength);
    std::memcpy(out + 24, header.description, sizeof header.description);
}

RSFileHeader DecodeRSFileHeader(const u8* in) {
    RSFileHeader header;
    header.magic = DecodeGuid(in);
    header.version = LoadLE32(in + 16);
    header.descriptionLength = LoadLE32(in + 20);
    std::memcpy(header.description, in + 24, sizeof header.description);
    return header;
}

// Repeating the file's magic in front of each section lets BeginSection check that it stands on a
// section header and not on other bytes. The last field ends at byte 36.
void EncodeRSSectionHeader(const GUID& section, u32 storedLength, u8* out) {
    EncodeGuid(kRSFileMagic, out);
    EncodeGuid(section, out + 16);
    StoreLE32(out + 32, storedLength);
}

// ---------------------------------------------------------------------------------------------
// CRSData

CRSData::CRSData(RSMode mode) : m_mode(mode), m_buffer(kRSIoBufferSize) {}

CRSData::~CRSData() { Close(); }

// A file that was open before is closed even if the new one cannot be opened. Write mode also asks
// for read access, because SetVersion and SetDescription read the header back before changing it.
// With create false, existing contents stay and new sections go after them.
bool CRSData::Open(const char* path, bool create) {
    if (path == nullptr || *path == '\0') return false;
    Close();
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; only a regular file is kept.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (m_mode == RS_MODE_READ)
        flags |= O_RDONLY;
    else
        flags |= O_RDWR | O_CREAT | (create ? O_TRUNC : 0);
    const int fd = open(path, flags, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    m_fd = fd;
    return true;
}

// The hook runs first because in CRSDataEx it joins the decoder thread, which still uses m_fd and
// m_buffer. Buffered bytes are not written here, so a writer has to call EndSection beforehand.
bool CRSData::Close() {
    OnSectionClosed();
    m_sectionOpen = false;
    m_headerOffset = ~0ull;
    m_bufferFill = 0;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    return true;
}

bool CRSData::Sync() { return m_fd >= 0 && fsync(m_fd) == 0; }

bool CRSData::ReadHeaderBytes(RSFileHeader* header) {
    if (m_fd < 0) return false;
    u8 bytes[kRSFileHeaderSize];
    if (ReadFully(m_fd, bytes, sizeof bytes, 0) != sizeof bytes) return false;
    *header = DecodeRSFileHeader(bytes);
    return true;
}

bool CRSData::IsValidFile() {
    RSFileHeader header;
    if (!ReadHeaderBytes(&header)) return false;
    return header.magic == kRSFileMagic && header.version >= 1 && header.version <= 4;
}

bool CRSData::WriteHeader(const RSFileHeader* header) {
    if (m_mode != RS_MODE_WRITE || header == nullptr || m_fd < 0) return false;
    u8 bytes[kRSFileHeaderSize];
    EncodeRSFileHeader(*header, bytes);
    return WriteFully(m_fd, bytes, sizeof bytes, 0);
}

bool CRSData::ReadHeader(RSFileHeader* header) { return header != nullptr && ReadHeaderBytes(header); }

u32 CRSData::GetVersion() {
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    RSFileHeader header;
    if (!ReadHeaderBytes(&header)) return 0;
    if (header.version >= 5) throw CRSException(RS_ERROR_BAD_HEADER);
    return header.version;
}

void CRSData::SetVersion(u32 version) {
    if (m_mode != RS_MODE_WRITE) throw CRSException(RS_ERROR_WRONG_MODE);
    RSFileHeader header;
    // A new, empty file has no header to read, so one is built with the magic. An existing header
    // keeps its magic and description, and only its version changes.
    if (!ReadHeaderBytes(&header)) {
        header = RSFileHeader();
        header.magic = kRSFileMagic;
    }
    header.version = version;
    if (!WriteHeader(&header)) throw CRSException(RS_ERROR_WRITE_FAILED);
}

// Does nothing until the file has a complete header, so SetVersion or WriteHeader has to be called
// first. The text is cut at 100 bytes and may fill the field without a terminating zero.
void CRSData::SetDescription(const char* description) {
    if (m_mode != RS_MODE_WRITE) throw CRSException(RS_ERROR_WRONG_MODE);
    RSFileHeader header;
    if (description == nullptr || !ReadHeaderBytes(&header)) return;
    const size_t n = strnlen(description, sizeof header.description);
    std::memset(header.description, 0, sizeof header.description);
    std::memcpy(header.description, description, n);
    header.descriptionLength = static_cast<u32>(n);
    if (!WriteHeader(&header)) throw CRSException(RS_ERROR_WRITE_FAILED);
}

bool CRSData::GetDescription(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return false;
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    RSFileHeader header;
    if (!ReadHeaderBytes(&header)) return false;
    if (header.descriptionLength > sizeof header.description) throw CRSException(RS_ERROR_BAD_HEADER);
    // One byte is kept for the terminator: a 20-byte description read into a buffer of 8 yields 7
    // bytes and a zero.
    const size_t n = std::min<size_t>(header.descriptionLength, static_cast<size_t>(size - 1));
    std::memcpy(buffer, header.description, n);
    buffer[n] = '\0';
    return true;
}

void CRSData::WriteAt(u64 offset, const void* data, size_t length) {
    if (m_fd < 0 || !WriteFully(m_fd, data, length, offset)) throw CRSException(RS_ERROR_WRITE_FAILED);
}

// Bytes go directly behind what the section already holds, which works because the section being
// written is the last one in the file. m_sectionLength grows only after the write has succeeded.
void CRSData::AppendStored(const void* data, size_t length) {
    if (length == 0) return;
    if (m_sectionLength + length > kMaxStoredLength) throw CRSException(RS_ERROR_WRITE_FAILED);
    WriteAt(m_headerOffset + kRSSectionHeaderSize + m_sectionLength, data, length);
    m_sectionLength += length;
}

size_t CRSData::ReadStored(void* buffer, size_t length) {
    // Limiting the read to what is left of the section keeps it from running into the next
    // section's header.
    const size_t wanted = static_cast<size_t>(std::min<u64>(length, StoredLeft()));
    if (wanted == 0 || m_fd < 0) return 0;
    const size_t n = ReadFully(m_fd, buffer, wanted, m_headerOffset + kRSSectionHeaderSize + m_storedRead);
    m_storedRead += n;
    return n;
}

void CRSData::RequireSection() const {
    if (!m_sectionOpen) throw CRSException(RS_ERROR_NO_SECTION);
}

// Ends the previous section first, so when writing, this call can throw an error that belongs to
// that earlier section.
void CRSData::BeginSection(const GUID& section) {
    EndSection();
    if (m_fd < 0) throw CRSException(m_mode == RS_MODE_WRITE ? RS_ERROR_WRITE_FAILED : RS_ERROR_NO_SUCH_SECTION);
    u8 header[kRSSectionHeaderSize];
    if (m_mode == RS_MODE_WRITE) {
        const off_t end = lseek(m_fd, 0, SEEK_END);
        if (end < 0) throw CRSException(RS_ERROR_WRITE_FAILED);
        // The space of the file header stays reserved even if the header has not been written yet:
        // in an empty file the end is 0, but the first section starts at kRSFileHeaderSize.
        const u64 offset = std::max<u64>(static_cast<u64>(end), kRSFileHeaderSize);
        // The length is 0 for now, as it is not known yet; EndSection overwrites this header in
        // place.
        EncodeRSSectionHeader(section, 0, header);
        WriteAt(offset, header, sizeof header);
        m_headerOffset = offset;
    } else {
        // Walks from header to header, skipping the stored bytes of sections that do not match.
        // The first match wins, and running out of file means the section does not exist. The
        // offset is 64 bits wide and grows at each step, so the walk comes to an end.
        u64 offset = kRSFileHeaderSize;
        for (;;) {
            if (ReadFully(m_fd, header, sizeof header, offset) != sizeof header)
                throw CRSException(RS_ERROR_NO_SUCH_SECTION);
            const u32 stored = LoadLE32(header + 32);
            if (DecodeGuid(header) == kRSFileMagic && DecodeGuid(header + 16) == section) {
                m_headerOffset = offset;
                m_sectionLength = stored;
                break;
            }
            offset += kRSSectionHeaderSize + static_cast<u64>(stored);
        }
    }
    if (m_mode == RS_MODE_WRITE) m_sectionLength = 0;
    m_sectionId = section;
    m_sectionOpen = true;
    m_storedRead = 0;
    m_bufferFill = 0;
    // This has to stay last: in read mode CRSDataEx starts its thread here, and that thread uses
    // the offsets and counters set above at once.
    OnSectionOpened();
}

void CRSData::EndSection() {
    if (!m_sectionOpen) return;
    u32 error = 0;
    if (m_mode == RS_MODE_WRITE) {
        // An error is held back until the state below has been reset. The section therefore counts
        // as closed even when its flush or header write failed, and the next BeginSection does not
        // run into the same failure again.
        try {
            Flush();
            u8 header[kRSSectionHeaderSize];
            EncodeRSSectionHeader(m_sectionId, static_cast<u32>(m_sectionLength), header);
            WriteAt(m_headerOffset, header, sizeof header);
        } catch (const IRSException& e) {
            error = e.GetErrorCode();
        }
    }
    OnSectionClosed();
    m_sectionOpen = false;
    m_headerOffset = ~0ull;
    m_bufferFill = 0;
    m_sectionLength = 0;
    m_storedRead = 0;
    if (error != 0) throw CRSException(error);
}

// While writing, this leaves out the bytes still in the buffer. For CRSDataEx it is the packed
// size in the file, not the size of the data.
u32 CRSData::GetSectionLength() {
    RequireSection();
    return static_cast<u32>(m_sectionLength);
}

bool CRSData::Flush() {
    if (m_bufferFill == 0) return true;
    const size_t n = m_bufferFill;
    // Emptied before the append, so that a failed write is not repeated by the next flush.
    m_bufferFill = 0;
    AppendStored(m_buffer.data(), n);
    return true;
}

void CRSData::Read(void* buffer, u32 length) {
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    RequireSection();
    if (length == 0) return;
    // A short read is the section (or the file) ending early: the caller would otherwise parse
    // bytes that were never written.
    if (ReadStored(buffer, length) != length) throw CRSException(RS_ERROR_SHORT_SECTION);
}

void CRSData::Write(const void* data, u32 length) {
    if (m_mode != RS_MODE_WRITE) throw CRSException(RS_ERROR_WRONG_MODE);
    RequireSection();
    const auto* bytes = static_cast<const u8*>(data);
    while (length > 0) {
        // There is always room here, because a buffer that fills up is flushed at once and Flush
        // sets m_bufferFill to 0. A write larger than the buffer simply takes several rounds.
        const size_t room = m_buffer.size() - m_bufferFill;
        const size_t n = std::min<size_t>(room, length);
        std::memcpy(m_buffer.data() + m_bufferFill, bytes, n);
        m_bufferFill += n;
        bytes += n;
        length -= static_cast<u32>(n);
        if (m_bufferFill == m_buffer.size()) Flush();
    }
}

// ---------------------------------------------------------------------------------------------
// CRSDataEx

namespace {

constexpr size_t kDecodedBlock = 64 * 1024;
// The decoder waits once 8 blocks of about 64 KB are queued, which limits the memory for data read
// ahead to roughly half a megabyte, however long the section is.
constexpr size_t kBlocksAhead = 8;

}  // namespace

CRSDataEx::CRSDataEx(RSMode mode) : CRSData(mode) {}

// The thread has to be joined here. When the base destructor calls Close, this class's members are
// gone and its OnSectionClosed is no longer reached.
CRSDataEx::~CRSDataEx() { StopDecoder(); }

void CRSDataEx::StopDecoder() {
    if (m_decoder.joinable()) {
        {
            // Setting m_stop under the lock keeps the decoder from missing it between testing its
            // wait condition and going to sleep. After the join no other thread is left, so the
            // fields below need no lock.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_decoder.join();
    }
    m_ready.clear();
    m_current.clear();
    m_currentPos = 0;
    m_stop = false;
    m_decoded = false;
    m_damaged = false;
}

void CRSDataEx::OnSectionOpened() {
    StopDecoder();
    m_chunkLength = 0;
    m_bufferPos = 0;
    if (m_mode != RS_MODE_READ) return;
    try {
        // From here until the join, m_buffer, its positions, m_chunk and the stored read position
        // belong to the decoder. Read touches only m_current and, under m_lock, the queue and its
        // flags.
        m_decoder = std::thread([this] { Decode(); });
    } catch (...) {
        // Without a thread nothing would ever wake Read, so the section is marked as finished and
        // a read of data throws instead of waiting.
        m_decoded = true;
        m_damaged = true;
    }
}

void CRSDataEx::OnSectionClosed() {
    StopDecoder();
    m_chunkLength = 0;
    m_bufferPos = 0;
}

// Collects chunks into blocks of at least 64 KB so that the lock and the wake-ups are paid once
// per block. The last block may be shorter, and the good chunks ahead of a damaged one are still
// delivered.
void CRSDataEx::Decode() {
    bool damaged = false;
    try {
        std::vector<u8> block;
        for (;;) {
            const ChunkResult r = LoadChunk();
            if (r == CHUNK_DAMAGED) damaged = true;
            const bool last = r != CHUNK_LOADED;
            if (r == CHUNK_LOADED) block.insert(block.end(), m_chunk, m_chunk + m_chunkLength);
            if (!block.empty() && (last || block.size() >= kDecodedBlock)) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kBlocksAhead; });
                if (m_stop) return;
                m_ready.push_back(std::move(block));
                block = std::vector<u8>();
                block.reserve(kDecodedBlock + kRSChunkSize);
                m_changed.notify_all();
            }
            if (last) break;
            // Checked after each chunk, so closing a section early does not have to wait for a
            // whole block.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stop) return;
        }
    } catch (...) {
        damaged = true;  // no memory for a block: what follows cannot be served
    }
    // m_decoded is set only after the last block has been queued, so an empty queue together with
    // this flag means that no more data will come.
    std::lock_guard<std::mutex> lock(m_lock);
    m_decoded = true;
    m_damaged = damaged;
    m_changed.notify_all();
}

void CRSDataEx::Write(const void* data, u32 length) { CRSData::Write(data, length); }

bool CRSDataEx::Flush() {
    if (m_bufferFill == 0) return true;
    if (!m_compressor) m_compressor = CreateZlibCompressor();
    const size_t total = m_bufferFill;
    m_bufferFill = 0;
    // Sized for the worst case, where each chunk is stored raw behind its 2-byte header. With
    // 4,096-byte chunks, 10,000 bytes give 3 chunks and an area of 12,294 bytes, while at most
    // 10,006 are used.
    m_out.resize((total / kRSChunkSize + 1) * (kRSChunkSize + 2));
    size_t outFill = 0;
    u8 packed[kCompressArea];
    for (size_t pos = 0; pos < total; pos += kRSChunkSize) {
        const u32 n = static_cast<u32>(std::min<size_t>(kRSChunkSize, total - pos));
        const u8* piece = m_buffer.data() + pos;
        const i64 c = m_compressor ? EncodeBlock(*m_compressor, kRSCompressLevel, 0, piece, n, packed, sizeof packed) : -1;
        // Only a real saving is stored compressed; a failed or missing compressor gives -1 and the
        // raw bytes are kept. The header holds the length minus one, so 4,096 raw bytes fit its 12
        // bits as 0x0FFF, and 1,000 compressed bytes become 0x03E7 plus the flag.
        if (c > 0 && c < n) {
            StoreLE16(&m_out[outFill], static_cast<u16>((c - 1) | kRSChunkCompressed));
            std::memcpy(&m_out[outFill + 2], packed, static_cast<size_t>(c));
            outFill += 2 + static_cast<size_t>(c);
        } else {
            StoreLE16(&m_out[outFill], static_cast<u16>(n - 1));
            std::memcpy(&m_out[outFill + 2], piece, n);
            outFill += 2 + n;
        }
    }
    AppendStored(m_out.data(), outFill);
    return true;
}

CRSDataEx::ChunkResult CRSDataEx::LoadChunk() {
    auto available = [this] { return m_bufferFill - m_bufferPos; };
    // Moves the unread tail to the front and fills up behind it, so a chunk cut by the buffer's
    // end becomes contiguous. Pointers into m_buffer taken before a refill no longer hold.
    auto refill = [this, &available] {
        const size_t tail = available();
        if (tail > 0 && m_bufferPos > 0) std::memmove(m_buffer.data(), m_buffer.data() + m_bufferPos, tail);
        m_bufferPos = 0;
        m_bufferFill = tail;
        m_bufferFill += ReadStored(m_buffer.data() + tail, m_buffer.size() - tail);
    };
    if (available() < 2) refill();
    // An empty buffer is a proper end only if the whole stored length was consumed; otherwise the
    // file stopped early or could not be read.
    if (available() == 0) return StoredLeft() == 0 ? CHUNK_END : CHUNK_DAMAGED;
    if (available() < 2) return CHUNK_DAMAGED;
    const u16 header = LoadLE16(m_buffer.data() + m_bufferPos);
    // Bits 12 to 14 are never set: such a header is not a chunk of this stream.
    if ((header & 0x7000) != 0) return CHUNK_DAMAGED;
    const u32 stored = (header & 0x0FFFu) + 1;
    if (available() < 2 + stored) refill();
    if (available() < 2 + stored) return CHUNK_DAMAGED;
    const u8* bytes = m_buffer.data() + m_bufferPos + 2;
    if ((header & kRSChunkCompressed) != 0) {
        if (!m_decompressor) m_decompressor = CreateZlibDecompressor();
        const i64 produced = m_decompressor ? DecodeBlock(*m_decompressor, bytes, stored, m_chunk, sizeof m_chunk) : -1;
        // A chunk that does not inflate is damage: its stored bytes are not the data.
        if (produced <= 0) return CHUNK_DAMAGED;
        m_chunkLength = static_cast<u32>(produced);
    } else {
        std::memcpy(m_chunk, bytes, stored);
        m_chunkLength = stored;
    }
    m_bufferPos += 2 + stored;
    return CHUNK_LOADED;
}

void CRSDataEx::Read(void* buffer, u32 length) {
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    RequireSection();
    auto* out = static_cast<u8*>(buffer);
    // The usual read is a field of a few bytes inside the block being served.
    if (length <= m_current.size() - m_currentPos) {
        if (length != 0) std::memcpy(out, m_current.data() + m_currentPos, length);
        m_currentPos += length;
        return;
    }
    // A request may span blocks: with 5 bytes left and 8 wanted, 5 are copied here and 3 come from
    // the next block. If the data ends midway, the bytes copied so far stay in the caller's buffer
    // when the exception leaves.
    while (length > 0) {
        if (m_currentPos == m_current.size()) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return !m_ready.empty() || m_decoded; });
            // Past the section's end, or at damage: what was asked for was never written.
            if (m_ready.empty()) throw CRSException(RS_ERROR_SHORT_SECTION);
            m_current = std::move(m_ready.front());
            m_ready.pop_front();
            m_currentPos = 0;
            // Wakes the decoder if it was waiting for space in the queue.
            m_changed.notify_all();
        }
        const size_t n = std::min<size_t>(length, m_current.size() - m_currentPos);
        std::memcpy(out, m_current.data() + m_currentPos, n);
        m_currentPos += n;
        out += n;
        length -= static_cast<u32>(n);
    }
}

// One shared instance, built on the first call and never owned by the caller. It has a single file
// and a single open section, so its users have to take turns.
CRSDataEx* GetRSDataReader() {
    static CRSDataEx reader(RS_MODE_READ);
    return &reader;
}

CRSDataEx* GetRSDataWriter() {
    static CRSDataEx writer(RS_MODE_WRITE);
    return &writer;
}
