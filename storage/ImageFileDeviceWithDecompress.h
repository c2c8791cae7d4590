// A sliced disk image read as a device of (blocks x 256) sectors: each block is found through the
// index's block table and the slice list, and decoded with the codec the header names. Reads are
// safe from several threads: the open slice and the block buffer are locked, and the last decoded
// block is kept, so runs of small reads decode each block once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/BlockCodec.h"
#include "storage/ImageFile.h"
#include "storage/StorageDevice.h"

class CImageFileDeviceWithDecompress : public IStorageDevice {
public:
    // Opens the index at once. A missing or unreadable index, or a header whose slice counts do
    // not add up (more than 58 slices, counts that do not sum to the total), gives a device
    // without blocks.
    explicit CImageFileDeviceWithDecompress(const char* indexPath);
    ~CImageFileDeviceWithDecompress() override;

    // FALSE for a start at or past the end or a count larger than the device; a read running
    // over the end is cut there and the rest of the buffer zeroed. Blocks that cannot be found or
    // read (a missing slice, a bad table entry, a block beyond all slices) read as zeros.
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override { return m_sectorCount; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    // TRUE when the index exists and every slice the header counts is named in the slice list
    // and exists.
    BOOL CheckSliceFiles();
    // The 260-byte source description of the header (buffer holds at least 260 bytes).
    void GetSourceName(char* buffer);
    u32 GetSourceHeadCount();
    u32 GetCompressionMethod() const { return m_method; }
    const char* GetIndexPath() const { return m_indexPath; }
    bool IsIndexOpen() const { return m_file.IsIndexOpen(); }
    u32 GetSliceCount() const { return m_sliceCount; }

private:
    // Decodes block b into m_block (locked by the caller); false leaves it zero.
    void LoadBlock(u64 block);

    std::mutex m_mutex;
    CImageFile m_file;
    std::unique_ptr<IDecompressor> m_decompressor;
    u64 m_sectorCount = 0;
    char m_indexPath[260] = {};
    u32 m_sliceCount = 0;
    std::vector<u32> m_sliceBlocks;
    u32 m_method = 0;

    std::vector<u8> m_block;
    std::vector<u8> m_stored;
    u64 m_cachedBlock = static_cast<u64>(-1);
};
