// The disk-image writer: copies a range of a device's sectors into a sliced image, block by block
// (256 sectors each), every block compressed with the chosen codec or stored as it is.
#pragma once

#include <memory>
#include <string>

#include "storage/BlockCodec.h"
#include "storage/ImageFile.h"
#include "storage/StorageDevice.h"

// What the writer reports to the page that runs it, on the caller's thread, after each block.
class ICompressCallBack {
public:
    virtual ~ICompressCallBack() = default;
    virtual void PumpMessages() {}
    virtual void Unused1() {}
    // Nonzero stops the copy before the next block.
    virtual int IsCancelled() { return 0; }
    virtual void Unused2() {}
    virtual void OnChunkDone(u64 blockIndex) {}
    virtual void SetRange(u64 first, u64 count) {}
    virtual void Unused3() {}
    // The block just stored took storedBytes; the page clears its new-location request.
    virtual void ClearLocationChanged(u32 storedBytes) {}
    // Nonzero when the user has chosen a new folder for the following slices.
    virtual int IsLocationChanged() { return 0; }
};

class CCompressController {
public:
    CCompressController();
    ~CCompressController();

    // The device is not owned; the description keeps at most 259 bytes.
    void SetSource(IStorageDevice* source, const char* description, u64 firstSector, u64 sectorCount,
                   u32 headsPerCylinder);
    // The index file's path (at most 259 bytes; false for a longer one). Between blocks, a new
    // path names the slices that follow (the user's new folder); the index and the list stay.
    bool SetImagePath(const char* path);
    const char* GetImagePath() const { return m_imagePath; }
    // The method and its compressor from CreateCompressor.
    void SetCompressionMethod(u32 method);
    void SetCompressionLevel(u32 level) { m_compressionLevel = level; }
    // Larger than one stored block; the wizard passes 1,310,720 to 8,388,600 sectors.
    void SetSliceSize(u32 sectors) { m_sliceSectors = sectors; }

    // 1 when the image was written (also when cancelled: the blocks so far form a complete,
    // shorter image); 0 when a file could not be created or a write failed, and when the image
    // would need more slices than the header holds (the first 58 then form a complete image).
    int WriteImage(ICompressCallBack* callback);

    // Source sectors that could not be read even one by one; they are stored as zeros.
    u64 GetUnreadableSectors() const { return m_unreadableSectors; }
    // The stored bytes of all blocks written.
    u64 GetStoredBytes() const { return m_storedBytes; }
    u32 GetSliceCount() const { return m_sliceCounter; }
    u32 GetBlockCount() const { return m_blockCounter; }

private:
    bool FinishHeader();
    bool StartSlice();
    // Reads n sectors at sector into the zeroed block; retries sector by sector on failure.
    void ReadBlock(u8* block, u64 sector, u32 n);
    // 0 on success, else WriteImage's answer.
    int StoreBlock(const u8* data, u32 size, bool newLocation);

    CImageFile m_file;
    char m_imagePath[260] = {};
    u32 m_sliceBlocks = 0;
    u32 m_sliceBytes = 0;
    u32 m_sliceCounter = 0;
    u32 m_blockCounter = 0;
    IStorageDevice* m_source = nullptr;
    char m_sourceDescription[260] = {};
    u32 m_headsPerCylinder = 255;
    u64 m_firstSector = static_cast<u64>(-1);
    u64 m_sectorCount = static_cast<u64>(-1);
    std::unique_ptr<ICompressor> m_compressor;
    u32 m_compressionMethod = COMPRESSION_NONE;
    u32 m_sliceSectors = 1310720;
    u32 m_compressionLevel = 1;
    u32 m_newLocation = 0;

    u64 m_unreadableSectors = 0;
    u64 m_storedBytes = 0;
};
