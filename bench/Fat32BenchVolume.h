// A FAT32 volume written directly into memory for the benchmarks: boot sector and backup, two
// FATs, the root, FOLDERS folders of 1,000 photos each and one cluster of data per file, half of
// the photos deleted.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace bench_fat {

constexpr u32 kFilesPerFolder = 1000;
constexpr u32 kReserved = 32;
// FAT32 needs at least 65,525 clusters, so this count also fixes the FAT type. A folder takes 188
// directory clusters and 1,000 for its photos, so 100 folders use 118,800 and the root 13 more.
constexpr u32 kClusters = 130000;  // 512-byte clusters, enough for 100 folders
// Four bytes per FAT entry, with two extra entries because cluster numbers start at 2: 130,002 * 4
// / 512 gives 1,015 whole sectors, and the added one holds the remainder.
constexpr u32 kSectorsPerFat = (kClusters + 2) * 4 / 512 + 1;
constexpr u32 kDataStart = kReserved + 2 * kSectorsPerFat;
constexpr u32 kTotalSectors = kDataStart + kClusters;

// Writes a FAT32 volume directly: boot sector and backup, two FATs, the root, the folders and
// one cluster of data per file.
class Fat32Writer {
public:
    // Starts zeroed, and the writers rely on it: an untouched FAT entry means a free cluster, and
    // a zero first byte ends a directory.
    std::vector<u8> image = std::vector<u8>(static_cast<size_t>(kTotalSectors) * 512, 0);

    explicit Fat32Writer(u32 folderCount) : folders(folderCount) {}
    u32 folders;

    // Call once per object, since m_next and deletedFiles carry on from their last values. The
    // root is written last because its entries need each folder's first cluster and its own extra
    // clusters come after all the folders.
    void Build() {
        WriteBootSector();
        SetFat(0, 0x0FFFFFF8);
        SetFat(1, 0x0FFFFFFF);
        std::vector<std::vector<u8>> rootEntries;
        rootEntries.push_back(ShortEntry("BENCH      ", 0x08, 0, 0));
        for (u32 f = 0; f < folders; ++f) {
            char name[32], shortName[12];
            std::snprintf(name, sizeof name, "Folder %03u", f % 1000u);
            std::snprintf(shortName, sizeof shortName, "FOLDR%03u   ", f % 1000u);
            const u32 cluster = WriteFolder(f);
            AddNamed(rootEntries, name, shortName, 0x10, cluster, 0, false);
        }
        WriteDirectory(2, rootEntries);
    }

    // Raised by 500 for each folder that Build writes.
    u32 deletedFiles = 0;

private:
    // The next unused cluster; it only moves forward, so nothing is handed out twice.
    u32 m_next = 3;  // cluster 2 is the root

    void WriteBootSector() {
        u8* b = &image[0];
        b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
        std::memcpy(b + 3, "SVBENCH ", 8);
        StoreLE16(b + 11, 512);
        b[13] = 1;
        StoreLE16(b + 14, kReserved);
        b[16] = 2;
        b[21] = 0xF8;
        StoreLE16(b + 24, 63);
        StoreLE16(b + 26, 255);
        StoreLE32(b + 32, kTotalSectors);
        StoreLE32(b + 36, kSectorsPerFat);
        StoreLE32(b + 44, 2);
        StoreLE16(b + 48, 1);
        StoreLE16(b + 50, 6);
        b[64] = 0x80;
        b[66] = 0x29;
        StoreLE32(b + 67, 0x12345678);
        std::memcpy(b + 71, "BENCH      ", 11);
        std::memcpy(b + 82, "FAT32   ", 8);
        b[510] = 0x55, b[511] = 0xAA;
        u8* info = &image[512];  // FSInfo
        StoreLE32(info, 0x41615252);
        StoreLE32(info + 484, 0x61417272);
        StoreLE32(info + 488, 0xFFFFFFFF);
        StoreLE32(info + 492, 0xFFFFFFFF);
        info[510] = 0x55, info[511] = 0xAA;
        // The backups at sectors 6 and 7 are copied only once both originals are filled in; sector
        // 6 is the one named at offset 50.
        std::memcpy(&image[6 * 512], b, 512);
        std::memcpy(&image[7 * 512], info, 512);
    }

    void SetFat(u32 cluster, u32 value) {
        // Both FATs get the same value, so they never disagree.
        for (u32 copy = 0; copy < 2; ++copy)
            StoreLE32(&image[(static_cast<size_t>(kReserved) + copy * kSectorsPerFat) * 512 + cluster * 4], value);
    }

    // Cluster 2 is the first one of the data area, so c must run from 2 to kClusters + 1; the
    // range is not checked.
    u8* Cluster(u32 c) { return &image[(static_cast<size_t>(kDataStart) + c - 2) * 512]; }

