// The EXT2/EXT3 reader on volumes laid out by hand: block reads and their errors, inode
// locations, the block walk through the indirect pointers, the directory window, names and the
// error log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "filesystems/ext2/Ext2DirEntry.h"
#include "filesystems/ext2/Ext2ErrorLog.h"
#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2Inode.h"
#include "filesystems/ext2/Ext2Utf8.h"
#include "platform/StateFolder.h"
#include "tests/ext2/Ext2TestSupport.h"

namespace {

std::vector<std::string> EntryNames(const Ext2Inode& directory) {
    std::vector<std::string> names;
    for (CExt2DirEntry e(&directory); !e.AtEnd(); e.Next()) {
        Ext2Inode named;
        e.GetEntryName(&named);
        names.push_back(named.m_szName);
    }
    return names;
}

}  // namespace

TEST(Ext2Reader, ReadBlocksChecksTheDeviceAndZeroesWhatFails) {
    HandVolume v;
    MemoryDevice device(v.bytes);
    CExt2FileSystem fs(&device, 2);
    std::vector<u8> buffer(2048, 0xAA);
    fs.ReadBlocks(buffer.data(), 2, 1);
    EXPECT_EQ(LoadLE32(buffer.data() + 8), 5u);  // the inode table of group 0

    // Past the end of the device, and running over it.
    for (auto [first, count] : {std::pair<u32, u32>{1024, 1}, {1023, 2}, {0xFFFFFFFF, 1}}) {
        try {
            fs.ReadBlocks(buffer.data(), first, count);
            ADD_FAILURE() << "no range error for block " << first;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "CExt2FileSystem::ReadBlocks");
        }
    }
    device.SetFailingSector(20);  // block 10
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    EXPECT_THROW(fs.ReadBlocks(buffer.data(), 9, 2), CExt2ReadSectorError);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 2048);
}

TEST(Ext2Reader, InodeLocations) {
    // Two groups of 8 inodes: inode 12 is the fourth of group 1.
    std::vector<u8> bytes(static_cast<size_t>(16384) * 1024, 0);
    SuperFields f;
    f.blocks = 16384;
    f.inodes = 16;
    f.inodesPerGroup = 8;
    WriteSuperBlock(&bytes[1024], f);
    const u32 tables[2] = {5, 8193 + 5};
    for (u32 g = 0; g < 2; ++g) {
        u8* d = &bytes[2 * 1024 + g * 32];
        StoreLE32(d + 0, tables[g] - 2);
        StoreLE32(d + 4, tables[g] - 1);
        StoreLE32(d + 8, tables[g]);
    }
    MemoryDevice device(bytes);
    CExt2FileSystem fs(&device, 2);
    u32 block = 0, offset = 0;
    ASSERT_TRUE(fs.GetInodeLocation(12, &block, &offset));
    EXPECT_EQ(block, tables[1]);
    EXPECT_EQ(offset, 3u * 128);
    ASSERT_TRUE(fs.GetInodeLocation(16, &block, &offset));
    EXPECT_EQ(block, tables[1] + 0);
    EXPECT_EQ(offset, 7u * 128);
    EXPECT_FALSE(fs.GetInodeLocation(0, &block, &offset));   // inode numbers start at 1
    EXPECT_FALSE(fs.GetInodeLocation(17, &block, &offset));  // a third group the volume lacks
}

TEST(Ext2Reader, InodeCountsThatCannotFitTheirGroupAreRefused) {
    struct Case {
        const char* name;
        u32 inodesPerGroup, blocksPerGroup, blocks;
        bool valid;
    };
    const Case cases[] = {
        {"8 x block size inodes, the most a bitmap maps", 8192, 8192, 8192, true},
        {"one inode more than the inode bitmap maps", 8193, 8192, 8192, false},
        {"a count that would ask for a 512 GiB table", 0xFFFFFFFF, 8192, 8192, false},
        // 64 inodes of 128 bytes need 8 blocks; a group of 7 blocks cannot hold the table.
        {"an inode table longer than its group", 64, 7, 7, false},
        {"an inode table that just fits", 64, 8, 8, true},
    };
    for (const Case& c : cases) {
        SuperFields f;
        f.inodesPerGroup = c.inodesPerGroup;
        f.blocksPerGroup = c.blocksPerGroup;
        f.blocks = c.blocks;
        f.inodes = c.inodesPerGroup;
        u8 bytes[kExt2SuperBlockSize];
        WriteSuperBlock(bytes, f);
        CExt2SuperBlock sb(bytes);
        sb.Normalize();
        EXPECT_EQ(sb.IsValid(), c.valid) << c.name;
    }
}

