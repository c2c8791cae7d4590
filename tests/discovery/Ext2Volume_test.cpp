// The EXT2/EXT3 superblock checks and the volume probe: hand-made superblocks for the limits,
// and volumes made by mke2fs for the probe, including damaged descriptor tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2Volume.h"
#include "storage/ImageFileDevice.h"
#include "storage/MemoryDevice.h"
#include "tests/support/DiscoveryImages.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

// Builds superblocks field by field in a byte buffer for CExt2SuperBlock, then runs
// CExt2FileSystem and CExt2Volume over a device in memory and over image files made by mke2fs. The
// default field values describe a volume that passes the checks, so a test changes just the fields
// it is about. The image tests share one file path: Make creates the image, ZeroBlock damages it
// in place, and a CImageFileDevice opened afterwards shows the result. They are skipped when
// mke2fs is not installed.
struct SuperFields {
    u32 inodes = 2048, blocks = 8192, firstData = 1, logBlock = 0, blocksPerGroup = 8192, inodesPerGroup = 2048;
    u16 magic = 0xEF53;
    u32 firstIno = 11;
    u16 inodeSize = 128, groupNr = 0;
};

// Offsets are bytes from the start of the superblock. The vector starts zeroed, so a field that is
// not stored here reads as 0.
std::vector<u8> MakeSuperBlock(const SuperFields& f) {
    std::vector<u8> b(kExt2SuperBlockSize);
    StoreLE32(&b[0], f.inodes);
    StoreLE32(&b[4], f.blocks);
    StoreLE32(&b[20], f.firstData);
    StoreLE32(&b[24], f.logBlock);
    StoreLE32(&b[32], f.blocksPerGroup);
    StoreLE32(&b[40], f.inodesPerGroup);
    StoreLE16(&b[56], f.magic);
    StoreLE32(&b[84], f.firstIno);
    StoreLE16(&b[88], f.inodeSize);
    StoreLE16(&b[90], f.groupNr);
    return b;
}

TEST(Ext2SuperBlock, Validity) {
    struct Case {
        const char* name;
        SuperFields f;
        bool valid;
    };
    // Starts from fresh defaults on each call, so a case differs from the valid volume only in the
    // fields its lambda sets.
    auto with = [](auto change) {
        SuperFields f;
        change(f);
        return f;
    };
    // The default has 8192 blocks of 1024 bytes and the first data block is 1, which leaves 8191
    // blocks, or one group. That is why group number 2 is refused. The block size is 1024 <<
    // logBlock: 2 gives 4096 bytes, and 2048 such blocks are again 8 MiB. A firstIno equal to the
    // inode count is already out of range.
    const std::vector<Case> cases = {
        {"a plain 8 MiB volume", SuperFields{}, true},
        {"bad magic", with([](SuperFields& f) { f.magic = 0xEF54; }), false},
        {"no blocks", with([](SuperFields& f) { f.blocks = 0; }), false},
        {"no blocks per group", with([](SuperFields& f) { f.blocksPerGroup = 0; }), false},
        {"no inodes per group", with([](SuperFields& f) { f.inodesPerGroup = 0; }), false},
        {"8192-byte blocks", with([](SuperFields& f) { f.logBlock = 3; }), false},
        {"a shift far out of range", with([](SuperFields& f) { f.logBlock = 200; }), false},
        {"4096-byte blocks", with([](SuperFields& f) { f.logBlock = 2; f.blocksPerGroup = 32768; f.blocks = 2048; }), true},
        // 20,000 blocks in groups of 4096 make 5 groups; a block bitmap allows groups of 8192,
        // so at most 3.
        {"more groups than block bitmaps need",
         with([](SuperFields& f) { f.blocks = 20000; f.blocksPerGroup = 4096; f.inodesPerGroup = 512; f.inodes = 2560; }),
         false},
        {"a copy of a group the volume does not have", with([](SuperFields& f) { f.groupNr = 2; }), false},
        {"first inode beyond the inodes", with([](SuperFields& f) { f.firstIno = 2048; }), false},
    };
    for (const Case& c : cases) {
        CExt2SuperBlock sb(MakeSuperBlock(c.f).data());
        // The expected answers hold for the normalized fields, so Normalize has to come before
        // IsValid.
        sb.Normalize();
        EXPECT_EQ(sb.IsValid(), c.valid) << c.name;
    }
}

