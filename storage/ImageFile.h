// The files of a sliced disk image: the index file (a 512-byte header, then one u32 per block:
// the stored bytes of the block's slice up to and including the block), the data slices (512
// reserved bytes, then the blocks' stored bytes back to back) and the slice list (one slice path
// per line, CR LF). All three share the index file's base name.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

// The header of the index file.
constexpr u32 kImageHeaderSize = 512;
constexpr u32 kImageDescriptionOffset = 0;
constexpr u32 kImageDescriptionSize = 260;
constexpr u32 kImageMethodOffset = 260;
constexpr u32 kImageHeadsOffset = 264;
constexpr u32 kImageSliceCountOffset = 268;
constexpr u32 kImageTotalBlocksOffset = 272;
constexpr u32 kImageSliceBlocksOffset = 276;
constexpr u32 kImageMaxSlices = 58;
// A block is 256 sectors; a stored block never exceeds the compressors' output area.
constexpr u32 kImageBlockSectors = 256;
constexpr u32 kImageBlockBytes = kImageBlockSectors * kSectorSize;
constexpr u32 kImageStoredAreaBytes = 131334;
// Slices keep their first 512 bytes free; the blocks follow.
constexpr u32 kImageSliceDataOffset = 512;

// Names made from the index path. Only a dot in the file name itself counts: a dot in a folder
// name ("/home/u/.local/img") is part of the folder. Slice k is the path up to and including
// that dot followed by "part%d.vmg" (without a dot, ".part%d.vmg" is appended); the slice list
// is the path with the text after the dot replaced by "vmh" (without a dot, ".vmh" appended).
std::string ImageSliceName(const std::string& indexPath, u32 slice);
std::string ImageListName(const std::string& indexPath);
// Whether the file name of the path (not its folders) holds a dot.
bool ImageNameHasDot(const std::string& path);

// A slice-list line without its line end: a trailing CR LF or LF goes, nothing else.
std::string StripImageListLineEnd(std::string line);

// The handles of one image: index, current slice and slice list, the base path and the number
// of the open slice.
class CImageFile {
public:
    CImageFile() = default;
    ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // Writing. Each file is created anew (an existing regular file is emptied; anything that is
    // not a regular file, or a symbolic link, is refused), so nothing but image files is ever
    // written. False on failure.
    bool CreateIndex(const std::string& indexPath);
    bool CreateList();
    // Creates slice k named from namePath and appends its path to the slice list.
    bool CreateSlice(const std::string& namePath, u32 slice);
    void CloseSlice();
    // Every byte or nothing: false on a failed or short write. Writes that continue the one
    // before are gathered and go out in pieces of about 1 MiB; Flush writes what is gathered
    // (false when that fails), and must run before the files are closed.
    bool WriteIndex(const void* data, u32 size, u64 offset);
    bool WriteSlice(const void* data, u32 size, u64 offset);
    bool Flush();
    bool ReadIndex(void* data, u32 size, u64 offset);

    // Reading. The index opens only as a regular file.
    bool OpenIndexForReading(const std::string& indexPath);
    // Opens slice k from line k of the slice list, re-read from its start; only a regular file
    // is opened (without blocking, so a FIFO named in the list cannot hang the reader).
    bool OpenSliceFromList(u32 slice);
    // The stored bytes at offset of the open slice: true when every byte arrived.
    bool ReadSlice(void* data, u32 size, u64 offset);

    // The heads per cylinder of the imaged disk (header offset 264); 255 when no index is open.
    u32 GetSourceHeadCount();

    bool IsIndexOpen() const { return m_index >= 0; }
    int OpenSliceNumber() const { return m_sliceNumber; }
    const std::string& BasePath() const { return m_basePath; }
    void CloseAll();

private:
    // Bytes gathered for one file, to be written at offset.
    struct Pending {
        std::vector<u8> bytes;
        u64 offset = 0;
    };
    bool Gather(int fd, Pending& pending, const void* data, u32 size, u64 offset);
    static bool FlushPending(int fd, Pending& pending);

    Pending m_indexPending;
    Pending m_slicePending;
    int m_index = -1;
    int m_slice = -1;
    int m_list = -1;
    std::string m_basePath;
    int m_sliceNumber = -1;
};

// Reads line k (0-based) of a slice list without its line end; false when the file has fewer
// lines. Lines end at LF; a line longer than a path can be (4096 bytes) counts as missing.
bool ReadImageListLine(int fd, u32 line, std::string* text);
