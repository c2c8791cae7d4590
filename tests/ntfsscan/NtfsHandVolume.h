// NTFS structures built by hand for the searcher's cases that no tool makes: boot sectors of any
// size, FILE records of system files and photos, index buffers, restart pages and log pages, and a
// sparse device of any size to lay them on.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "tests/ntfs/NtfsHandRecord.h"

namespace ntfsscan_test {

using ntfs_test::FileNameAttr;
using ntfs_test::HandRecord;
using ntfs_test::NonResidentAttr;
using ntfs_test::ResidentAttr;

// A device of any size whose sectors are zero until written.
class SparseDevice : public IStorageDevice {
public:
    explicit SparseDevice(u64 sectors) : m_sectors(sectors) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        if (first > m_sectors || count > m_sectors - first) return FALSE;
        u8* out = static_cast<u8*>(buffer);
        std::memset(out, 0, count * kSectorSize);
        for (auto it = m_data.lower_bound(first); it != m_data.end() && it->first < first + count; ++it)
            std::memcpy(out + (it->first - first) * kSectorSize, it->second.data(), kSectorSize);
        return TRUE;
    }
    u64 GetSectorCount() override { return m_sectors; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    void Put(u64 sector, const std::vector<u8>& bytes) {
        for (size_t off = 0; off < bytes.size(); off += kSectorSize) {
            std::array<u8, kSectorSize> s{};
            std::memcpy(s.data(), bytes.data() + off, std::min<size_t>(kSectorSize, bytes.size() - off));
            m_data[sector + off / kSectorSize] = s;
        }
    }

private:
    u64 m_sectors;
    std::map<u64, std::array<u8, kSectorSize>> m_data;
};

inline std::vector<u8> BootSector(u64 totalSectors, u8 spc = 8, u64 serial = 0x1122334455667788ULL,
                                  u64 mftCluster = 4, u64 mirrCluster = 8) {
    std::vector<u8> b(kSectorSize, 0);
    b[0] = 0xEB;
    b[1] = 0x52;
    b[2] = 0x90;
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    StoreLE16(b.data() + 11, 512);
    b[13] = spc;
    b[21] = 0xF8;
    StoreLE64(b.data() + 40, totalSectors);
    StoreLE64(b.data() + 48, mftCluster);
    StoreLE64(b.data() + 56, mirrCluster);
    b[64] = 0xF6;
    b[68] = 1;
    StoreLE64(b.data() + 72, serial);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// Mapping pairs of one run: length clusters at lcn (both below 2^31).
inline std::vector<u8> OneRun(u64 lcn, u64 length) {
    std::vector<u8> p{0x44};
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<u8>(length >> (8 * i)));
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<u8>(lcn >> (8 * i)));
    p.push_back(0);
    return p;
}

inline std::vector<u8> StandardInfo(u32 attributes) {
    std::vector<u8> c(72, 0);
    StoreLE32(c.data() + 32, attributes);
    return ResidentAttr(kNtfsAttrStandardInformation, c);
}

// A FILE record with record number `number`; system files carry the hidden and system bits.
inline std::vector<u8> Record(u32 number, const std::u16string& name, u64 parent, const std::vector<u8>& data,
                              bool system = false, bool directory = false, std::vector<std::vector<u8>> more = {}) {
    std::vector<std::vector<u8>> attrs{StandardInfo(system ? 0x06 : 0x20),
                                       FileNameAttr(name, parent, 1, directory ? 0x10000000 : 0)};
    if (!data.empty()) attrs.push_back(data);
    for (auto& m : more) attrs.push_back(std::move(m));
    std::vector<u8> r = HandRecord(attrs);
    StoreLE32(r.data() + 44, number);
    if (directory) StoreLE16(r.data() + 22, 3);
    return r;
}

// A non-resident unnamed $DATA of `clusters` clusters of 4 KiB at lcn holding size bytes.
inline std::vector<u8> Data(u64 lcn, u64 clusters, u64 size) {
    return NonResidentAttr(kNtfsAttrData, OneRun(lcn, clusters), size, clusters - 1);
}

// A directory record whose $INDEX_ALLOCATION holds one 4 KiB buffer at lcn.
inline std::vector<u8> FolderRecord(u32 number, u64 lcn) {
    std::vector<u8> ia = NonResidentAttr(kNtfsAttrIndexAllocation, OneRun(lcn, 1), 4096, 0);
    ia[9] = 0;  // unnamed is enough here
    return Record(number, u"Folder" + std::u16string(1, static_cast<char16_t>(u'A' + number % 26)), 5, {}, false, true,
                  {ia});
}

// An INDX buffer of 4 KiB at vcn whose one entry names parent.
inline std::vector<u8> IndxBuffer(u64 vcn, u64 parent) {
    std::vector<u8> b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    StoreLE16(b.data() + 4, 40);
    StoreLE16(b.data() + 6, 9);
    StoreLE64(b.data() + 16, vcn);
    const u32 entriesOffset = 40, entry = 88;
    StoreLE32(b.data() + 24, entriesOffset);
    StoreLE32(b.data() + 28, entriesOffset + entry + 16);
    StoreLE32(b.data() + 32, 4096 - 24);
    u8* e = b.data() + 24 + entriesOffset;
    StoreLE64(e, 200);
    StoreLE16(e + 8, entry);
    StoreLE16(e + 10, 70);
    StoreLE64(e + 16, parent);
    e[80] = 2;  // name length
    StoreLE16(e + 82, 'x');
    StoreLE16(e + 84, 'y');
    u8* end = e + entry;
    StoreLE16(end + 8, 16);
    StoreLE16(end + 12, 2);
    StoreLE16(b.data() + 40, 0x0707);
    ApplyUpdateSequence(b.data(), 4096);
    return b;
}

// A $LogFile restart page.
inline std::vector<u8> RestartPage() {
    std::vector<u8> p(4096, 0);
    std::memcpy(p.data(), "RSTR", 4);
    StoreLE16(p.data() + 4, 30);
    StoreLE16(p.data() + 6, 9);
    StoreLE16(p.data() + 30, 0x0101);
    const char16_t text[] = u"NTFS";
    for (int i = 0; i < 4; ++i) StoreLE16(p.data() + 144 + 2 * i, text[i]);
    for (u32 i = 0; i < 8; ++i) StoreLE16(p.data() + i * 512 + 510, 0x0101);
    return p;
}

// A $LogFile record page.
inline std::vector<u8> LogPage() {
    std::vector<u8> p(4096, 0x33);
    std::memcpy(p.data(), "RCRD", 4);
    StoreLE16(p.data() + 4, 40);
    StoreLE16(p.data() + 6, 9);
    StoreLE16(p.data() + 40, 0x0202);
    for (u32 i = 0; i < 8; ++i) StoreLE16(p.data() + i * 512 + 510, 0x0202);
    return p;
}

// The $LogFile record: 1024 clusters of 4 KiB at lcn.
inline std::vector<u8> LogFileRecord(u64 lcn) { return Record(2, u"$LogFile", 5, Data(lcn, 1024, 1024 * 4096), true); }

}  // namespace ntfsscan_test
