/*
 * Copies a range of a device's sectors into an image made of an index file, a slice list and
 * numbered slice files. The setters supply source, path and method first; WriteImage then drives
 * the copy, reading ahead from the source, passing each block through EncodeBlock when there is a
 * compressor and handing the result to StoreBlock. StoreBlock appends the block to the current
 * slice and its end position to the index, after moving to a new slice where needed. The header's
 * counts change only when FinishHeader runs at the end of a slice, so the object's counters run
 * ahead of it in between.
 */
#include "storage/CompressController.h"

#include <cinttypes>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Log.h"

namespace {

constexpr int kDictionary = 0x800000;
constexpr u32 kReadAheadBlocks = 8;

// Stops at limit, so a text with no NUL in its first limit bytes is not read past them.
size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

}  // namespace

CCompressController::CCompressController() = default;
CCompressController::~CCompressController() = default;

void CCompressController::SetSource(IStorageDevice* source, const char* description, u64 firstSector,
                                    u64 sectorCount, u32 headsPerCylinder) {
    m_source = source;
    std::memset(m_sourceDescription, 0, sizeof m_sourceDescription);
    if (description != nullptr) {
        std::memcpy(m_sourceDescription, description, BoundedLength(description, sizeof m_sourceDescription - 1));
    }
    m_firstSector = firstSector;
    m_sectorCount = sectorCount;
    m_headsPerCylinder = headsPerCylinder;
}

bool CCompressController::SetImagePath(const char* path) {
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
    // A refused path returns before the copy, so the earlier one stays in force.
    if (n == 0 || n > sizeof m_imagePath - 1) return false;
    std::memcpy(m_imagePath, path, n + 1);
    return true;
}

void CCompressController::SetCompressionMethod(u32 method) {
    m_compressionMethod = method;
    m_compressor = CreateCompressor(method);
    // Without a codec the blocks are stored raw, and the method written to the header has to say
    // so.
    if (!m_compressor) m_compressionMethod = COMPRESSION_NONE;
}

// Books the finished slice: its block count goes into the slot after those already recorded and is
// added to the total. Slices of 100 and then 40 blocks give a total of 100 with slot 0 = 100, then
// 140 with slot 1 = 40. Because the header is read back and added to, this must run once per
// slice, after StartSlice has counted it.
bool CCompressController::FinishHeader() {
    u8 header[kImageHeaderSize];
    if (!m_file.ReadIndex(header, sizeof header, 0)) return false;
    const u32 total = LoadLE32(header + kImageTotalBlocksOffset);
    StoreLE32(header + kImageTotalBlocksOffset, total + m_sliceBlocks);
    const u32 recorded = LoadLE32(header + kImageSliceCountOffset);
    if (recorded >= kImageMaxSlices) return false;
    StoreLE32(header + kImageSliceBlocksOffset + 4 * recorded, m_sliceBlocks);
    StoreLE32(header + kImageSliceCountOffset, m_sliceCounter);
    return m_file.WriteIndex(header, sizeof header, 0);
}

// The file takes its number from the counter before the increment, so creating slice 0 leaves the
// counter at 1. The path is read here, which is why one set between blocks first applies to the
// next slice.
bool CCompressController::StartSlice() {
    if (!m_file.CreateSlice(m_imagePath, m_sliceCounter)) return false;
    ++m_sliceCounter;
    m_sliceBlocks = 0;
    m_sliceBytes = 0;
    return true;
}

void CCompressController::ReadBlock(u8* block, u64 sector, u32 n) {
    if (m_source->ReadSectors(block, sector, n)) return;
    // One bad sector must not cost the 255 good ones around it.
    std::memset(block, 0, static_cast<size_t>(n) * kSectorSize);
    for (u32 i = 0; i < n; ++i) {
        u8* at = block + static_cast<size_t>(i) * kSectorSize;
        if (!m_source->ReadSectors(at, sector + i, 1)) {
            // A failed read may have left part of its data in the buffer, so the sector is cleared
            // again.
            std::memset(at, 0, kSectorSize);
            ++m_unreadableSectors;
        }
    }
}

// Gives 1 when the block is stored, 0 when a file operation fails and -1 when another slice would
// not fit in the header. m_blockCounter must still be this block's index, because it selects the
// table entry; WriteImage raises it afterwards.
int CCompressController::StoreBlock(const u8* data, u32 size, bool newLocation) {
    const u64 sliceLimit = static_cast<u64>(m_sliceSectors) * kSectorSize;
    // The slice would grow past its size (an empty slice always takes the block), or the user
    // asked for a new folder.
    // The table's entries are u32, so a slice also ends before its byte count would overflow.
    const u64 after = static_cast<u64>(m_sliceBytes) + kImageSliceDataOffset + size;
    const bool full = m_sliceBlocks > 0 && (after >= sliceLimit || after > UINT32_MAX);
    if (full || newLocation) {
        // With the flush first, a slice that could not be flushed is not counted in the header.
        if (!m_file.Flush() || !FinishHeader()) return 0;
        if (m_sliceCounter >= kImageMaxSlices) {
            // The header holds the block counts of 58 slices; the image ends with them.
            LogInfo("The disk image needs more than %u slices; it ends after block %u.\n", kImageMaxSlices,
                    m_blockCounter);
            m_sliceBlocks = 0;
            return -1;
        }
        m_file.CloseSlice();
        if (!StartSlice()) return 0;
    }
    ++m_sliceBlocks;
    m_sliceBytes += size;
    u8 entry[4];
    // An entry is the end of its block within the slice's data. Blocks of 1,000 and 500 bytes get
    // the entries 1000 and 1500, and the second is written 1,000 bytes into the data. StartSlice
    // resets the sum, so the entries start over in each slice.
    StoreLE32(entry, m_sliceBytes);
    if (!m_file.WriteIndex(entry, 4, kImageHeaderSize + 4ull * m_blockCounter)) return 0;
    if (!m_file.WriteSlice(data, size, kImageSliceDataOffset + static_cast<u64>(m_sliceBytes - size))) return 0;
    m_storedBytes += size;
    return 1;
}

