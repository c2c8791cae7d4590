// The linking of EXT2 directories on volumes generated sector by sector: a chain of 100,000
// nested directories, and directories whose ".." entries form a loop.
#include <gtest/gtest.h>

#include <cstring>

#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2TreeBuilder.h"
#include "tests/ext2/Ext2TestSupport.h"

namespace {

// A volume of 1 KiB blocks in 14 groups of 8192 blocks and 7168 inodes, made up as it is read.
// Inodes 11 onwards are a chain of directories, each the parent of the next and naming it "d";
// the root names the first. With loop set, the first one's ".." names the last one instead and
// the root names none.
class ChainVolume : public IStorageDevice {
public:
    static constexpr u32 kGroups = 14, kBlocksPerGroup = 8192, kInodesPerGroup = 7168;
    static constexpr u32 kTableBlocks = kInodesPerGroup * 128 / 1024;
    static constexpr u32 kBlocks = kGroups * kBlocksPerGroup;
    static constexpr u32 kFirst = 11;

    ChainVolume(u32 length, bool loop) : m_length(length), m_loop(loop) {}

    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        u8* out = static_cast<u8*>(buffer);
        for (u64 s = first; s < first + count; ++s, out += 512) {
            if (s >= GetSectorCount()) return FALSE;
            u8 block[1024] = {};
            MakeBlock(static_cast<u32>(s / 2), block);
            std::memcpy(out, block + (s % 2) * 512, 512);
        }
        return TRUE;
    }
    u64 GetSectorCount() override { return static_cast<u64>(kBlocks) * 2; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

private:
    static u32 GroupBase(u32 g) { return 1 + g * kBlocksPerGroup; }
    static u32 DirectoryBlock(u32 n) {
        return GroupBase((n - 1) / kInodesPerGroup) + 4 + kTableBlocks + 8 + (n - 1) % kInodesPerGroup;
    }
    bool IsDirectory(u32 n) const { return n == 2 || (n >= kFirst && n < kFirst + m_length); }
    u32 Parent(u32 n) const {
        if (n == kFirst) return m_loop ? kFirst + m_length - 1 : 2;
        return n - 1;
    }
    u32 NamedChild(u32 n) const {
        if (n == 2) return m_loop ? 0 : kFirst;
        return IsDirectory(n + 1) ? n + 1 : 0;
    }

    void MakeBlock(u32 b, u8* block) const {
        if (b == 1) {
            SuperFields f;
            f.blocks = kBlocks;
            f.blocksPerGroup = kBlocksPerGroup;
            f.inodesPerGroup = kInodesPerGroup;
            f.inodes = kGroups * kInodesPerGroup;
            WriteSuperBlock(block, f);
            return;
        }
        if (b == 2) {
            for (u32 g = 0; g < kGroups; ++g) {
                StoreLE32(block + g * 32 + 0, GroupBase(g) + 2);
                StoreLE32(block + g * 32 + 4, GroupBase(g) + 3);
                StoreLE32(block + g * 32 + 8, GroupBase(g) + 4);
            }
            return;
        }
        if (b == 0) return;
        const u32 g = (b - 1) / kBlocksPerGroup, rel = (b - 1) % kBlocksPerGroup;
        if (rel >= 4 && rel < 4 + kTableBlocks) {
            for (u32 k = 0; k < 8; ++k) {
                const u32 n = g * kInodesPerGroup + (rel - 4) * 8 + k + 1;
                if (!IsDirectory(n)) continue;
                u8* inode = block + k * 128;
                StoreLE16(inode + 0, 0x41ED);
                StoreLE32(inode + 4, 1024);
                StoreLE32(inode + 28, 2);
                StoreLE32(inode + 40, DirectoryBlock(n));
            }
            return;
        }
        const u32 first = 4 + kTableBlocks + 8;
        if (rel < first || rel >= first + kInodesPerGroup) return;
        const u32 n = g * kInodesPerGroup + (rel - first) + 1;
        if (!IsDirectory(n)) return;
        const u32 child = NamedChild(n);
        auto put = [&](u32 at, u32 inode, const char* name, u32 length) {
            StoreLE32(block + at, inode);
            StoreLE16(block + at + 4, static_cast<u16>(length));
            block[at + 6] = static_cast<u8>(std::strlen(name));
            std::memcpy(block + at + 8, name, std::strlen(name));
        };
        put(0, n, ".", 12);
        put(12, n == 2 ? 2 : Parent(n), "..", child ? 12 : 1012);
        if (child) put(24, child, "d", 1000);
    }

    u32 m_length;
    bool m_loop;
};

}  // namespace

TEST(Ext2Links, AHundredThousandNestedDirectories) {
    constexpr u32 kDepth = 100000;
    ChainVolume volume(kDepth, false);
    CExt2FileSystem fs(&volume, 2);
    Ext2TreeBuilder builder;
    Ext2TreeGuard tree(builder.Run(&fs, nullptr, {}, 0));
    ASSERT_NE(tree.root, nullptr);
    size_t nodes = 0, depth = 0;
    ASSERT_TRUE(TreeIsSound(tree.root, &nodes, &depth));
    EXPECT_EQ(nodes, kDepth + 1);
    EXPECT_EQ(depth, kDepth);
    CFileNode* n = tree.root->m_pFirstChild;
    for (int i = 0; i < 3 && n; ++i, n = n->m_pFirstChild) EXPECT_STREQ(n->m_pProperties->GetName(), "d");
}

TEST(Ext2Links, ParentEntriesThatFormALoopEndUnderTheRoot) {
    ChainVolume volume(3, true);
    CExt2FileSystem fs(&volume, 2);
    Ext2TreeBuilder builder;
    Ext2TreeGuard tree(builder.Run(&fs, nullptr, {}, 0));
    ASSERT_NE(tree.root, nullptr);
    size_t nodes = 0;
    ASSERT_TRUE(TreeIsSound(tree.root, &nodes, nullptr));
    EXPECT_EQ(nodes, 4u);
    // 12 takes 13 (named "d"), 13 takes 11 (which 13 names not), and 11 would take 12, its own
    // ancestor by then: 12 is left for the root.
    auto all = NodesOf(tree.root);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(all.count("Inode_c"));
    EXPECT_TRUE(all.count("Inode_c/d"));
    EXPECT_TRUE(all.count("Inode_c/d/Inode_b"));
    EXPECT_EQ(tree.root->m_pFirstChild->m_pNextSibling, nullptr);
}
