// Small helpers shared by the tree tests: a state stream holding given bytes, and the bytes a
// writer produced.
#pragma once

#include <functional>
#include <vector>

#include "state/MemoryRSData.h"

inline const GUID kTreeTestSection{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Runs write() inside one section and answers the bytes it wrote.
inline std::vector<u8> BytesWrittenBy(const std::function<void(IRSData*)>& write) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kTreeTestSection);
    write(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kTreeTestSection);
    std::vector<u8> bytes(reader.GetSectionLength());
    if (!bytes.empty()) reader.Read(bytes.data(), static_cast<u32>(bytes.size()));
    return bytes;
}

// A reader whose open section holds exactly these bytes.
inline CMemoryRSData ReaderOver(const std::vector<u8>& bytes) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kTreeTestSection);
    if (!bytes.empty()) writer.Write(bytes.data(), static_cast<u32>(bytes.size()));
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kTreeTestSection);
    return reader;
}

// Little-endian byte builder for hand-made stored records: n bytes of v (zeros past the eighth).
inline void PutLE(std::vector<u8>& out, u64 v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<u8>(v >> (8 * i)) : u8{0});
}