int CCompressController::WriteImage(ICompressCallBack* callback) {
    m_sliceBlocks = m_sliceBytes = m_sliceCounter = m_blockCounter = 0;
    m_unreadableSectors = m_storedBytes = 0;
    if (m_source == nullptr || m_imagePath[0] == '\0') return 0;

    // The files: the index with an empty header and the source's description, method and heads;
    // the slice list; slice 0, listed first.
    if (!m_file.CreateIndex(m_imagePath)) return 0;
    u8 header[kImageHeaderSize] = {};
    std::memcpy(header + kImageDescriptionOffset, m_sourceDescription, kImageDescriptionSize - 1);
    StoreLE32(header + kImageMethodOffset, m_compressionMethod);
    StoreLE32(header + kImageHeadsOffset, m_headsPerCylinder);
    // FinishHeader reads this header back and adds to it, so the zero counts must be in the file
    // before the first slice ends.
    if (!m_file.WriteIndex(header, sizeof header, 0)) return 0;
    if (!m_file.CreateList()) return 0;
    if (!StartSlice()) return 0;

    // The all-ones value, the default of both fields, stands for sector 0 here and for the
    // device's full sector count below.
    const u64 first = m_firstSector == static_cast<u64>(-1) ? 0 : m_firstSector;
    const u64 count = m_sectorCount == static_cast<u64>(-1) ? m_source->GetSectorCount() : m_sectorCount;
    // Rounds up, so a short last block counts too: 600 sectors make 3 blocks of 256, 256 and 88.
    const u64 blocks = (count + kImageBlockSectors - 1) / kImageBlockSectors;
    if (callback != nullptr) callback->SetRange(0, blocks);

    std::vector<u8> block(kImageBlockBytes);
    std::vector<u8> area(kImageStoredAreaBytes);
    // The source is read ahead eight blocks at a time; a run that fails is read again block by
    // block (and those sector by sector), so a bad sector still costs only itself.
    std::vector<u8> ahead(static_cast<size_t>(kReadAheadBlocks) * kImageBlockBytes);
    u64 aheadFirst = 0;
    u64 aheadCount = 0;
    u64 next = first;
    u64 left = count;
    int answer = 1;
    for (u64 i = 0; i < blocks; ++i) {
        // Leaving the loop here keeps answer at 1, so the slice is still flushed and entered in
        // the header below.
        if (callback != nullptr && callback->IsCancelled()) break;
        // The table's entries are u32 block numbers.
        if (m_blockCounter == UINT32_MAX) {
            answer = 0;
            break;
        }
        m_newLocation = callback != nullptr && callback->IsLocationChanged() ? 1 : 0;
        const u32 n = static_cast<u32>(left < kImageBlockSectors ? left : kImageBlockSectors);
        const u8* data;
        // True when the block is not wholly in the read-ahead buffer. A good run from sector 0
        // covers sectors 0 to 2047, so blocks 1 to 7 come from memory and block 8 reads anew.
        // After a failure aheadCount is 0: this block goes through ReadBlock, and the next one
        // tries a fresh run from its own start.
        if (next < aheadFirst || next + n > aheadFirst + aheadCount) {
            const u64 want = std::min<u64>(left, static_cast<u64>(kReadAheadBlocks) * kImageBlockSectors);
            aheadFirst = next;
            aheadCount = m_source->ReadSectors(ahead.data(), next, want) ? want : 0;
        }
        if (aheadCount > 0) {
            data = ahead.data() + (next - aheadFirst) * kSectorSize;
        } else {
            std::memset(block.data(), 0, block.size());
            ReadBlock(block.data(), next, n);
            data = block.data();
        }

        const u32 raw = n * kSectorSize;
        const u8* stored = data;
        u32 size = raw;
        if (m_compressor) {
            const i64 s = EncodeBlock(*m_compressor, static_cast<int>(m_compressionLevel), kDictionary, data, raw,
                                      area.data(), kImageStoredAreaBytes);
            // Any other result keeps the raw bytes and their size as set above.
            if (s > 0) {
                stored = area.data();
                size = static_cast<u32>(s);
            }
        }
        const int rc = StoreBlock(stored, size, m_newLocation != 0);
        // A failed write (0) and running out of slices (-1) both end the call with 0; in the
        // second case StoreBlock has already completed the header.
        if (rc <= 0) {
            if (m_unreadableSectors > 0) {
                LogInfo("%" PRIu64 " unreadable source sectors were stored as zeros.\n", m_unreadableSectors);
            }
            return 0;
        }
        next += n;
        left -= n;
        ++m_blockCounter;
        if (callback != nullptr) {
            callback->ClearLocationChanged(size);
            callback->OnChunkDone(i);
            callback->PumpMessages();
        }
    }
    if (m_unreadableSectors > 0) {
        LogInfo("%" PRIu64 " unreadable source sectors were stored as zeros.\n", m_unreadableSectors);
    }
    if (answer == 0) return 0;
    // The last slice is not in the header yet, whether the loop ran to its end or was cancelled.
    // An empty range also arrives here, with one slice of 0 blocks.
    if (!m_file.Flush() || !FinishHeader()) return 0;
    m_file.CloseAll();
    return 1;
}
