// The driver's "volumes" road over the member disks of a disk group: the dynamic volumes follow
// the basic ones, and the count covers both kinds.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/DriverRun.h"
#include "tests/support/LdmDiskBuilder.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(DynamicVolumesRoad, ListsTheDynamicVolumesOfSeveralImagesOnce) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    ScratchFolder dir("sv_ldm_road_");
    LdmDiskGroupBuilder b("RoadDg0");
    for (int i = 0; i < 3; ++i) {
        LdmTestDisk disk;
        disk.guid = "00000000-1111-2222-3333-44444444444" + std::to_string(i);
        disk.sectors = 8192;
        b.AddDisk(disk);
    }
    const u64 spanned = b.AddVolume("Spanned", 3, 150, 0x07);
    const u64 sc = b.AddComponent("Spanned-01", spanned, 2, 2);
    b.AddPartition("p1", sc, 0, 0, 0, 100);
    b.AddPartition("p2", sc, 1, 0, 100, 50);
    const u64 raid = b.AddVolume("Raid", 4, 2000, 0x07);
    const u64 rc = b.AddComponent("Raid-01", raid, 3, 3, 3);
    for (u32 i = 0; i < 3; ++i) b.AddPartition("r" + std::to_string(i), rc, i, 200, 0, 1000, i);
    const std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img"), d2 = dir.File("d2.img");
    ASSERT_TRUE(b.WriteAll({d0, d1, d2}));

    int code = -1;
    EXPECT_EQ(RunDriver("'" + driver + "' volumes '" + d0 + "' '" + d1 + "' '" + d2 + "'", &code),
              "dynamic SPANNED 150 7 \n"
              "dynamic RAID5 2000 7 \n"
              "volumes 2\n");
    EXPECT_EQ(code, 0);
    // Without its third member the RAID-5 volume is still rebuilt; the spanned one needs neither.
    EXPECT_EQ(RunDriver("'" + driver + "' volumes '" + d0 + "' '" + d1 + "'", &code),
              "dynamic SPANNED 150 7 \n"
              "dynamic RAID5 2000 7 \n"
              "volumes 2\n");
    // One image alone: the spanned volume without its second member, the RAID-5 one refused.
    EXPECT_EQ(RunDriver("'" + driver + "' volumes '" + d0 + "'", &code),
              "dynamic SPANNED 150 7 \n"
              "volumes 1\n");
    EXPECT_EQ(RunDriver("'" + driver + "' volumes '" + d0 + "' '" + dir.File("none.img") + "'", &code), "");  // a missing image: nothing listed
    EXPECT_EQ(code, 1);
}

}  // namespace