    // name11 must supply 11 bytes, padded with spaces and without a dot, as exactly that many are
    // copied.
    static std::vector<u8> ShortEntry(const char* name11, u8 attr, u32 cluster, u32 size) {
        std::vector<u8> e(32, 0);
        std::memcpy(e.data(), name11, 11);
        e[11] = attr;
        // Hours start at bit 11 and minutes at bit 5, so 12:30 is stored as 25536. Years are
        // counted from 1980.
        const u16 time = (12 << 11) | (30 << 5), date = ((2024 - 1980) << 9) | (7 << 5) | 14;
        StoreLE16(&e[14], time), StoreLE16(&e[16], date), StoreLE16(&e[18], date);
        StoreLE16(&e[20], static_cast<u16>(cluster >> 16));
        StoreLE16(&e[22], time), StoreLE16(&e[24], date);
        StoreLE16(&e[26], static_cast<u16>(cluster));
        StoreLE32(&e[28], size);
        return e;
    }

    // Long-name pieces (last piece first, with the short name's checksum) and the short entry.
    static void AddNamed(std::vector<std::vector<u8>>& out, const std::string& name, const char* name11, u8 attr,
                         u32 cluster, u32 size, bool deleted) {
        u8 sum = 0;
        // Rotates the sum right by one bit and adds the next byte, modulo 256. It covers the name
        // before deletion overwrites its first byte, so a deleted file's pieces still carry the
        // original checksum.
        for (int i = 0; i < 11; ++i) sum = static_cast<u8>(((sum & 1) << 7) + (sum >> 1) + static_cast<u8>(name11[i]));
        const size_t pieces = (name.size() + 12) / 13;
        static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t p = pieces; p-- > 0;) {
            std::vector<u8> e(32, 0);
            // Pieces count from 1, and the highest also gets 0x40. A photo name of 24 characters
            // needs two pieces, stored as 0x42 and then 0x01.
            e[0] = static_cast<u8>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
            e[11] = 0x0F;
            e[13] = sum;
            for (size_t i = 0; i < 13; ++i) {
                const size_t at = p * 13 + i;
                // One zero unit ends the name and 0xFFFF fills the rest: with 24 characters, unit
                // 24 is 0 and unit 25 is 0xFFFF. A name that fills its last piece exactly gets no
                // terminator.
                const u16 unit = at < name.size() ? static_cast<u8>(name[at]) : at == name.size() ? 0 : 0xFFFF;
                StoreLE16(&e[offs[i]], unit);
            }
            if (deleted) e[0] = 0xE5;
            out.push_back(e);
        }
        out.push_back(ShortEntry(name11, attr, cluster, size));
        if (deleted) out.back()[0] = 0xE5;
    }

    u32 WriteFolder(u32 folder) {
        std::vector<std::vector<u8>> entries;
        // Two dot entries, then two long-name pieces and a short entry per photo: 3,002 entries,
        // rounded up to 188 clusters. A photo name over 26 characters would need a larger factor
        // than 3.
        const u32 dirEntries = 2 + kFilesPerFolder * 3;
        const u32 dirClusters = (dirEntries * 32 + 511) / 512;
        const u32 first = m_next;
        // Reserving the directory before any photo keeps its clusters consecutive, which
        // WriteDirectory assumes for folders. Folder 0 gets clusters 3 to 190 and its photos 191
        // to 1190.
        m_next += dirClusters;
        entries.push_back(ShortEntry(".          ", 0x10, first, 0));
        // Cluster 0 in the parent entry stands for the root, even though the root is at cluster 2.
        entries.push_back(ShortEntry("..         ", 0x10, 0, 0));
        for (u32 i = 0; i < kFilesPerFolder; ++i) {
            const u32 n = folder * kFilesPerFolder + i;
            const bool deleted = (i & 1) != 0;
            char name[40], shortName[12];
            std::snprintf(name, sizeof name, "Holiday photo %06u.jpg", n);
            std::snprintf(shortName, sizeof shortName, "P%07uJPG", n);
            const u32 cluster = m_next++;
            std::memset(Cluster(cluster), static_cast<int>(n & 0xFF), 500);
            // A deleted photo keeps its data and the cluster number in its entry, but its FAT
            // entry stays 0, as after a real deletion.
            if (!deleted) SetFat(cluster, 0x0FFFFFFF);
            deletedFiles += deleted;
            AddNamed(entries, name, shortName, 0x20, cluster, 500, deleted);
        }
        WriteDirectory(first, entries, dirClusters);
        return first;
    }

    void WriteDirectory(u32 first, const std::vector<std::vector<u8>>& entries, u32 clusters = 0) {
        if (clusters == 0) {  // the root: its clusters come from the allocator, after cluster 2
            clusters = static_cast<u32>((entries.size() * 32 + 511) / 512);
        }
        std::vector<u32> chain = {first};
        for (u32 i = 1; i < clusters; ++i) chain.push_back(first == 2 ? m_next++ : first + i);
        // Each cluster points to the next and the last gets the end mark, so a directory of one
        // cluster holds only the end mark.
        for (size_t i = 0; i < chain.size(); ++i) SetFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : 0x0FFFFFFF);
        // Sixteen entries fit in a cluster: entry 17 goes to chain[1] at offset 32.
        for (size_t i = 0; i < entries.size(); ++i)
            std::memcpy(Cluster(chain[i * 32 / 512]) + (i * 32) % 512, entries[i].data(), 32);
    }
};

}  // namespace bench_fat
