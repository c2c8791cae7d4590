// Real file systems on dynamic volumes: a FAT32 volume made by mkfs.vfat and filled by mtools
// (photos, some deleted) and an NTFS volume made by mkntfs are laid across spanned, striped,
// RAID-5 and mirror members of one disk group, by this test's own placement of each layout.
// Discovery over the member disks lists every volume once with its type text, size, label and
// file system, and the FAT quick tree over each FAT device gives every deleted photo back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "discovery/DeviceDiscovery.h"
#include "discovery/DynamicVolumes.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "platform/Log.h"
#include "storage/FileSystemType.h"
#include "storage/ImageFileDevice.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/LdmDiskBuilder.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

// Stripe and RAID-5 unit in sectors, 64 KiB at 512 bytes each. Striped and RAID-5 members in
// Specs() hold a whole number of these units.
constexpr u64 kUnit = 128;
constexpr u64 kDiskSectors = 262144;  // 128 MiB, sparse
// mkfs.vfat takes its size in KiB. At one sector per cluster this gives somewhat under 80,000
// clusters, above the 65,525 that FAT32 needs; two sectors per cluster would halve the count and
// fall below it.
constexpr u64 kFatKiB = 40000;        // 80,000 sectors
constexpr u64 kFatSectors = kFatKiB * 2;
constexpr u64 kNtfsSectors = 16384;

// The data area starts at a different sector on each disk, 2048 on disk 0 and 2240 on disk 3, so
// mapping a member with another disk's start reads shifted sectors and the content checks notice.
u64 DataStart(u32 disk) { return 2048 + 64 * disk; }

// Where one volume's sectors go: the layout, written from its description.
struct Member {
    u32 disk;
    u64 start;   // relative to the disk's data area
    // Read for spanned and simple layouts only; the other layouts work out positions from the
    // member's index and leave this 0.
    u64 offset;  // spanned: in the volume
    u64 count;
};
enum class Layout { Spanned, Striped, Raid5, Mirror, Simple };

struct VolumeSpec {
    std::string name;
    Layout layout;
    bool fat;  // else NTFS
    std::vector<Member> members;  // mirror: plex 1's member, then plex 2's
    // Can exceed the file system inside: FatStriped holds 80,256 sectors around an 80,000-sector
    // FAT, because its members end on whole units.
    u64 sectors;                  // what the members hold
    // Compared character for character with GetDynamicVolumeTypeText and with the type column of
    // the logged line.
    const char* typeText;
};

struct Image {
    std::vector<u8> bytes;
    // Sectors past the end count as zero. The last RAID-5 row depends on this: row 312 covers
    // sectors 79,872 to 80,127 while the FAT image ends at 80,000, and this answer keeps Sector()
    // from being called out of range.
    bool SectorIsZero(u64 s) const {
        if ((s + 1) * 512 > bytes.size()) return true;
        const u8* p = &bytes[s * 512];
        return std::all_of(p, p + 512, [](u8 b) { return b == 0; });
    }
    const u8* Sector(u64 s) const { return &bytes[s * 512]; }
};

