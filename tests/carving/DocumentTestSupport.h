// Helpers of the document, archive and font carving tests: byte builders, one analyser's view of
// a file laid on a device before chosen bytes, and a small compound-file writer that gives the
// first directory entries the names that tell a compound file's kind.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "scan/carving/RawFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"
#include "tests/carving/CarvingTestSupport.h"
#include "tests/support/MemoryDevice.h"

namespace doc_test {

inline void Put(std::vector<u8>& v, size_t at, const std::vector<u8>& bytes) {
    if (v.size() < at + bytes.size()) v.resize(at + bytes.size(), 0);
    if (!bytes.empty()) std::memcpy(v.data() + at, bytes.data(), bytes.size());
}
inline void PutBytes(std::vector<u8>& v, size_t at, std::initializer_list<int> list) {
    std::vector<u8> bytes;
    for (int b : list) bytes.push_back(static_cast<u8>(b));
    Put(v, at, bytes);
}
inline void PutText(std::vector<u8>& v, size_t at, const std::string& text) {
    Put(v, at, std::vector<u8>(text.begin(), text.end()));
}
inline void Put16(std::vector<u8>& v, size_t at, u16 x) { PutBytes(v, at, {x & 0xFF, x >> 8}); }
inline void Put32(std::vector<u8>& v, size_t at, u32 x) {
    PutBytes(v, at, {static_cast<int>(x & 0xFF), static_cast<int>((x >> 8) & 0xFF), static_cast<int>((x >> 16) & 0xFF),
                     static_cast<int>(x >> 24)});
}
inline void PutBE16(std::vector<u8>& v, size_t at, u16 x) { PutBytes(v, at, {x >> 8, x & 0xFF}); }
inline void PutBE32(std::vector<u8>& v, size_t at, u32 x) {
    PutBytes(v, at, {static_cast<int>(x >> 24), static_cast<int>((x >> 16) & 0xFF), static_cast<int>((x >> 8) & 0xFF),
                     static_cast<int>(x & 0xFF)});
}
inline std::vector<u8> Concat(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What one analyser makes of a file: its header test on the first sector, then its length walk on
// a device that holds the file followed by the tail bytes.
struct Measured {
    int accepted = 0;
    u32 type = 0;
    u64 length = 0;
};

inline Measured Measure(IRawFileAnalyser& analyser, const std::vector<u8>& file, const std::vector<u8>& tail) {
    Measured out;
    std::vector<u8> first(kSectorSize, 0);
    std::memcpy(first.data(), file.data(), file.size() < kSectorSize ? file.size() : kSectorSize);
    CRawFileInfo record;
    out.accepted = analyser.CheckHeader(first.data(), &record);
    if (!out.accepted) return out;
    std::vector<u8> disk = Concat(file, tail);
    disk.resize((disk.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    MemoryDevice device(disk);
    analyser.ComputeLength(&record, &device);
    out.type = record.m_dwTypeId;
    out.length = record.m_u64Length;
    return out;
}

inline std::vector<u8> RandomTail() { return RandomBytes(8 * kSectorSize, 77); }
inline std::vector<u8> ZeroTail() { return std::vector<u8>(8 * kSectorSize, 0); }

// A compound file of 512-byte sectors: the header, one allocation sector, one directory sector
// with a root and three named streams, then the data sectors of the first stream.
struct CompoundFileLayout {
    std::vector<std::string> names = {"Contents", "Other", "More"};  // entries 1 to 3
    std::string rootName = "Root Entry";
    bool rootClass = false;  // a nonzero class identifier on the root entry
    u32 dataSectors = 10;
};

inline void PutUtf16Name(std::vector<u8>& v, size_t entry, const std::string& name) {
    for (size_t i = 0; i < name.size() && i < 31; ++i) Put16(v, entry + 2 * i, static_cast<u8>(name[i]));
    Put16(v, entry + 64, static_cast<u16>(2 * (name.size() + 1)));
}

inline std::vector<u8> MakeCompoundFile(const CompoundFileLayout& layout) {
    const u32 sectors = 2 + layout.dataSectors;  // allocation, directory, data
    std::vector<u8> file((1 + static_cast<size_t>(sectors)) * kSectorSize, 0);
    PutBytes(file, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
    Put16(file, 24, 0x3E);
    Put16(file, 26, 3);
    Put16(file, 28, 0xFFFE);
    Put16(file, 30, 9);
    Put16(file, 32, 6);
    Put32(file, 44, 1);  // allocation sectors
    Put32(file, 48, 1);  // first directory sector
    Put32(file, 56, 4096);
    Put32(file, 60, 0xFFFFFFFE);
    Put32(file, 68, 0xFFFFFFFE);
    for (u32 i = 0; i < 109; ++i) Put32(file, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    // Sector 0: the allocation table.
    const size_t fat = kSectorSize;
    for (u32 i = 0; i < 128; ++i) Put32(file, fat + 4 * i, 0xFFFFFFFF);
    Put32(file, fat, 0xFFFFFFFD);
    Put32(file, fat + 4, 0xFFFFFFFE);
    for (u32 k = 0; k < layout.dataSectors; ++k) Put32(file, fat + 4 * (2 + k), k + 1 < layout.dataSectors ? 3 + k : 0xFFFFFFFE);
    // Sector 1: the directory.
    const size_t dir = 2 * kSectorSize;
    PutUtf16Name(file, dir, layout.rootName);
    file[dir + 66] = 5;
    Put32(file, dir + 68, 0xFFFFFFFF);
    Put32(file, dir + 72, 0xFFFFFFFF);
    Put32(file, dir + 76, 1);
    if (layout.rootClass) PutBytes(file, dir + 80, {0x11, 0x22, 0x33, 0x44});
    Put32(file, dir + 116, 0xFFFFFFFE);
    for (size_t i = 0; i < 3; ++i) {
        const size_t entry = dir + 128 * (i + 1);
        PutUtf16Name(file, entry, i < layout.names.size() ? layout.names[i] : std::string("x"));
        file[entry + 66] = 2;
        Put32(file, entry + 68, i < 2 ? static_cast<u32>(i + 2) : 0xFFFFFFFF);
        Put32(file, entry + 72, 0xFFFFFFFF);
        Put32(file, entry + 76, 0xFFFFFFFF);
        Put32(file, entry + 116, i == 0 ? 2 : 0xFFFFFFFE);
        Put32(file, entry + 120, i == 0 ? layout.dataSectors * kSectorSize : 0);
    }
    const std::vector<u8> data = RandomBytes(static_cast<size_t>(layout.dataSectors) * kSectorSize, 5);
    Put(file, 3 * kSectorSize, data);
    return file;
}

}  // namespace doc_test
