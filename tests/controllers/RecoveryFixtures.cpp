/*
 * Builds FAT and NTFS disk images by running command-line tools on sparse files in the caller's
 * temporary directory. Each builder first checks that its tools exist, then formats, then copies
 * files in, and answers false at the first step that fails, which can leave a half-built image
 * behind. Order matters: files are deleted after the last copy of their volume, and the partition
 * table is zeroed last. Volumes inside a larger image are addressed by offset, in sectors for
 * mkfs.vfat and in bytes for mtools.
 */
#include "tests/controllers/RecoveryFixtures.h"

#include <filesystem>

namespace {

std::string Num(u64 v) { return std::to_string(v); }

// The bytes go through a numbered scratch file, because mcopy reads from a file. The shared
// counter n gives each copy its own source name, and volume may carry an "@@" byte offset. Folders
// in path must already exist on the volume.
bool Copy(const FatTempDir& dir, const std::string& volume, const std::string& path, const std::vector<u8>& bytes,
          int* n) {
    const std::string local = dir.File("src" + std::to_string((*n)++));
    WriteWholeFile(local, bytes);
    return RunTool({"mcopy", "-i", volume, local, "::/" + path});
}

// Zeroes bytes [offset, offset + count) of the file in place.
bool ZeroBytes(const std::string& file, u64 offset, u64 count) {
    // bs=1 makes seek and count plain byte numbers. Without conv=notrunc dd would cut the image
    // off behind the zeroed range.
    return RunTool({"dd", "if=/dev/zero", "of=" + file, "bs=1", "seek=" + Num(offset), "count=" + Num(count),
                    "conv=notrunc", "status=none"});
}

}  // namespace

bool MakeReformattedCard(const FatTempDir& dir, std::string* image, FileSet* photos) {
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy", "truncate"})) return false;
    *image = dir.File("card.img");
    if (!RunTool({"truncate", "-s", "40M", *image})) return false;
    // One sector per cluster gives this 40 MiB card about 80,000 clusters, above the 65,525 that
    // FAT32 needs.
    if (!RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "--invariant", "-n", "OLDCARD", *image})) return false;
    *photos = {
        {"DCIM/100PHOTO/IMG_0001.JPG", PhotoBytes(30000, 1)},
        {"DCIM/100PHOTO/IMG_0002.JPG", PhotoBytes(70001, 2)},
        {"DCIM/100PHOTO/Holiday at the beach.jpg", PhotoBytes(5000, 3)},
        {"DCIM/101PHOTO/IMG_0101.JPG", PhotoBytes(12345, 4)},
    };
    // Parents come first, since mmd does not create missing ones.
    for (const char* folder : {"DCIM", "DCIM/100PHOTO", "DCIM/101PHOTO"})
        if (!RunTool({"mmd", "-i", *image, std::string("::/") + folder})) return false;
    int n = 0;
    // FileSet is a sorted map, so the copies run in path order, not in the order listed above: the
    // Holiday photo goes in before IMG_0001.JPG.
    for (const auto& [path, bytes] : *photos)
        if (!Copy(dir, *image, path, bytes, &n)) return false;
    // The camera's quick format: an empty file system over the old one, its data area elsewhere.
    return RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "-R", "16", "--invariant", "-n", "NEWCARD", *image});
}

bool MakeCardOfSmallVolumes(const FatTempDir& dir, int count, std::string* image) {
    if (!HaveTools({"mkfs.vfat", "mcopy", "truncate"})) return false;
    constexpr u64 kVolumeSectors = 4096;
    *image = dir.File("volumes.img");
    if (!RunTool({"truncate", "-s", Num(kVolumeSectors * 512 * count), *image})) return false;
    int n = 0;
    for (int v = 0; v < count; ++v) {
        const u64 start = kVolumeSectors * v;
        // mkfs.vfat takes the offset in sectors but the size in 1 KiB blocks, hence the halving:
        // 4096 sectors are 2048 blocks. The explicit size keeps a volume from reaching into the
        // next one.
        if (!RunTool({"mkfs.vfat", "-F", "12", "-s", "4", "--invariant", "--offset", Num(start), "-n",
                      "VOL" + std::to_string(v), *image, Num(kVolumeSectors / 2)}))
            return false;
        // The mtools offset is in bytes: volume 1 starts at sector 4096, so its suffix is
        // "@@2097152".
        if (!Copy(dir, *image + "@@" + Num(start * 512), "PIC" + std::to_string(v) + ".JPG",
                  PhotoBytes(3000 + 100 * v, 50 + v), &n))
            return false;
    }
    return true;
}