// Writes the volume's bytes onto the member disks' files.
bool LayVolume(const VolumeSpec& v, const Image& image, const std::vector<std::string>& disks) {
    // Volume positions become file offsets here: disk data start, plus member start, plus sector
    // within the member, times 512. For example, sector 0 of FatStriped's second member is sector
    // 2112 + 110000 of disk 1.
    auto put = [&](const Member& m, u64 memberSector, const u8* data) {
        return WriteAt(disks[m.disk], (DataStart(m.disk) + m.start + memberSector) * 512, data, 512);
    };
    const u64 used = image.bytes.size() / 512;
    switch (v.layout) {
        case Layout::Simple:
        case Layout::Spanned:
            // Zero sectors are skipped in every layout to keep the disk files sparse, which relies
            // on unwritten parts of the data areas reading back as zero.
            for (u64 s = 0; s < used; ++s) {
                if (image.SectorIsZero(s)) continue;
                // The ranges are half-open, so sector 49,999 of FatSpanned stays on its first
                // member and sector 50,000 becomes sector 0 of the second.
                for (const Member& m : v.members)
                    if (s >= m.offset && s < m.offset + m.count && !put(m, s - m.offset, image.Sector(s))) return false;
            }
            return true;
        case Layout::Mirror:
            // Both plexes get the same sector at the same relative position, so either one alone
            // holds the whole volume.
            for (u64 s = 0; s < used; ++s)
                if (!image.SectorIsZero(s))
                    for (const Member& m : v.members)
                        if (!put(m, s, image.Sector(s))) return false;
            return true;
        case Layout::Striped: {
            const u64 c = v.members.size();
            for (u64 s = 0; s < used; ++s) {
                if (image.SectorIsZero(s)) continue;
                // With three members, volume sector 500 is in row 500 / 384 = 1 and column (500 /
                // 128) % 3 = 0, at 500 % 128 = 116 in its unit, which makes it sector 128 + 116 =
                // 244 of member 0.
                const u64 row = s / (kUnit * c), column = (s / kUnit) % c;
                if (!put(v.members[column], row * kUnit + s % kUnit, image.Sector(s))) return false;
            }
            return true;
        }
        case Layout::Raid5: {
            // Each row holds c - 1 data units and one parity unit; the data unit k of row r lies
            // on member (k + c - r mod c) mod c, and parity on the member no data unit uses.
            const u64 c = v.members.size();
            const u64 rowSectors = kUnit * (c - 1);
            // Runs while a row starts inside the image, so a partly filled last row is still laid
            // out and gets its parity.
            for (u64 row = 0; row * rowSectors < used; ++row) {
                std::vector<u8> parity(kUnit * 512, 0);
                std::vector<bool> isData(c, false);
                bool any = false;
                for (u64 k = 0; k < c - 1; ++k) {
                    // Adding c before subtracting row % c keeps the unsigned value from wrapping.
                    // With c = 3, row 0 puts its data on members 0 and 1, row 1 on 2 and 0, row 2
                    // on 1 and 2, which moves parity from member 2 to 1 to 0.
                    const u64 member = (k + c - row % c) % c;
                    isData[member] = true;
                    for (u64 w = 0; w < kUnit; ++w) {
                        const u64 s = row * rowSectors + k * kUnit + w;
                        // A zero sector leaves an XOR unchanged, so skipping it keeps the parity
                        // right.
                        if (image.SectorIsZero(s)) continue;
                        any = true;
                        if (!put(v.members[member], row * kUnit + w, image.Sector(s))) return false;
                        for (u32 i = 0; i < 512; ++i) parity[w * 512 + i] ^= image.Sector(s)[i];
                    }
                }
                // A row without data has zero parity as well, so there is nothing to write.
                if (!any) continue;
                const u64 p = static_cast<u64>(std::find(isData.begin(), isData.end(), false) - isData.begin());
                for (u64 w = 0; w < kUnit; ++w) {
                    const u8* sector = &parity[w * 512];
                    // Parity can be zero over non-zero data, when the data sectors at this
                    // position cancel out. The unwritten sector then already reads as the right
                    // value.
                    if (std::all_of(sector, sector + 512, [](u8 b) { return b == 0; })) continue;
                    if (!put(v.members[p], row * kUnit + w, sector)) return false;
                }
            }
            return true;
        }
    }
    return false;
}