TEST(Ext2Reader, BlockWalkThroughTheIndirectPointers) {
    HandVolume v;
    // A 13-block file: twelve direct blocks, the thirteenth from the single indirect block.
    std::vector<u32> pointers;
    for (u32 i = 0; i < 12; ++i) pointers.push_back(100 + i);
    pointers.push_back(200);
    StoreLE32(v.Block(200), 300);
    v.SetInode(12, 0x81A4, 13 * 1024, 28, pointers);
    // Double and triple indirect pointers that name the same block over and over, and an
    // i_blocks far beyond the volume.
    StoreLE32(v.Inode(12) + 40 + 4 * 13, 201);
    StoreLE32(v.Inode(12) + 40 + 4 * 14, 202);
    for (u32 k = 0; k < 256; ++k) StoreLE32(v.Block(201) + 4 * k, 201);
    for (u32 k = 0; k < 256; ++k) StoreLE32(v.Block(202) + 4 * k, 202);
    MemoryDevice device(v.bytes);
    CExt2FileSystem fs(&device, 2);
    Ext2Inode inode(&fs);
    inode.Load(12);
    ASSERT_TRUE(inode.IsValid());
    EXPECT_FALSE(inode.IsSparse());
    EXPECT_EQ(inode.GetBlockCount(), 14u);

    Ext2BlockIterator it(&inode);
    std::vector<u32> seen;
    for (; it.Index() < 13; it.Next()) seen.push_back(it.GetBlockNumber());
    EXPECT_EQ(seen.back(), 300u);
    EXPECT_EQ(seen[11], 111u);

    // A hostile i_blocks: the walk ends at the volume's block count, not at 2^31 blocks.
    StoreLE32(v.Inode(12) + 28, 0xFFFFFFFE);
    MemoryDevice hostile(v.bytes);
    CExt2FileSystem fs2(&hostile, 2);
    Ext2Inode big(&fs2);
    big.Load(12);
    EXPECT_EQ(big.GetBlockCount(), HandVolume::kBlocks);

    // Logical blocks through each level, and past what the triple-indirect block names.
    struct Case {
        u64 logical;
        u32 block;
    };
    const u64 p = 256;
    const Case cases[] = {
        {12 + p, 201},                      // first double-indirect entry
        {12 + p + p * p, 202},              // first triple-indirect entry
        {12 + p + p * p + p * p * p - 1, 202},  // the last one it can name
        {12 + p + p * p + p * p * p, 0},    // none beyond
        {0xFFFFFFFFull, 0},
    };
    for (const Case& c : cases) {
        Ext2BlockIterator walk(&big);
        walk.Seek(c.logical);
        EXPECT_EQ(walk.GetBlockNumber(), c.block) << c.logical;
    }
}

TEST(Ext2Reader, SizesAndSparseness) {
    // 4 KiB blocks: i_size 40,960 with 16 units allocated is not sparse (16 is not below 10);
    // with 8 it is.
    std::vector<u8> bytes(static_cast<size_t>(64) * 4096, 0);
    SuperFields f;
    f.logBlock = 2;
    f.firstData = 0;
    f.blocks = 64;
    f.blocksPerGroup = 32768;
    WriteSuperBlock(&bytes[1024], f);
    StoreLE32(&bytes[4096 + 0], 2);
    StoreLE32(&bytes[4096 + 4], 3);
    StoreLE32(&bytes[4096 + 8], 4);
    MemoryDevice device(bytes);
    CExt2FileSystem fs(&device, 2);
    Ext2Inode inode(&fs);
    StoreLE16(inode.m_raw + 0, 0x81A4);
    StoreLE32(inode.m_raw + 4, 40960);
    StoreLE32(inode.m_raw + 28, 16);
    EXPECT_FALSE(inode.IsSparse());
    EXPECT_EQ(inode.GetBlockCount(), 2u);
    StoreLE32(inode.m_raw + 28, 8);
    EXPECT_TRUE(inode.IsSparse());
    EXPECT_EQ(inode.GetBlockCount(), 10u);
    StoreLE32(inode.m_raw + 4, 0);
    EXPECT_EQ(inode.GetSize(), 8u * 512);  // no size: the allocation counts
}

