/*
 * Serves sector reads from a sliced image through a one-block cache. The constructor takes the
 * codec, the slice sizes and the total from the index header. ReadSectors cuts a request at block
 * borders and has LoadBlock refill m_block when a piece lies outside the cached block. LoadBlock
 * finds the slice, takes the stored range from the index table, reads it into m_stored and decodes
 * it into m_block. Reads and queries share the file handles and buffers under m_mutex, which
 * LoadBlock expects its caller to hold.
 */
#include "storage/ImageFileDeviceWithDecompress.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BlockDevice.h"

CImageFileDeviceWithDecompress::CImageFileDeviceWithDecompress(const char* indexPath)
    : m_block(kImageStoredAreaBytes), m_stored(kImageStoredAreaBytes) {
    if (indexPath == nullptr) return;
    const size_t n = std::strlen(indexPath);
    // At most 259 bytes are copied into the zeroed array, so the text stays terminated; a path
    // that had to be cut is kept but not opened.
    std::memcpy(m_indexPath, indexPath, n < sizeof m_indexPath ? n : sizeof m_indexPath - 1);
    if (n >= sizeof m_indexPath) return;
    if (!m_file.OpenIndexForReading(m_indexPath)) return;

    u8 header[kImageHeaderSize] = {};
    if (!m_file.ReadIndex(header, sizeof header, 0)) return;
    m_method = LoadLE32(header + kImageMethodOffset);
    m_decompressor = CreateDecompressor(m_method);
    const u32 total = LoadLE32(header + kImageTotalBlocksOffset);
    const u32 slices = LoadLE32(header + kImageSliceCountOffset);
    // Checked before the vector is sized and the counts are read: with 58 slices the last count
    // ends at 276 + 4 * 58 = 508, still inside the 512-byte header.
    if (slices > kImageMaxSlices) return;
    // 64 bits wide, so that large 32-bit counts cannot wrap round to a sum that happens to equal
    // the total.
    u64 sum = 0;
    std::vector<u32> counts(slices);
    for (u32 k = 0; k < slices; ++k) {
        counts[k] = LoadLE32(header + kImageSliceBlocksOffset + 4 * k);
        sum += counts[k];
    }
    if (sum != total) return;
    // Set only after all checks have passed. On an earlier return m_sectorCount stays 0, and
    // ReadSectors then refuses every start sector.
    m_sliceCount = slices;
    m_sliceBlocks = std::move(counts);
    m_sectorCount = static_cast<u64>(total) * kImageBlockSectors;
}

CImageFileDeviceWithDecompress::~CImageFileDeviceWithDecompress() = default;

void CImageFileDeviceWithDecompress::LoadBlock(u64 b) {
    // Recorded before anything can fail, so a block that cannot be loaded is cached as zeros and
    // is not tried again until another block has taken its place.
    m_cachedBlock = b;
    std::memset(m_block.data(), 0, m_block.size());

    // The slice that holds the block, and the number of its first block.
    u64 sliceFirst = 0;
    u32 k = 0;
    // With slices of 10 and 5 blocks, block 12 passes slice 0 (0 + 10 is not above 12), sliceFirst
    // becomes 10, and slice 1 matches because 10 + 5 is above 12.
    for (; k < m_sliceCount; ++k) {
        if (sliceFirst + m_sliceBlocks[k] > b) break;
        sliceFirst += m_sliceBlocks[k];
    }
    if (k >= m_sliceCount) return;
    if (m_file.OpenSliceNumber() != static_cast<int>(k) && !m_file.OpenSliceFromList(k)) return;

    u8 field[4];
    if (!m_file.ReadIndex(field, 4, kImageHeaderSize + 4 * b)) return;
    // Table entries are running ends within one slice, so a block starts where the one before it
    // ends, and the first block of a slice starts at 0. Ends of 900 and 1500 give the second block
    // 600 bytes, read at 512 + 900 = 1412.
    const u64 e = LoadLE32(field);
    u64 p = 0;
    if (b != sliceFirst) {
        if (!m_file.ReadIndex(field, 4, kImageHeaderSize + 4 * (b - 1))) return;
        p = LoadLE32(field);
    }
    // A table entry that runs backwards or past the largest stored block is not trusted.
    if (p > e || e - p > kImageStoredAreaBytes || e == p) return;
    const u32 size = static_cast<u32>(e - p);
    if (!m_file.ReadSlice(m_stored.data(), size, kImageSliceDataOffset + p)) return;

    if (m_decompressor) {
        const i64 produced = DecodeBlock(*m_decompressor, m_stored.data(), size, m_block.data(), kImageBlockBytes);
        // A decoded block is whole sectors; anything else is a raw block that merely began like
        // a stream.
        if (produced > 0 && produced % kSectorSize == 0) return;
        // Clears what the failed decode may have left, since a raw block shorter than a full one
        // must end in zeros.
        std::memset(m_block.data(), 0, m_block.size());
    }
    // The stored area is larger than a block, so the copy is capped at the block's own bytes.
    std::memcpy(m_block.data(), m_stored.data(), size < kImageBlockBytes ? size : kImageBlockBytes);
}

