/*
 * Tests the listing of block devices and their partitions against a fake sysfs and dev tree, so
 * the expected names don't depend on the host's disks. A test fills the tree, passes its Roots()
 * to ListDisks and compares names, order and paths; the partition test hands one resulting
 * DiskEntry on to ListPartitions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DiskTable.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

TEST(DiskTable, NaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Runs of digits compare by value: loop2 precedes loop10 because 2 < 10, where plain text
    // order would put '1' before '2'. A name compared with itself must give false, since a sort
    // needs a strict ordering.
    const Case cases[] = {
        {"loop2", "loop10", true}, {"loop10", "loop2", false}, {"sda", "sdb", true},  {"nvme0n1", "nvme0n2", true},
        {"nvme1n1", "nvme10n1", true}, {"sda", "sda", false},  {"sd", "sda", true},   {"loop01", "loop2", true},
        {"hda", "loop0", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(DiskTable, ListsWholeDisksOfTheKnownKindsInOrder) {
    FakeSystemTree tree;
    // Names that must be dropped sit beside those that must stay, such as the partition nvme0n1p1
    // next to its disk, and sdA, which differs from sda in case alone.
    for (const char* name : {"sdb", "sda", "vda", "xvda", "hda", "nvme0n1", "nvme0c0n1", "nvme0n1p1", "mmcblk0",
                             "mmcblk0boot0", "mmcblk0rpmb", "loop0", "loop1", "loop10", "ram0", "zram0", "dm-0",
                             "md0", "sr0", "fd0", "sdA"}) {
        tree.AddDisk(name, 8);
    }
    tree.WriteFile("sys/block/loop0/loop/backing_file", "/images/a.img\n");
    tree.WriteFile("sys/block/loop10/loop/backing_file", "/images/b.img\n");
    // loop1 is attached to nothing: its backing file is absent.

    std::vector<std::string> names;
    for (const DiskEntry& d : ListDisks(tree.Roots())) {
        names.push_back(d.name);
        EXPECT_EQ(d.node, tree.Roots().dev + "/" + d.name);
        EXPECT_EQ(d.sysDir, tree.Roots().sysfs + "/block/" + d.name);
    }
    const std::vector<std::string> expected = {"hda", "loop0", "loop10", "mmcblk0", "nvme0n1",
                                               "sda", "sdb",   "vda",    "xvda"};
    EXPECT_EQ(names, expected);
}

TEST(DiskTable, NumbersOnlyTwentyDisks) {
    FakeSystemTree tree;
    // Adds 26 disks, vda to vdz. The cap of 20 keeps the first in name order, so the last one left
    // is 'a' + 19 = 't'.
    for (int i = 0; i < 26; ++i) tree.AddDisk(std::string("vd") + static_cast<char>('a' + i), 1);
    std::vector<DiskEntry> disks = ListDisks(tree.Roots());
    ASSERT_EQ(disks.size(), 20u);
    EXPECT_EQ(disks.front().name, "vda");
    EXPECT_EQ(disks.back().name, "vdt");
}

TEST(DiskTable, PartitionsByNumber) {
    FakeSystemTree tree;
    tree.AddDisk("sda", 100000);
    // Added from the highest number down, so creation order fails the test, and so does text
    // order, which puts sda10 before sda2.
    tree.AddPartition("sda", "sda10", 10, 60000, 100, "8:10");
    tree.AddPartition("sda", "sda2", 2, 4096, 2048, "8:2");
    tree.AddPartition("sda", "sda1", 1, 2048, 2048, "8:1");
    tree.WriteFile("sys/block/sda/queue/rotational", "1\n");  // a folder that is no partition
    std::vector<PartitionNode> parts = ListPartitions(tree.Roots(), ListDisks(tree.Roots()).at(0));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "sda1");
    EXPECT_EQ(parts[0].startSector, 2048u);
    EXPECT_EQ(parts[1].number, 2u);
    EXPECT_EQ(parts[1].devNumbers, "8:2");
    EXPECT_EQ(parts[2].sectorCount, 100u);
    EXPECT_EQ(parts[2].node, tree.Roots().dev + "/sda10");
}

}  // namespace
