// The LZNT1 compression that NTFS uses for compressed files.
//
// A compression unit (16 clusters) is stored as a sequence of chunks, each standing for 4096
// bytes of file data. A chunk starts with a 16-bit header: bit 15 set means compressed, and the
// low 12 bits + 3 are the chunk's size in bytes including the header. An uncompressed chunk holds
// its (low 12 bits + 1) bytes as they are. A compressed chunk is a series of groups: a flag byte,
// then eight items, each a literal byte (flag bit 0) or a 16-bit back-reference (flag bit 1)
// whose split between offset and length depends on how much of the chunk is already decoded.
// A header of 0 ends the unit.
#pragma once

#include <cstddef>

#include "platform/Types.h"

constexpr size_t kLznt1ChunkSize = 4096;

// Decodes the chunks in [in, in + inLength) into out, at most outCapacity bytes, and returns the
// number of bytes produced. Every chunk but one that ends the input yields exactly 4096 bytes:
// a chunk that decodes short is padded with zeros, so the data after it stays in place. A
// back-reference to before the start of the chunk yields zero bytes of its length. Decoding stops
// at a header of 0, at the end of the input, or when out is full. Never reads or writes outside
// the two buffers, whatever the input holds.
size_t DecodeLznt1(const u8* in, size_t inLength, u8* out, size_t outCapacity);