// Enters one volume in the disk group's database from the same VolumeSpec that LayVolume follows,
// so the records and the bytes on disk must agree. Each Add call returns the id its children need,
// hence the order volume, component, partition.
void Describe(LdmDiskGroupBuilder& b, const VolumeSpec& v) {
    // The usual MBR partition type bytes: 0x0C for FAT32 with LBA, 0x07 for NTFS.
    const u8 type = v.fat ? 0x0C : 0x07;
    switch (v.layout) {
        case Layout::Simple:
        case Layout::Spanned: {
            const u64 id = b.AddVolume(v.name, 3, v.sectors, type);
            // The third argument tells the layouts apart: 2 here and for each mirror plex, 1 for
            // striped, 3 for RAID-5.
            const u64 c = b.AddComponent(v.name + "-01", id, 2, v.members.size());
            for (size_t i = 0; i < v.members.size(); ++i) {
                const Member& m = v.members[i];
                b.AddPartition(v.name + "-p" + std::to_string(i), c, m.disk, m.start, m.offset, m.count);
            }
            break;
        }
        case Layout::Striped:
        case Layout::Raid5: {
            const bool raid5 = v.layout == Layout::Raid5;
            const u64 id = b.AddVolume(v.name, raid5 ? 4 : 3, v.sectors, type);
            const u64 c = b.AddComponent(v.name + "-01", id, raid5 ? 3 : 1, v.members.size(), v.members.size());
            for (size_t i = 0; i < v.members.size(); ++i) {
                const Member& m = v.members[i];
                // The last argument is the member's column. It must be the index LayVolume uses
                // for v.members, or units would be read back in the wrong order.
                b.AddPartition(v.name + "-p" + std::to_string(i), c, m.disk, m.start, 0, m.count, static_cast<i64>(i));
            }
            break;
        }
        case Layout::Mirror: {
            const u64 id = b.AddVolume(v.name, 3, v.sectors, type, 2);
            // A mirror has one component per plex, each with a single partition spanning the whole
            // volume. The spec must therefore list exactly two members of full size.
            for (size_t i = 0; i < 2; ++i) {
                const u64 c = b.AddComponent(v.name + "-0" + std::to_string(i + 1), id, 2, 1);
                const Member& m = v.members[i];
                b.AddPartition(v.name + "-p" + std::to_string(i), c, m.disk, m.start, 0, m.count);
            }
            break;
        }
    }
}

struct Photo {
    std::string name;
    std::vector<u8> bytes;
};

// JPEG-framed bytes: start and end markers around a pattern that tells the files apart.
std::vector<u8> PhotoBytes(size_t size, u32 seed) {
    std::vector<u8> b = PatternBytes(size, seed);
    const u8 head[] = {0xFF, 0xD8, 0xFF, 0xE0};
    std::memcpy(b.data(), head, sizeof head);
    b[size - 2] = 0xFF;
    b[size - 1] = 0xD9;
    return b;
}

bool MakeFat(const FatTempDir& dir, Image* image, std::vector<Photo>* deleted) {
    const std::string path = dir.File("fat.img");
    // -C creates the image file itself, and --invariant replaces the random or time-based fields,
    // such as the volume ID, with constants.
    if (!RunTool({"mkfs.vfat", "-C", "--invariant", "-F", "32", "-s", "1", "-n", "DYNFAT", path,
                  std::to_string(kFatKiB)}))
        return false;
    const std::vector<std::pair<std::string, size_t>> photos = {
        {"Holiday at the beach.jpg", 70000}, {"Birthday cake.jpg", 12000}, {"Garden in May.jpg", 33000},
        {"Old town square.jpg", 5000},       {"Mountain lake.jpg", 150000}};
    if (!RunTool({"mmd", "-i", path, "::/DCIM"})) return false;
    u32 seed = 1;
    for (const auto& [name, size] : photos) {
        const std::vector<u8> bytes = PhotoBytes(size, seed++);
        WriteWholeFile(dir.File("src"), bytes);
        if (!RunTool({"mcopy", "-i", path, dir.File("src"), "::/DCIM/" + name})) return false;
        // seed was already advanced, so it is 2, 4 and 6 after the first, third and fifth photo.
        // Those three are deleted later, and the two between them stay.
        if (seed % 2 == 0) deleted->push_back({name, bytes});
    }
    // Every other photo is deleted once all are written, so no new entry takes a deleted one's slot.
    for (const Photo& p : *deleted)
        if (!RunTool({"mdel", "-i", path, "::/DCIM/" + p.name})) return false;
    image->bytes = ReadWholeFile(path);
    // The FAT members in Specs() are cut for exactly this size, so an image of another length is
    // refused.
    return image->bytes.size() == kFatSectors * 512;
}