TEST(Ext2SuperBlock, NormalizeRecomputesTheFirstDataBlockAndTheInodeCount) {
    SuperFields f;
    f.firstData = 0;     // wrong for 1024-byte blocks
    f.inodes = 5000;     // more than one group of 2048 inodes holds
    f.inodeSize = 0;     // revision 0
    CExt2SuperBlock sb(MakeSuperBlock(f).data());
    sb.Normalize();
    // The 8191 blocks after block 1 fit in one group of 8192. One group of 2048 inodes then
    // replaces the stored 5000, and the stored inode size of 0 reads as 128.
    EXPECT_EQ(sb.FirstDataBlock(), 1u);
    EXPECT_EQ(sb.GroupCount(), 1u);
    EXPECT_EQ(sb.InodesCount(), 2048u);
    EXPECT_EQ(sb.InodeSize(), 128u);
    EXPECT_TRUE(sb.IsValid());
}

TEST(Ext2SuperBlock, ProbeRefusesInodesOtherThan128Bytes) {
    // A volume in memory with a valid superblock and descriptor table; only the inode size varies.
    for (u16 inodeSize : {u16(128), u16(0), u16(256)}) {
        // 16384 sectors of 512 bytes are exactly the 8192 blocks of 1024 bytes that the superblock
        // claims. A smaller device would be refused for its size, whatever the inode size.
        MemoryDevice dev(16384);
        SuperFields f;
        f.inodeSize = inodeSize;
        const std::vector<u8> sb = MakeSuperBlock(f);
        // The superblock lies at byte 1024, which is sector 2. With 1024-byte blocks the
        // descriptor table follows in block 2, which is sector 4.
        std::memcpy(dev.Sector(2), sb.data(), sb.size());
        // The one group's bitmaps and inode table at blocks 3, 4 and 5.
        StoreLE32(dev.Sector(4) + 0, 3);
        StoreLE32(dev.Sector(4) + 4, 4);
        StoreLE32(dev.Sector(4) + 8, 5);
        CExt2Volume probe(&dev, 0);
        EXPECT_EQ(probe.GetFileSystemKind(), inodeSize == 256 ? FS_NONE : FS_EXT2) << inodeSize;
    }
}

class Ext2Images : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("mke2fs")) GTEST_SKIP() << "mke2fs is not installed";
        m_dir = MakeTempFolder("sv_ext2_");
        m_img = m_dir + "/e.img";
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown also runs after a skip in SetUp, when no folder was made and m_dir is still
        // empty.
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    // The block count is in units of the -b size given in the options. The default -I 128 stands
    // before the options, so a case that passes -I 256 overrides it. The old image is deleted
    // first, so nothing carries over from an earlier case.
    void Make(const std::string& options, u64 blocks) {
        ASSERT_TRUE(RunQuiet("rm -f '" + m_img + "' && mke2fs -q -F -I 128 " + options + " '" + m_img + "' " +
                             std::to_string(blocks)));
    }
    void ZeroBlock(u64 block, u32 blockSize) {
        // Opening for both reading and writing keeps the rest of the image; opening for writing
        // alone would truncate it. The stream closes on return, so a device opened afterwards sees
        // the zeros.
        std::fstream f(m_img, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> zeros(blockSize);
        f.seekp(static_cast<std::streamoff>(block * blockSize));
        f.write(zeros.data(), blockSize);
    }
    std::string m_dir, m_img;
};

