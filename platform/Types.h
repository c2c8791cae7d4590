// Fixed-width types used throughout the program, and the few Windows-style names that the on-disk
// and stored layouts are described in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// A 32-bit truth value (nonzero is true), as the stored layouts keep it.
using BOOL = i32;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Sectors are always 512 bytes, whatever the medium reports.
constexpr u32 kSectorSize = 512;

// A 128-bit identifier in the GUID layout: u32, u16, u16 little-endian, then eight bytes.
struct GUID {
    u32 Data1 = 0;
    u16 Data2 = 0;
    u16 Data3 = 0;
    u8 Data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b) {
        return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
               std::memcmp(a.Data4, b.Data4, 8) == 0;
    }
};

// Little-endian field access for on-disk structures; never copy a struct over raw bytes.
inline u16 LoadLE16(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u16>(b[0] | (b[1] << 8));
}
inline u32 LoadLE32(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
           (static_cast<u32>(b[3]) << 24);
}
inline u64 LoadLE64(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u64>(LoadLE32(b)) | (static_cast<u64>(LoadLE32(b + 4)) << 32);
}
inline u32 LoadBE32(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return (static_cast<u32>(b[0]) << 24) | (static_cast<u32>(b[1]) << 16) | (static_cast<u32>(b[2]) << 8) |
           static_cast<u32>(b[3]);
}
inline void StoreLE16(void* p, u16 v) {
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v);
    b[1] = static_cast<u8>(v >> 8);
}
inline void StoreLE32(void* p, u32 v) {
    u8* b = static_cast<u8*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(v >> (8 * i));
}
inline void StoreLE64(void* p, u64 v) {
    StoreLE32(p, static_cast<u32>(v));
    StoreLE32(static_cast<u8*>(p) + 4, static_cast<u32>(v >> 32));
}
