// The destination folder's checks on real folders: the write test leaves what it did not make
// alone, free space comes from the nearest existing folder, and a folder is traced through the
// mount table and sysfs to the stretches of disk it is stored on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/DestinationFolder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StorageFakeSystem.h"
#include "tests/support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no set order and the caller compares the
// whole list.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const std::string& path) {
    const std::vector<u8> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What the user had under the test file's name stays as it was, and the test still passes.
TEST(DestinationWriteTest, LeavesAUsersFileAndAPlantedLinkAlone) {
    ScratchFolder scratch("sv_wtest_");
    const std::string outside = scratch.File("outside.txt");
    WriteWholeFile(outside, std::vector<u8>{'k', 'e', 'e', 'p'});
    struct Case {
        const char* what;
        bool symlink;
    };
    for (const Case& c : {Case{"a user's file of that name", false}, Case{"a link of that name to an outside file", true}}) {
        SCOPED_TRACE(c.what);
        const std::string folder = scratch.File(c.symlink ? "linked" : "plain");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string name = folder + "/" + kWriteTestFileName;
        // In the link round the name leads to outside.txt, so a write that followed the link would
        // change "keep" there. The plain round puts a regular file with other content under the
        // same name.
        if (c.symlink)
            ASSERT_EQ(::symlink(outside.c_str(), name.c_str()), 0);
        else
            WriteWholeFile(name, std::vector<u8>{'m', 'i', 'n', 'e'});
        struct stat before;
        // lstat looks at the link itself. With stat the link round would compare the inode of
        // outside.txt and miss a replaced link.
        ASSERT_EQ(::lstat(name.c_str(), &before), 0);

        EXPECT_EQ(RunDestinationWriteTest(folder), DESTINATION_OK);
        EXPECT_EQ(CheckDestinationFolder(folder), DESTINATION_OK);

        struct stat after;
        ASSERT_EQ(::lstat(name.c_str(), &after), 0) << "the name must still be there";
        // Type and content would also match after a delete and rewrite; the inode number ties the
        // name to the entry that was there before.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(S_ISLNK(after.st_mode), c.symlink);
        EXPECT_EQ(ReadText(c.symlink ? outside : name), c.symlink ? "keep" : "mine");
        EXPECT_EQ(Entries(folder), std::vector<std::string>{kWriteTestFileName}) << "no test file is left behind";
    }
    EXPECT_EQ(ReadText(outside), "keep");
}

TEST(DestinationWriteTest, FailsInAFolderThatTakesNoFile) {
    ScratchFolder scratch("sv_wtest_");
    EXPECT_EQ(RunDestinationWriteTest(scratch.File("missing")), DESTINATION_NOT_WRITABLE);
    const std::string file = scratch.File("file");
    WriteWholeFile(file, std::vector<u8>{1});
    EXPECT_EQ(RunDestinationWriteTest(file), DESTINATION_NOT_WRITABLE);
    TmpfsMount readOnly(scratch.File("ro"), "1m", "folder");
    // Mounting can fail for lack of rights. The two checks above still count then, so this part is
    // left out without marking the test skipped.
    if (readOnly.Mounted()) {
        EXPECT_EQ(RunDestinationWriteTest(readOnly.Path() + "/folder"), DESTINATION_NOT_WRITABLE);
    }
}

