/*
 * Builds disk images with ordinary command-line tools and records in the fixture what each should
 * hold. Each maker checks for its tools first, formats an image, copies in pattern files, then
 * deletes the planned ones, moving their bytes into `deleted` and putting the paths that stay into
 * `live`. A false return can leave the fixture partly filled, so its contents count only after
 * true. ReadFolderFiles gives a recovered folder the same path-to-bytes shape, so the two can be
 * compared directly.
 */
#include "tests/controllers/VolumeFixtures.h"

#include <filesystem>

namespace {

struct PlannedFile {
    const char* path;  // below the volume root
    size_t size;
    // Has to be true for every file under kDeletedFolder, because that whole folder is removed; a
    // false there would list a file as live that is gone.
    bool deleted;
};

// Names long or mixed enough to get long-name entries, so a deleted FAT entry keeps its whole name.
const PlannedFile kFiles[] = {
    {"DCIM/Sunset at the beach.jpg", 70000, true},
    {"DCIM/Family portrait 2023.JPG", 45000, false},
    {"DCIM/Birthday cake closeup.png", 12345, true},
    {"Summer holiday 2024/Mountain view.jpg", 30001, true},
    {"Summer holiday 2024/Lake at dawn.jpeg", 8192, true},
    {"Concert recording.mp3", 150000, true},
    {"Kept wallpaper.bmp", 20000, false},
};
const char* const kFolders[] = {"DCIM", "Summer holiday 2024"};
const char* const kDeletedFolder = "Summer holiday 2024";

// The added slash keeps a longer sibling name from matching: "Summer holiday 2024b/x" is not in
// "Summer holiday 2024". rfind from position 0 tests the start of the path only.
bool InFolder(const std::string& path, const char* folder) { return path.rfind(std::string(folder) + "/", 0) == 0; }

}  // namespace

bool MakeFat32DeletedFiles(const FatTempDir& dir, DeletedFileFixture* fixture, bool deleteSome) {
    if (!HaveTools({"mkfs.vfat", "mcopy", "mmd", "mdel", "mdeltree"})) return false;
    fixture->image = dir.File("fat32.img");
    if (!RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "PHOTOS", "-C", fixture->image, "40960"})) return false;
    // mcopy does not create missing folders, so they have to exist before the files are copied.
    for (const char* folder : kFolders)
        if (!RunTool({"mmd", "-i", fixture->image, std::string("::/") + folder})) return false;
    u32 seed = 1;
    for (const PlannedFile& f : kFiles) {
        std::vector<u8> bytes = PatternBytes(f.size, seed++);
        // The seed has already moved on here, so the first file is made from seed 1 but stored as
        // "source2"; the names only need to differ from each other.
        const std::string local = dir.File("source" + std::to_string(seed));
        WriteWholeFile(local, bytes);
        if (!RunTool({"mcopy", "-i", fixture->image, local, std::string("::/") + f.path})) return false;
        // With deleteSome false every file counts as live, whatever its plan says, and `deleted`
        // stays empty.
        if (deleteSome && f.deleted) fixture->deleted[f.path] = std::move(bytes);
        else fixture->live.push_back(f.path);
    }
    if (!deleteSome) return true;
    for (const PlannedFile& f : kFiles) {
        // Files of the deleted folder are left for mdeltree below, which takes them along with the
        // folder.
        if (!f.deleted || InFolder(f.path, kDeletedFolder)) continue;
        if (!RunTool({"mdel", "-i", fixture->image, std::string("::/") + f.path})) return false;
    }
    return RunTool({"mdeltree", "-i", fixture->image, std::string("::/") + kDeletedFolder});
}