BOOL CImageFileDeviceWithDecompress::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    // The start and the count are compared separately because their sum could overflow.
    if (firstSector >= m_sectorCount || sectorCount > m_sectorCount) return FALSE;
    if (sectorCount > kMaxReadBytes / kSectorSize) return FALSE;
    u8* out = static_cast<u8*>(buffer);
    // On a device of 512 sectors, a read of 20 from sector 500 has 12 readable sectors; the last 8
    // are zeroed.
    const u64 readable = m_sectorCount - firstSector < sectorCount ? m_sectorCount - firstSector : sectorCount;
    if (readable < sectorCount) {
        std::memset(out + readable * kSectorSize, 0, (sectorCount - readable) * kSectorSize);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    u64 sector = firstSector;
    u64 left = readable;
    while (left > 0) {
        const u64 b = sector / kImageBlockSectors;
        const u64 o = sector % kImageBlockSectors;
        // A read of 20 sectors from sector 250 takes 6 from block 0 (offset 250), then 14 from
        // block 1 (offset 0).
        const u64 take = kImageBlockSectors - o < left ? kImageBlockSectors - o : left;
        if (b != m_cachedBlock) LoadBlock(b);
        std::memcpy(out, m_block.data() + o * kSectorSize, take * kSectorSize);
        out += take * kSectorSize;
        sector += take;
        left -= take;
    }
    return TRUE;
}

BOOL CImageFileDeviceWithDecompress::CheckSliceFiles() {
    std::lock_guard<std::mutex> lock(m_mutex);
    struct stat st;
    if (m_indexPath[0] == '\0' || ::stat(m_indexPath, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
    int list;
    do {
        list = ::open(ImageListName(m_indexPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (list < 0 && errno == EINTR);
    if (list < 0) return FALSE;
    BOOL ok = ::fstat(list, &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
    // Line k of the list belongs to slice k, the same pairing LoadBlock uses. The slices are only
    // looked up by path, so the slice open in m_file stays as it is.
    for (u32 k = 0; ok && k < m_sliceCount; ++k) {
        std::string path;
        struct stat slice;
        if (!ReadImageListLine(list, k, &path) || path.empty() || ::stat(path.c_str(), &slice) != 0 ||
            !S_ISREG(slice.st_mode)) {
            ok = FALSE;
        }
    }
    CloseFd(list);
    return ok;
}

void CImageFileDeviceWithDecompress::GetSourceName(char* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memset(buffer, 0, kImageDescriptionSize);
    if (m_file.ReadIndex(buffer, kImageDescriptionSize, kImageDescriptionOffset)) {
        // The stored description may fill all 260 bytes, so its last byte is given up for the
        // terminator.
        buffer[kImageDescriptionSize - 1] = '\0';
    } else {
        std::memset(buffer, 0, kImageDescriptionSize);
    }
}

u32 CImageFileDeviceWithDecompress::GetSourceHeadCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.GetSourceHeadCount();
}