TEST(DestinationFolder, NearestExistingAncestorAndFreeSpace) {
    ScratchFolder scratch("sv_free_");
    int error = -1;
    EXPECT_EQ(NearestExistingAncestor(scratch.Path(), &error), scratch.Path());
    EXPECT_EQ(error, 0);
    // From a/b/c the search climbs three levels to the scratch folder, and the error keeps the
    // reason the full path could not be used.
    EXPECT_EQ(NearestExistingAncestor(scratch.File("a/b/c"), &error), scratch.Path());
    EXPECT_EQ(error, ENOENT);
    WriteWholeFile(scratch.File("file"), std::vector<u8>{1});
    // The nearest existing ancestor may be a plain file: "file" itself is returned for file/x, and
    // ENOTDIR in place of ENOENT tells the two situations apart.
    EXPECT_EQ(NearestExistingAncestor(scratch.File("file/x"), &error), scratch.File("file"));
    EXPECT_EQ(error, ENOTDIR);

    // A missing folder counts the room of the folder above it; nothing asked about is made.
    EXPECT_GT(DestinationFreeBytes(scratch.File("not/yet")), 0u);
    EXPECT_FALSE(fs::exists(scratch.File("not")));
    EXPECT_EQ(DestinationFreeBytes(""), 0u);
    EXPECT_TRUE(DestinationHasRoomFor("", 0)) << "nothing selected always fits";
    EXPECT_FALSE(DestinationHasRoomFor("", 1));

    TmpfsMount small(scratch.File("small"), "1m");
    if (!small.Mounted()) GTEST_SKIP() << "a tmpfs can be mounted only as root";
    // 1u << 20 is 1048576 bytes, the whole size of the mount. The missing /new must be measured on
    // the tmpfs and not on the file system that holds the scratch folder.
    EXPECT_LE(DestinationFreeBytes(small.Path() + "/new"), 1u << 20);
    EXPECT_TRUE(DestinationHasRoomFor(small.Path(), 512 * 1024));
    EXPECT_FALSE(DestinationHasRoomFor(small.Path() + "/new", 2u << 20));
}

