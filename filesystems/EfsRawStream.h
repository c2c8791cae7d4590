// The raw form of a file encrypted by the Windows file-encryption service, as the service's raw
// import reads it back: a stream header, the file's $EFS stream (the key data, kept by NTFS in
// its $LOGGED_UTILITY_STREAM attribute), a header naming the unnamed data stream, and then the
// still encrypted data in blocks of at most 64 KiB, each behind a 512-byte block header. The data
// is kept in whole 512-byte cipher blocks; each block header says how many of its bytes belong to
// the file. All integers little-endian; the tags and the stream name are UTF-16 without NUL.
#pragma once

#include <cstddef>

#include "platform/Types.h"

constexpr size_t kEfsStreamHeaderSize = 66;
constexpr size_t kEfsDataStreamHeaderSize = 42;
constexpr size_t kEfsBlockHeaderSize = 512;
constexpr size_t kEfsBlockDataSize = 65536;
constexpr size_t kEfsMaxKeyStreamSize = 65536;

// The 66-byte stream header for a $EFS stream of efsLength bytes.
void BuildEfsStreamHeader(u8* out, u32 efsLength);

// The 42-byte header of the unnamed data stream ("::$DATA").
void BuildEfsDataStreamHeader(u8* out);

// The 512-byte header of data block `blockNumber` holding blockBytes bytes, of which validBytes
// belong to the file.
void BuildEfsBlockHeader(u8* out, u32 blockBytes, u16 blockNumber, u32 validBytes);

// The number of data bytes a file of `size` bytes takes in raw form: whole 512-byte blocks.
inline u64 EfsRoundedLength(u64 size) { return (size + 511) / 512 * 512; }