TEST(Ext2Reader, DirectoryEntries) {
    struct Case {
        const char* name;
        std::function<void(HandVolume&)> layout;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two blocks, the last entry 100 bytes before the end of the second",
         [](HandVolume& v) {
             v.SetInode(2, 0x41ED, 2048, 4, {7, 8});
             v.SetDirectory(7, {{2, "."}, {2, ".."}, {11, "a"}});
             // The second block: one entry whose record runs to 100 bytes before the end,
             // then a last one.
             u8* b = v.Block(8);
             StoreLE32(b, 11), StoreLE16(b + 4, 924), b[6] = 1, b[8] = 'b';
             StoreLE32(b + 924, 11), StoreLE16(b + 928, 100), b[930] = 1, b[932] = 'c';
         },
         {".", "..", "a", "b", "c"}},
        {"a record length of 10 ends the listing",
         [](HandVolume& v) {
             v.SetDirectory(7, {{2, "."}, {2, ".."}, {11, "a"}});
             StoreLE16(v.Block(7) + 16, 10);  // the record length of ".."
         },
         {"."}},
        {"a record longer than the block ends the listing",
         [](HandVolume& v) {
             v.SetDirectory(7, {{2, "."}, {2, ".."}});
             StoreLE16(v.Block(7) + 16, 2048);
         },
         {"."}},
        // i_size says many blocks but only one is allocated: the entries are read from the
        // window that was loaded and never past it.
        {"a size far beyond the blocks",
         [](HandVolume& v) {
             v.SetInode(2, 0x41ED, 64 * 1024, 2, {7});
             v.SetDirectory(7, {{2, "."}, {2, ".."}, {11, "x"}});
         },
         {".", "..", "x"}},
        {"an entry whose name would run past the window is not read",
         [](HandVolume& v) {
             v.SetDirectory(7, {{2, "."}, {2, ".."}});
             u8* b = v.Block(7);
             StoreLE16(b + 16, 1004);  // ".." ends 8 bytes before the end of the block
             // A last entry whose 200-byte name and record would reach past the block.
             StoreLE32(b + 1016, 11);
             StoreLE16(b + 1020, 208);
             b[1022] = 200;
         },
         {".", ".."}},
    };
    for (const Case& c : cases) {
        HandVolume v;
        c.layout(v);
        MemoryDevice device(v.bytes);
        CExt2FileSystem fs(&device, 2);
        Ext2Inode root(&fs);
        root.Load(2);
        EXPECT_EQ(EntryNames(root), c.expected) << c.name;
    }
}

TEST(Ext2Reader, EntryNamesStayUtf8OrKeepTheirBytes) {
    const u8 cafe[] = {'c', 'a', 'f', 0xC3, 0xA9};
    char16_t wide[8];
    EXPECT_EQ(Utf8ToUtf16(cafe, 5, wide, 8), 4u);
    EXPECT_EQ(wide[3], u'\u00E9');
    char out[16];
    ASSERT_EQ(Utf8ToAnsi(cafe, 5, out, sizeof out), 5u);
    EXPECT_EQ(std::memcmp(out, cafe, 5), 0);
    const u8 emoji[] = {0xF0, 0x9F, 0x93, 0xB7};
    EXPECT_EQ(Utf8ToUtf16(emoji, 4, wide, 8), 2u);  // a surrogate pair
    for (const std::vector<u8>& bad : {std::vector<u8>{'a', 0x80, 'b'}, {0xC0, 0x80}, {0xED, 0xA0, 0x80},
                                       {0xF4, 0x90, 0x80, 0x80}, {0xFF}})
        EXPECT_EQ(Utf8ToAnsi(bad.data(), bad.size(), out, sizeof out), 0u);
    const u8 cut[] = {'a', 0xC3};
    EXPECT_EQ(Utf8ToUtf16(cut, 2, wide, 8), 1u);

    HandVolume v;
    v.SetDirectory(7, {{2, "."}, {2, ".."}, {11, "caf\xC3\xA9"}, {12, "stray\x80"}});
    MemoryDevice device(v.bytes);
    CExt2FileSystem fs(&device, 2);
    Ext2Inode root(&fs);
    root.Load(2);
    EXPECT_EQ(EntryNames(root), (std::vector<std::string>{".", "..", "caf\xC3\xA9", "stray\x80"}));
}

TEST(Ext2Reader, ErrorLogIsAppendedInThePrivateStateFolder) {
    ClearErrorLog();
    AppendExt2ExceptionLog(CExt2BadSuperBlock());
    AppendExt2ExceptionLog(std::out_of_range("CExt2FileSystem::ReadBlocks"));
    AppendExt2ErrorLog(nullptr);
    EXPECT_EQ(ReadErrorLog(),
              "CExt2BadSuperBlock\nstd::exception\nstd::out_of_range\nCExt2FileSystem::ReadBlocks\n");
    const std::string path = StateFilePath(kExt2ErrorLogName);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted in the log's place is not followed.
    ClearErrorLog();
    ScratchFolder dir("sv_ext2_");
    const std::string target = dir.File("target");
    WriteWholeFile(target, {});
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    AppendExt2ErrorLog("text");
    EXPECT_TRUE(ReadWholeFile(target).empty());
    ClearErrorLog();
}