bool MakeLostDisk(const FatTempDir& dir, LostTable table, LostDiskFixture* fixture, bool withNtfs) {
    if (!HaveTools({"sfdisk", "mkfs.vfat", "mcopy", "mmd", "mdel", "truncate", "dd", "sh"})) return false;
    if (withNtfs && !HaveTools({"mkntfs", "ntfs-3g", "umount"})) return false;
    fixture->image = dir.File("lost.img");
    const std::string& disk = fixture->image;
    if (!RunTool({"truncate", "-s", Num(kLostDiskSectors * 512), disk})) return false;
    // The FAT partition covers sectors 63..80318 and the NTFS one 96390..128519, so there is a gap
    // between them. Both are listed even when withNtfs is false.
    const std::string layout = "label: dos\nstart=" + Num(kLostFatStart) + ",size=" + Num(kLostFatSectors) +
                               ",type=c\nstart=" + Num(kLostNtfsStart) + ",size=" + Num(kLostNtfsPartitionSectors) +
                               ",type=7\n";
    const std::string tableFile = dir.File("table.txt");
    WriteWholeFile(tableFile, std::vector<u8>(layout.begin(), layout.end()));
    // sfdisk reads its script from standard input, so a shell does the redirection. The two paths
    // arrive as $0 and $1 and stay whole even with spaces in them.
    if (!RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", disk, tableFile})) return false;
    if (!RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "-n", "LOSTFAT", "-i", "12345678", "--invariant", "--offset",
                  Num(kLostFatStart), disk, Num(kLostFatSectors / 2)}))
        return false;

    // The FAT files, some deleted once every copy is in (so no later file takes their entries).
    const std::string fat = disk + "@@" + Num(kLostFatStart * 512);
    if (!RunTool({"mmd", "-i", fat, "::/DCIM"})) return false;
    const struct {
        const char* path;
        size_t size;
        bool deleted;
    } fatFiles[] = {
        {"DCIM/Kept sunrise photo.jpg", 23456, false},
        {"DCIM/Lost wedding picture.jpg", 61000, true},
        {"Kept drawing.bmp", 9000, false},
        {"Deleted song recording.mp3", 40000, true},
    };
    int n = 0;
    // The seed runs on through the NTFS files, 300..303 here and 304..306 there, so no two files
    // share one.
    u32 seed = 300;
    for (const auto& f : fatFiles) {
        std::vector<u8> bytes = PatternBytes(f.size, seed++);
        if (!Copy(dir, fat, f.path, bytes, &n)) return false;
        (f.deleted ? fixture->deleted : fixture->live)[kLostFatStart][f.path] = std::move(bytes);
    }
    for (const auto& f : fatFiles)
        if (f.deleted && !RunTool({"mdel", "-i", fat, std::string("::/") + f.path})) return false;

    if (withNtfs) {
        // The NTFS volume is made and filled in a file of its own, then laid into the disk.
        const std::string part = dir.File("ntfs.part");
        if (!RunTool({"truncate", "-s", Num(kLostNtfsPartitionSectors * 512), part})) return false;
        // The volume is made at offset 0 of its own file, so -p, -H and -S tell mkntfs the start
        // sector and geometry it will have on the disk.
        if (!RunTool({"mkntfs", "-F", "-Q", "-q", "-s", "512", "-c", "4096", "-L", "LOSTNTFS", "-p",
                      Num(kLostNtfsStart), "-H", "255", "-S", "63", part}))
            return false;
        const std::string mount = dir.File("mnt");
        std::filesystem::create_directory(mount);
        if (!RunTool({"ntfs-3g", part, mount})) return false;
        // From here the volume is mounted, so a failure is noted in ok rather than returned at
        // once, which would leave the mount behind.
        bool ok = true;
        const struct {
            const char* path;
            size_t size;
            bool deleted;
        } ntfsFiles[] = {
            {"Pictures/Kept portrait.jpg", 33333, false},
            {"Pictures/Deleted landscape.jpg", 54321, true},
            {"Kept clip.avi", 20000, false},
        };
        try {
            std::filesystem::create_directory(mount + "/Pictures");
            for (const auto& f : ntfsFiles) {
                std::vector<u8> bytes = PatternBytes(f.size, seed++);
                WriteWholeFile(mount + "/" + f.path, bytes);
                (f.deleted ? fixture->deleted : fixture->live)[kLostNtfsStart][f.path] = std::move(bytes);
            }
            for (const auto& f : ntfsFiles)
                if (f.deleted) std::filesystem::remove(mount + "/" + f.path);
        } catch (const std::exception&) {
            ok = false;
        }
        // umount stands left of && so that it runs even after a failure. It must also finish
        // before dd reads the file, or late writes could be lost.
        ok = RunTool({"umount", mount}) && ok;
        if (!ok) return false;
        if (!RunTool({"dd", "if=" + part, "of=" + disk, "bs=512", "seek=" + Num(kLostNtfsStart), "conv=notrunc",
                      "status=none"}))
            return false;
    }
    // The whole table is bytes 446..509; the second entry alone is 462..477.
    switch (table) {
        // Zeroing 64 bytes stops short of the boot signature at 510..511, so the sector still
        // looks like a partition table, only an empty one.
        case LostTable::kWiped: return ZeroBytes(disk, 446, 64);
        case LostTable::kFatStillListed: return ZeroBytes(disk, 462, 16);
        case LostTable::kIntact: return true;
    }
    return true;
}