TEST_F(Ext2Images, KindSizeAndLabel) {
    struct Case {
        const char* options;
        u64 blocks;
        FileSystemType kind;
        u64 sectors;
        const char* label;
    };
    // Sectors are blocks times block size over 512: 4096 blocks of 4096 bytes give 32768, as do
    // 8192 blocks of 2048 bytes.
    const std::vector<Case> cases = {
        {"-t ext2 -b 1024 -L small", 8192, FS_EXT2, 16384, "small"},
        {"-t ext3 -b 4096 -L journaled", 4096, FS_EXT3, 32768, "journaled"},
        {"-t ext2 -b 2048", 8192, FS_EXT2, 32768, ""},
        {"-t ext2 -b 1024 -L ABCDEFGHIJKLMNOP", 8192, FS_EXT2, 16384, "ABCDEFGHIJKLMNOP"},  // all 16 bytes
        {"-t ext2 -b 1024 -I 256", 8192, FS_NONE, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Make(c.options, c.blocks);
        CImageFileDevice dev(m_img.c_str());
        CExt2Volume probe(&dev, 0);
        EXPECT_EQ(probe.GetFileSystemKind(), c.kind);
        EXPECT_EQ(probe.GetTotalSectors(), c.sectors);
        // The buffer is left unset, so the probe has to write a terminator even when it recognises
        // nothing.
        char label[100];
        probe.GetVolumeLabel(label, sizeof label);
        EXPECT_STREQ(label, c.label);
    }
}

TEST_F(Ext2Images, DescriptorCopiesStandInForADamagedTable) {
    // 1024-byte blocks, 4 groups of 8192: descriptor tables at blocks 2 (group 0), 8194
    // (group 1) and 24578 (group 3).
    Make("-t ext2 -b 1024 -L copies", 32768);
    // Group 1 starts at block 1 + 8192 = 8193 with a superblock copy, and its table follows in
    // 8194. One sector is enough for the four descriptors compared below.
    std::vector<u8> group1Table(kSectorSize);
    {
        CImageFileDevice dev(m_img.c_str());
        ASSERT_TRUE(dev.ReadSectors(group1Table.data(), 8194 * 2, 1));
    }
    ZeroBlock(2, 1024);
    {
        CImageFileDevice dev(m_img.c_str());
        // CExt2FileSystem takes the sector of the superblock itself, while CExt2Volume takes the
        // first sector of the volume, two sectors earlier.
        CExt2FileSystem fs(&dev, 2);
        ASSERT_GE(fs.GroupDescriptors().size(), 4 * kExt2GroupDescriptorSize);
        EXPECT_EQ(std::memcmp(fs.GroupDescriptors().data(), group1Table.data(), 4 * kExt2GroupDescriptorSize), 0);
        EXPECT_EQ(CExt2Volume(&dev, 0).GetFileSystemKind(), FS_EXT2);
    }
    // With every copy damaged there is no table to trust, and the probe sees no file system.
    ZeroBlock(8194, 1024);
    // Group 2 holds no copy, so blocks 2, 8194 and 24578 are all the tables there are.
    ZeroBlock(24578, 1024);
    CImageFileDevice dev(m_img.c_str());
    EXPECT_THROW(CExt2FileSystem(&dev, 2), CExt2BadGroupDescriptor);
    CExt2Volume probe(&dev, 0);
    EXPECT_EQ(probe.GetFileSystemKind(), FS_NONE);
    EXPECT_EQ(probe.GetTotalSectors(), 0u);
}

TEST_F(Ext2Images, AVolumeLargerThanItsDeviceIsRefused) {
    Make("-t ext2 -b 1024 -L cut", 8192);
    // The superblock and first descriptor table survive the cut. What no longer fits is the size:
    // 8192 blocks need 16384 sectors and the file has 8192. The file system class throws, and the
    // probe turns that into FS_NONE.
    ASSERT_TRUE(RunQuiet("truncate -s 4M '" + m_img + "'"));
    CImageFileDevice dev(m_img.c_str());
    EXPECT_THROW(CExt2FileSystem(&dev, 2), CExt2BadSuperBlock);
    EXPECT_EQ(CExt2Volume(&dev, 0).GetFileSystemKind(), FS_NONE);
}

}  // namespace