bool MakePartitionedFatDisk(const FatTempDir& dir, DeletedFileFixture* fixture) {
    if (!HaveTools({"sfdisk", "mkfs.vfat", "mcopy", "mdel", "truncate", "sh"})) return false;
    fixture->image = dir.File("disk.img");
    if (!RunTool({"truncate", "-s", "80M", fixture->image})) return false;
    const std::string table = dir.File("table.txt");
    // Counted in 512-byte sectors: the first partition ends at 2048 + 30720 = 32768, leaving a gap
    // before the second, which ends at 145408 of the image's 163840.
    const std::string layout = "label: dos\nstart=2048, size=30720, type=6\nstart=34816, size=110592, type=c\n";
    WriteWholeFile(table, std::vector<u8>(layout.begin(), layout.end()));
    // The redirection needs a shell. The paths go in as $0 and $1 instead of into the script text,
    // so spaces in them do no harm.
    if (!RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", fixture->image, table})) return false;
    // --offset is in sectors but the size is in 1 KiB blocks: 30720 sectors make 15360, and 110592
    // make 55296 for the second volume.
    if (!RunTool({"mkfs.vfat", "--invariant", "-F", "16", "-n", "FIRST", "--offset", "2048", fixture->image, "15360"}))
        return false;
    if (!RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "SECOND", "--offset", "34816", fixture->image, "55296"}))
        return false;
    // mtools takes the offset after "@@" in bytes, so sector 2048 becomes 1048576.
    const std::string first = fixture->image + "@@" + std::to_string(2048u * 512u);
    const std::string second = fixture->image + "@@" + std::to_string(34816u * 512u);
    const struct {
        const std::string* volume;
        const char* path;
        size_t size;
        bool deleted;
    } files[] = {
        {&first, "Old scan of a letter.jpg", 9000, true},
        {&second, "Wedding photo number one.jpg", 123456, true},
        {&second, "Kept holiday snapshot.jpg", 4321, false},
        {&second, "Voice memo from monday.wav", 60000, true},
    };
    u32 seed = 201;
    for (const auto& f : files) {
        std::vector<u8> bytes = PatternBytes(f.size, seed++);
        const std::string local = dir.File("part" + std::to_string(seed));
        WriteWholeFile(local, bytes);
        if (!RunTool({"mcopy", "-i", *f.volume, local, std::string("::/") + f.path})) return false;
        // The first volume's file is copied, and deleted further down, but stays out of the
        // fixture.
        if (f.volume != &second) continue;
        if (f.deleted) fixture->deleted[f.path] = std::move(bytes);
        else fixture->live.push_back(f.path);
    }
    // Deleting only after every copy keeps a later file from taking a deleted one's entries.
    for (const auto& f : files)
        if (f.deleted && !RunTool({"mdel", "-i", *f.volume, std::string("::/") + f.path})) return false;
    return true;
}

bool MakeNtfsDeletedFiles(const FatTempDir& dir, DeletedFileFixture* fixture) {
    if (!HaveTools({"mkntfs", "ntfs-3g", "truncate", "umount"})) return false;
    fixture->image = dir.File("ntfs.img");
    if (!RunTool({"truncate", "-s", "64M", fixture->image})) return false;
    if (!RunTool({"mkntfs", "-F", "-Q", "-q", "-L", "PHOTOS", fixture->image})) return false;
    const std::string mount = dir.File("mnt");
    std::filesystem::create_directory(mount);
    if (!RunTool({"ntfs-3g", fixture->image, mount})) return false;
    bool ok = true;
    // An exception must not leave this function early, or the volume would stay mounted inside the
    // temporary folder.
    try {
        for (const char* folder : kFolders) std::filesystem::create_directory(mount + "/" + folder);
        u32 seed = 101;
        for (const PlannedFile& f : kFiles) {
            std::vector<u8> bytes = PatternBytes(f.size, seed++);
            WriteWholeFile(mount + "/" + f.path, bytes);
            if (f.deleted) fixture->deleted[f.path] = std::move(bytes);
            else fixture->live.push_back(f.path);
        }
        for (const PlannedFile& f : kFiles)
            if (f.deleted && !InFolder(f.path, kDeletedFolder)) std::filesystem::remove(mount + "/" + f.path);
        std::filesystem::remove_all(mount + "/" + kDeletedFolder);
    } catch (const std::exception&) {
        ok = false;
    }
    // umount stands first in the condition so that it runs even after a failure above; a failed
    // umount also makes the result false.
    ok = RunTool({"umount", mount}) && ok;
    return ok;
}

std::map<std::string, std::vector<u8>> ReadFolderFiles(const std::string& root) {
    std::map<std::string, std::vector<u8>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Folders are skipped, so an empty one leaves no trace in the result. A missing root
        // throws from the iterator.
        if (!entry.is_regular_file()) continue;
        files[std::filesystem::relative(entry.path(), root).string()] = ReadWholeFile(entry.path().string());
    }
    return files;
}