bool MakeNtfs(const FatTempDir& dir, Image* image) {
    const std::string path = dir.File("ntfs.img");
    // mkntfs formats an existing file, so its length fixes the volume size. The quick format (-Q)
    // leaves untouched sectors as the zeros written here, which LayVolume can then skip.
    WriteWholeFile(path, std::vector<u8>(kNtfsSectors * 512, 0));
    if (!RunTool({"mkntfs", "-F", "-Q", "-q", "-s", "512", "-L", "DYNNTFS", path})) return false;
    image->bytes = ReadWholeFile(path);
    return !image->bytes.empty();
}

// The deleted files of a FAT tree by name, with their bytes read back through the device.
std::map<std::string, std::vector<u8>> DeletedFiles(IStorageDevice& device, CFileNode* root) {
    std::map<std::string, std::vector<u8>> out;
    u64 dataStart = 0;
    u32 spc = 0;
    // Runs count clusters from the start of the data area, so both values are needed to turn them
    // into device sectors.
    root->GetVolumeGeometry(&dataStart, &spc);
    std::vector<CFileNode*> todo = {root};
    while (!todo.empty()) {
        CFileNode* node = todo.back();
        todo.pop_back();
        for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back(c);
        if (node == root || node->m_pFirstChild != nullptr) continue;
        const IFileProperties* p = node->m_pProperties;
        std::unique_ptr<IDataRunList> runs = p->CreateDataRunList();
        if (!runs) continue;
        std::vector<u8> bytes;
        for (size_t i = 0; i < runs->GetRunCount(); ++i) {
            const DataRun& r = runs->GetRun(i);
            std::vector<u8> part(static_cast<size_t>(r.s64Length) * spc * 512);
            // A failed read adds no bytes, so the file comes out short or shifted and the caller's
            // comparison fails.
            if (!device.ReadSectors(part.data(), dataStart + r.s64Start * spc, r.s64Length * spc)) part.clear();
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        // Runs cover whole clusters: a 70,000-byte photo takes 137 sectors, or 70,144 bytes, and
        // the slack must go before comparing.
        if (bytes.size() > p->GetSize()) bytes.resize(p->GetSize());
        out[p->GetName()] = bytes;
    }
    return out;
}

// Striped and RAID-5 members are rounded up to whole rows. The FAT needs 80,000 / 384, so 209
// rows, giving 209 * 128 = 26,752 sectors per striped member; RAID-5 carries 256 data sectors a
// row, so 313 rows and 40,064 per member. The furthest member ends at 226,384 on disk 1, which
// still fits kDiskSectors after the data start is added.
std::vector<VolumeSpec> Specs() {
    // Member starts are placed by hand so that no two members of a disk overlap.
    return {
        {"FatSpanned", Layout::Spanned, true, {{0, 0, 0, 50000}, {1, 0, 50000, 30000}}, 80000, "SPANNED"},
        {"FatStriped", Layout::Striped, true, {{0, 50000, 0, 26752}, {1, 110000, 0, 26752}, {2, 10000, 0, 26752}}, 80256,
         "STRIPPED"},
        {"FatRaid5", Layout::Raid5, true, {{0, 80000, 0, 40064}, {1, 140000, 0, 40064}, {2, 40000, 0, 40064}}, 80128,
         "RAID5"},
        {"FatMirror", Layout::Mirror, true, {{1, 30000, 0, 80000}, {2, 90000, 0, 80000}}, 80000, "MIRROR"},
        {"NtfsSpanned", Layout::Spanned, false, {{2, 0, 0, 10000}, {0, 130000, 10000, 6384}}, 16384, "SPANNED"},
        {"NtfsStriped", Layout::Striped, false, {{0, 140000, 0, 5504}, {1, 190000, 0, 5504}, {2, 170000, 0, 5504}},
         16512, "STRIPPED"},
        {"NtfsRaid5", Layout::Raid5, false, {{0, 150000, 0, 8192}, {1, 200000, 0, 8192}, {2, 180000, 0, 8192}}, 16384,
         "RAID5"},
        {"NtfsMirror", Layout::Mirror, false, {{0, 160000, 0, 16384}, {1, 210000, 0, 16384}}, 16384, "MIRROR"},
        // On a disk whose sector 0 does not say it is dynamic: listed, but without a letter.
        {"NtfsOnPlainDisk", Layout::Simple, false, {{3, 0, 0, 16384}}, 16384, "SIMPLE"},
    };
}

TEST(DynamicVolumesRealFs, DiscoveryListsEachVolumeOnceAndTheFatTreeGivesDeletedPhotosBack) {
    if (!HaveTools({"mkfs.vfat", "mcopy", "mmd", "mdel", "mkntfs"})) GTEST_SKIP() << "mkfs.vfat, mtools or mkntfs missing";
    FatTempDir dir;
    Image fat, ntfs;
    std::vector<Photo> deleted;
    ASSERT_TRUE(MakeFat(dir, &fat, &deleted));
    ASSERT_TRUE(MakeNtfs(dir, &ntfs));
    ASSERT_FALSE(deleted.empty());

    FakeSystemTree tree;
    LdmDiskGroupBuilder builder("PhotoDg0");
    std::vector<std::string> paths;
    // The loop index is the disk number used in Member, so paths, builder disks and DataStart must
    // stay in this same order.
    for (u32 i = 0; i < 4; ++i) {
        const std::string name = std::string("sd") + static_cast<char>('a' + i);
        paths.push_back(tree.AddDisk(name, kDiskSectors));
        LdmTestDisk disk;
        disk.guid = "c0ffee00-1234-4abc-8def-00000000000" + std::to_string(i);
        disk.sectors = kDiskSectors;
        disk.dataStart = DataStart(i);
        disk.dynamicMbr = i != 3;
        builder.AddDisk(disk);
    }
    const std::vector<VolumeSpec> specs = Specs();
    for (const VolumeSpec& v : specs) Describe(builder, v);
    ASSERT_TRUE(builder.WriteAll(paths));
    // The volume contents go in after WriteAll, on the same files.
    for (const VolumeSpec& v : specs) ASSERT_TRUE(LayVolume(v, v.fat ? fat : ntfs, paths)) << v.name;

    StartLogCapture();
    DiskDeviceList disks;
    PartitionDeviceList volumes;
    CollectDiskDevices(disks, tree.Roots());
    ASSERT_EQ(disks.size(), 4u);
    // The constructor does the collecting; volumes is filled once it returns.
    CCollectAllBasicPartitionandDynamicVolume collect(disks, volumes, tree.Roots());
    const std::vector<std::string> log = StopLogCapture();

    ASSERT_EQ(volumes.size(), specs.size());  // each once, though every disk carries the database
    std::map<std::string, const PartitionDeviceRecord*> byName;
    // The pointers refer into volumes, which must not change while byName is used. With the count
    // checked above, finding every expected name also rules out duplicates.
    for (const PartitionDeviceRecord& r : volumes) byName[r.linuxName] = &r;
    std::set<char> letters;
    for (const VolumeSpec& v : specs) {
        SCOPED_TRACE(v.name);
        const auto it = byName.find("PhotoDg0/" + v.name);
        ASSERT_NE(it, byName.end());
        const PartitionDeviceRecord& r = *it->second;
        EXPECT_EQ(r.kind, 0u);
        EXPECT_EQ(r.dynamic, 1u);
        EXPECT_EQ(r.fileSystemType, v.fat ? FS_FAT32 : FS_NTFS);
        EXPECT_STREQ(r.label, v.fat ? "DYNFAT" : "DYNNTFS");
        ASSERT_NE(r.device, nullptr);
        EXPECT_EQ(r.device->GetSectorCount(), v.sectors);
        // One extent per member that has a disk, in member order, on the disk's own sectors.
        const size_t plexMembers = v.members.size();
        for (size_t i = 0; i < plexMembers; ++i) {
            EXPECT_NE(r.extents[i].disk, nullptr);
            EXPECT_EQ(r.extents[i].sectorCount, v.members[i].count);
        }
        // The extent list ends with an entry whose disk is null, right after the last member.
        EXPECT_EQ(r.extents[plexMembers].disk, nullptr);
        auto* dynamicDevice = dynamic_cast<IDynamicDevice*>(r.device);
        ASSERT_NE(dynamicDevice, nullptr);
        EXPECT_STREQ(GetDynamicVolumeTypeText(dynamicDevice->GetVolumeType()), v.typeText);
        if (v.members[0].disk == 3) {
            EXPECT_EQ(r.driveLetter, 0);
        } else {
            EXPECT_NE(r.driveLetter, 0);
            // insert reports false for a letter already taken, so this checks that no two volumes
            // share one.
            EXPECT_TRUE(letters.insert(r.driveLetter).second);
        }
        // The logged line of the volume.
        char line[256];
        // Builds the start of the expected line, with '*' standing in for a missing letter. The
        // rfind at position 0 below accepts only lines that begin with it, whatever follows.
        std::snprintf(line, sizeof line, "%c  %16s  %16s  %16" PRId64 "  %20s  ", r.driveLetter ? r.driveLetter : '*',
                      v.fat ? "FAT32" : "NTFS", v.typeText, static_cast<i64>(v.sectors), r.label);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
            << line;

        if (!v.fat) continue;
        // The tree lives only for this pass of the loop, so it is gone before the device it was
        // built from is deleted at the end.
        FileTree fatTree{BuildFatTreeWithProgress(nullptr, r.device, FS_FAT32, 0)};
        ASSERT_NE(fatTree, nullptr);
        const auto found = DeletedFiles(*r.device, fatTree.get());
        for (const Photo& p : deleted) {
            SCOPED_TRACE(p.name);
            const auto f = found.find(p.name);
            ASSERT_NE(f, found.end()) << [&] {
                std::string names;
                for (const auto& [n, b] : found) names += "'" + n + "' ";
                return names;
            }();
            EXPECT_TRUE(f->second == p.bytes) << "the deleted photo's bytes";
        }
    }
    // Eight letters for nine volumes: NtfsOnPlainDisk has none.
    EXPECT_EQ(letters.size(), specs.size() - 1);

    // A catalog of the same images lists the same dynamic volumes, which read through their
    // own devices.
    ImageDiskCatalog catalog(paths);
    DiskDeviceList imageDisks;
    PartitionDeviceList imageVolumes;
    catalog.CollectDiskDevices(imageDisks);
    catalog.CollectVolumes(imageDisks, imageVolumes);
    EXPECT_EQ(imageVolumes.size(), specs.size());
    for (const PartitionDeviceRecord& r : imageVolumes) {
        EXPECT_EQ(r.dynamic, 1u);
        EXPECT_TRUE(catalog.IsVolumeAccessible(r)) << r.linuxName;
    }
    SystemDeviceCatalog system;
    EXPECT_TRUE(system.IsVolumeAccessible(volumes[0]));

    // Volumes are deleted before their disks, because their extents point at the disk records.
    DeletePartitionDevices(imageVolumes);
    DeleteListItems(imageDisks);
    DeletePartitionDevices(volumes);
    DeleteListItems(disks);
}

}  // namespace