TEST(DestinationFolder, ExtentsOverlapOnlyOnOneDisk) {
    struct Case {
        DiskExtent a, b;
        bool overlap;
    };
    // An extent covers firstSector up to firstSector + sectorCount - 1. {0, 100} ends at sector
    // 99, so a start of 99 overlaps while a start of 100 merely touches. A count of 0 covers
    // nothing, and an empty disk name does not match even another empty one.
    const Case cases[] = {
        {{"sda", 0, 100}, {"sda", 99, 1}, true},
        {{"sda", 0, 100}, {"sda", 100, 5}, false},
        {{"sda", 50, 10}, {"sda", 0, 1000}, true},
        {{"sda", 0, 100}, {"sdb", 0, 100}, false},
        {{"", 0, 100}, {"", 0, 100}, false},
        {{"sda", 0, 0}, {"sda", 0, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiskExtentsOverlap(c.a, c.b), c.overlap) << c.a.disk << c.a.firstSector << " " << c.b.disk << c.b.firstSector;
        EXPECT_EQ(DiskExtentsOverlap(c.b, c.a), c.overlap);
    }
}

// The mount table and sysfs of a fake system, with real folders as the mount points.
TEST(DestinationFolder, FolderIsTracedToItsDiskStretches) {
    FakeSystemTree tree;
    ScratchFolder scratch("sv_mounts_");
    tree.AddDisk("sda", 200000);
    tree.AddPartition("sda", "sda1", 1, 2048, 100000, "8:1");
    tree.AddPartition("sda", "sda2", 2, 102048, 90000, "8:2");
    tree.AddDisk("sdb", 50000);
    tree.WriteFile("sys/block/sdb/dev", "8:16\n");
    tree.AddPartition("sdb", "sdb1", 1, 63, 40000, "8:17");
    // A device-mapper volume over the second partition of sda and the first of sdb.
    tree.AddDisk("dm-0", 130000);
    tree.WriteFile("sys/block/dm-0/dev", "254:0\n");
    // The mount table can refer to this volume in two ways: by its number 254:0, or as
    // /dev/mapper/vg-data, which dm/name ties to dm-0.
    tree.WriteFile("sys/block/dm-0/dm/name", "vg-data\n");
    // The folder names under slaves give the devices beneath the volume; the .keep files are there
    // to make those folders exist.
    tree.WriteFile("sys/block/dm-0/slaves/sda2/.keep", "");
    tree.WriteFile("sys/block/dm-0/slaves/sdb1/.keep", "");

    struct Case {
        const char* folder;
        const char* mountLine;  // after the mount point; empty: no mount of its own
        std::vector<DiskExtent> expected;
    };
    // Results are stretches of the underlying disks: both cases on dm-0 expect sda2 and sdb1, not
    // the 130000 sectors of dm-0 itself. A partition's start is counted from the start of its
    // disk, and a whole disk starts at 0.
    const std::vector<Case> cases = {
        {"part", "8:1 / MOUNT rw - ext4 /dev/sda1 rw", {{"sda", 2048, 100000}}},
        {"whole", "8:16 / MOUNT rw - ext4 /dev/sdb rw", {{"sdb", 0, 50000}}},
        // btrfs reports an anonymous device: its source names the partition.
        {"btrfs", "0:77 / MOUNT rw - btrfs /dev/sdb1 rw", {{"sdb", 63, 40000}}},
        {"mapper", "0:78 / MOUNT rw - xfs /dev/mapper/vg-data rw", {{"sda", 102048, 90000}, {"sdb", 63, 40000}}},
        {"dm", "254:0 / MOUNT rw - ext4 /dev/dm-0 rw", {{"sda", 102048, 90000}, {"sdb", 63, 40000}}},
    };
    std::string mountinfo;
    int id = 30;
    for (const Case& c : cases) {
        const std::string mountPoint = scratch.File(c.folder);
        fs::create_directories(mountPoint + "/deeper");
        std::string line = c.mountLine;
        line.replace(line.find("MOUNT"), 5, mountPoint);
        // The real mount point is known only at run time and takes the place of MOUNT. With the
        // scratch folder written as SCRATCH, the first line reads "30 1 8:1 / SCRATCH/part rw -
        // ext4 /dev/sda1 rw".
        mountinfo += std::to_string(id++) + " 1 " + line.substr(0, line.find(' ')) + line.substr(line.find(' ')) + "\n";
    }
    // An overlay writes into its upper folder, which lies on sda1's mount.
    fs::create_directories(scratch.File("part/upper"));
    fs::create_directories(scratch.File("merged"));
    // IDs 40 and 41 stay clear of the 30 to 34 given to the cases. The number 0:90 belongs to no
    // disk in the tree, so the way to one leads through upperdir.
    mountinfo += "40 1 0:90 / " + scratch.File("merged") + " rw - overlay overlay rw,lowerdir=/x,upperdir=" +
                 scratch.File("part/upper") + ",workdir=/w\n";
    // A tmpfs has no disk at all.
    fs::create_directories(scratch.File("tmp"));
    mountinfo += "41 1 0:91 / " + scratch.File("tmp") + " rw - tmpfs tmpfs rw\n";
    tree.WriteFile("mountinfo", mountinfo);

    for (const Case& c : cases) {
        // The mount point, a real folder below it and a path whose last two parts are missing must
        // give the same stretches, since a destination may be chosen before it is made.
        for (const std::string& below : {std::string(), std::string("/deeper"), std::string("/deeper/not/made")}) {
            SCOPED_TRACE(std::string(c.folder) + below);
            std::vector<DiskExtent> got;
            ASSERT_TRUE(ResolveFolderDiskExtents(scratch.File(c.folder) + below, tree.Roots(), &got));
            ASSERT_EQ(got.size(), c.expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].disk, c.expected[i].disk);
                EXPECT_EQ(got[i].firstSector, c.expected[i].firstSector);
                EXPECT_EQ(got[i].sectorCount, c.expected[i].sectorCount);
            }
        }
    }
    std::vector<DiskExtent> overlay;
    ASSERT_TRUE(ResolveFolderDiskExtents(scratch.File("merged/x"), tree.Roots(), &overlay));
    // One stretch, starting at 2048: merged/x leads to the overlay, its upper folder to the mount
    // of 8:1, and that to sda1.
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_EQ(overlay[0].disk, "sda");
    EXPECT_EQ(overlay[0].firstSector, 2048u);
    std::vector<DiskExtent> none;
    EXPECT_FALSE(ResolveFolderDiskExtents(scratch.File("tmp"), tree.Roots(), &none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
