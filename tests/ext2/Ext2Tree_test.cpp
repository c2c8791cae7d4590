// The EXT2/EXT3 tree of volumes made by mke2fs and changed by debugfs: live files in their
// folders, what each kind of deletion leaves, hard links, holes, a damaged descriptor table,
// cancelling, read errors and the names of the root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "filesystems/FileProperties.h"
#include "filesystems/ext2/Ext2ErrorLog.h"
#include "filesystems/ext2/Ext2FileSystem.h"
#include "filesystems/ext2/Ext2TreeBuilder.h"
#include "storage/ImageFileDevice.h"
#include "tests/ext2/Ext2TestSupport.h"

namespace {

// Cancels once the build has polled more than `after` times in the named phase.
class CancellingCallback : public IDIRBuildCallback {
public:
    CancellingCallback(std::string phase, int after) : m_cancelPhase(std::move(phase)), m_after(after) {}
    void Begin(const char* text, int) override {
        m_phase = text;
        phases.push_back(text);
    }
    int StepBy(int) override { return 0; }
    int SetPos(int) override { return 0; }
    int End() override { return 0; }
    // The counter moves only while the named phase is running, because && stops at a phase that
    // does not match. With `after` 2, the first two polls there return 0 and the third returns -1,
    // which asks the build to stop.
    int Poll() override { return m_phase == m_cancelPhase && ++m_polls > m_after ? -1 : 0; }
    // Every phase the build has begun, in order, so a test can see how far it got.
    std::vector<std::string> phases;

private:
    std::string m_cancelPhase, m_phase;
    int m_after;
    int m_polls = 0;
};

// The caller owns the returned tree and hands it to an Ext2TreeGuard. The index counts from zero
// and appears in the root's name plus one, so index 2 gives "3 Ext2(my_disk)".
CFileSystemNode* BuildImageTree(IStorageDevice* device, IDIRBuildCallback* callback = nullptr, int index = 0) {
    CExt2FileSystem fs(device, 2);
    Ext2TreeBuilder builder;
    return builder.Run(&fs, callback, {}, index);
}

// The 40,000-byte file takes 40 blocks of 1 KiB or 20 of 2 KiB, more than the 12 direct pointers
// hold, but only 10 of 4 KiB. The sample also has a name that is not ASCII and a folder without
// files.
FileSet SampleFiles() {
    return {
        {"DCIM/100CANON/IMG_0001.JPG", PatternBytes(40000, 1)},
        {"DCIM/100CANON/IMG_0002.JPG", PatternBytes(5000, 2)},
        {"Documents/notes.txt", PatternBytes(700, 3)},
        {"top.bin", PatternBytes(3000, 4)},
        {"caf\xC3\xA9.txt", PatternBytes(10, 5)},
        {"empty/", {}},
    };
}

// Lower case without leading zeros, the form used in the names of files found without an entry:
// inode 12 gives "c", as in "Inode_c".
std::string Hex(u32 n) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", n);
    return text;
}

}  // namespace

TEST(Ext2Tree, LiveFilesInTheirFoldersOnEveryBlockSize) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    const FileSet files = SampleFiles();
    for (const std::string type : {"ext2", "ext3"}) {
        for (u32 blockSize : {1024u, 2048u, 4096u}) {
            SCOPED_TRACE(type + " " + std::to_string(blockSize));
            ScratchFolder dir("sv_ext2_");
            const std::string image = dir.File("v.img");
            ASSERT_TRUE(MakeExt2Image(dir, image, type, blockSize, "my disk", files, 8192));
            CImageFileDevice device(image.c_str());
            Ext2TreeGuard tree(BuildImageTree(&device));
            ASSERT_NE(tree.root, nullptr);
            // The space of the label shows as an underscore in the root's name.
            EXPECT_STREQ(tree.root->m_pProperties->GetName(), type == "ext2" ? "1 Ext2(my_disk)" : "1 Ext3(my_disk)");
            EXPECT_EQ(tree.root->GetFileSystemType(), type == "ext2" ? FS_EXT2 : FS_EXT3);
            size_t count = 0;
            EXPECT_TRUE(TreeIsSound(tree.root, &count, nullptr));
            auto nodes = NodesOf(tree.root);
            for (const auto& [path, bytes] : files) {
                if (path.back() == '/') {
                    // NodesOf gives folders no trailing slash, so the one that marks a folder in a
                    // FileSet is cut off before the lookup.
                    ASSERT_TRUE(nodes.count(path.substr(0, path.size() - 1))) << path;
                    continue;
                }
                ASSERT_TRUE(nodes.count(path)) << path;
                CFileNode* node = nodes[path];
                EXPECT_EQ(node->m_pProperties->GetState(), 0) << path;
                EXPECT_EQ(node->m_pProperties->GetSize(), bytes.size()) << path;
                EXPECT_EQ(NodeBytes(node, &device), bytes) << path;
            }
            // mke2fs makes this folder itself, so it is in the tree without being in the file set.
            ASSERT_TRUE(nodes.count("lost+found"));
            EXPECT_TRUE(nodes["DCIM/100CANON"]->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY);
            // Everything is kept, whatever its extension, and nothing else is there.
            EXPECT_EQ(nodes.size(), files.size() + 4);  // + DCIM, DCIM/100CANON, Documents, lost+found
        }
    }
}

// 70 MiB are 71,680 blocks. Taking away the 65,804 that the direct, single and double-indirect
// pointers reach leaves 5,876 blocks that only the triple-indirect block can name. The 80 MiB
// volume leaves room for the pointer blocks too.
TEST(Ext2Tree, AFileThatReachesTheTripleIndirectBlock) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    // 12 + 256 + 65,536 blocks of 1 KiB are named without the triple-indirect block: 70 MiB
    // needs it.
    const std::vector<u8> big = PatternBytes(70u << 20, 9);
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("big.img");
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "big", {{"movie.mov", big}}, 80 * 1024));
    CImageFileDevice device(image.c_str());
    Ext2TreeGuard tree(BuildImageTree(&device));
    ASSERT_NE(tree.root, nullptr);
    CFileNode* node = ChildNamed(tree.root, "movie.mov");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(NodeBytes(node, &device) == big);
}

TEST(Ext2Tree, WhatADebugfsDeletionLeavesComesBack) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    const FileSet files = SampleFiles();
    const std::string victim = "DCIM/100CANON/IMG_0001.JPG";
    for (const std::string type : {"ext2", "ext3"}) {
        for (const std::string command : {"kill_file", "rm"}) {
            SCOPED_TRACE(type + " " + command);
            ScratchFolder dir("sv_ext2_");
            const std::string image = dir.File("v.img");
            ASSERT_TRUE(MakeExt2Image(dir, image, type, 1024, "my disk", files, 8192));
            // Asked before the deletion, because rm takes away the path by which debugfs finds the
            // inode.
            const u32 inode = InodeOf(image, "/" + victim);
            ASSERT_NE(inode, 0u);
            ASSERT_TRUE(RunDebugfs(dir, image, {command + " /" + victim}));
            // Opened after debugfs has finished, so the build reads the changed image.
            CImageFileDevice device(image.c_str());
            Ext2TreeGuard tree(BuildImageTree(&device));
            ASSERT_NE(tree.root, nullptr);
            auto nodes = NodesOf(tree.root);
            // kill_file keeps the entry; rm removes it, so the file lands under the root with its
            // inode's name.
            const std::string path = command == "kill_file" ? victim : "Inode_" + Hex(inode);
            ASSERT_TRUE(nodes.count(path)) << path;
            // Holds both ways: after rm the old path must be gone, and after kill_file it must
            // still be there.
            EXPECT_EQ(command == "rm", nodes.count(victim) == 0);
            CFileNode* node = nodes[path];
            EXPECT_EQ(node->m_pProperties->GetState(), FILE_STATE_DELETED);
            // The whole contents can be expected back because debugfs leaves the block pointers in
            // the inode when it deletes.
            EXPECT_EQ(NodeBytes(node, &device), files.at(victim));
            // A neighbour in the same folder must stay live, so the deleted state belongs to the
            // victim alone.
            EXPECT_EQ(nodes["DCIM/100CANON/IMG_0002.JPG"]->m_pProperties->GetState(), 0);
        }
    }
}

TEST(Ext2Tree, AHardLinkIsListedOnce) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("v.img");
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "", {{"h.txt", PatternBytes(100, 1)}, {"DCIM/", {}}}, 4096));
    // The ln command of debugfs adds only the directory entry and leaves the link count alone, so
    // sif sets the count to 2 to match.
    ASSERT_TRUE(RunDebugfs(dir, image, {"ln /h.txt /DCIM/h2.txt", "sif /h.txt links_count 2"}));
    CImageFileDevice device(image.c_str());
    Ext2TreeGuard tree(BuildImageTree(&device));
    ASSERT_NE(tree.root, nullptr);
    // An empty label leaves out the parentheses as well.
    EXPECT_STREQ(tree.root->m_pProperties->GetName(), "1 Ext2");
    auto nodes = NodesOf(tree.root);
    // The folder linked first takes it, with its own name for it.
    EXPECT_EQ(nodes.count("DCIM/h2.txt") + nodes.count("h.txt"), 1u);
    EXPECT_TRUE(nodes.count("DCIM/h2.txt"));
}

TEST(Ext2Tree, AFileWithHolesIsMarkedAndKeepsNoRuns) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    ScratchFolder dir("sv_ext2_");
    const std::string folder = dir.File("src");
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the stream, so both bytes are on disk before mke2fs reads the
        // folder. Seeking past the end leaves the skipped ranges unwritten, and the last put at
        // offset 99,999 makes the size 100,000.
        std::ofstream out(folder + "/holes.bin", std::ios::binary);
        out.seekp(50000);
        out.put('x');
        out.seekp(99999);
        out.put('y');
    }
    const std::string image = dir.File("v.img");
    ASSERT_TRUE(MakeExt2ImageFromFolder(image, "ext2", 1024, "", folder, 4096));
    CImageFileDevice device(image.c_str());
    Ext2TreeGuard tree(BuildImageTree(&device));
    ASSERT_NE(tree.root, nullptr);
    CFileNode* node = ChildNamed(tree.root, "holes.bin");
    ASSERT_NE(node, nullptr);
    // Compared as a whole value, so no other attribute may be set beside the sparse one.
    EXPECT_EQ(node->m_pProperties->GetAttributes(), FILE_ATTR_SPARSE);
    // The size stays the full length with the holes counted in, although no runs are kept.
    EXPECT_EQ(node->m_pProperties->GetSize(), 100000u);
    EXPECT_EQ(RunCount(node), 0u);
}

TEST(Ext2Tree, GroupOneDescriptorsStandInForDamagedOnes) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    const FileSet files = SampleFiles();
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("v.img");
    // 1 KiB blocks, two groups: the descriptors of group 0 lie in block 2.
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "two", files, 16384));
    // Zeroes block 2 alone. Without conv=notrunc, dd would cut the image off right after that
    // block. The volume's 16,384 blocks at 8,192 to a group give a second group, which holds a
    // copy of the descriptors.
    ASSERT_TRUE(RunTool({"dd", "if=/dev/zero", "of=" + image, "bs=1024", "seek=2", "count=1", "conv=notrunc"}));
    CImageFileDevice device(image.c_str());
    Ext2TreeGuard tree(BuildImageTree(&device));
    ASSERT_NE(tree.root, nullptr);
    auto nodes = NodesOf(tree.root);
    for (const auto& [path, bytes] : files) {
        // Keys ending in a slash are folders, which have no contents to compare and are listed
        // without the slash.
        if (path.back() == '/') continue;
        ASSERT_TRUE(nodes.count(path)) << path;
        EXPECT_EQ(NodeBytes(nodes[path], &device), bytes) << path;
    }
}

TEST(Ext2Tree, CancellingGivesNoTree) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("v.img");
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "my disk", SampleFiles(), 8192));
    CImageFileDevice device(image.c_str());
    for (const std::string phase : {"Reading files", "Building directory tree..."}) {
        // The third poll within the phase cancels, so the build is stopped after that phase has
        // begun.
        CancellingCallback callback(phase, 2);
        EXPECT_EQ(BuildImageTree(&device, &callback), nullptr) << phase;
        // The cancelled phase must be the last one begun, which shows that the build did not go on
        // to another.
        EXPECT_EQ(callback.phases.back(), phase);
    }
    // No phase has this name, so the same callback lets the build run to its end.
    CancellingCallback never("nothing", 0);
    Ext2TreeGuard tree(BuildImageTree(&device, &never, 2));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_STREQ(tree.root->m_pProperties->GetName(), "3 Ext2(my_disk)");
    EXPECT_EQ(never.phases, (std::vector<std::string>{"Reading files", "Building directory tree..."}));
}

TEST(Ext2Tree, AnUnreadableInodeTableIsLoggedAndTheRestIsRead) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("v.img");
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "", {{"a.txt", PatternBytes(2000, 1)}}, 16384));
    std::vector<u8> bytes = ReadWholeFile(image);
    // Descriptors are 32 bytes each from the start of block 2, with the inode table's block number
    // at offset 8. Group 1's number is therefore at 2,048 + 32 + 8 = 2,088.
    const u32 table1 = LoadLE32(&bytes[2 * 1024 + 32 + 8]);  // group 1's inode table
    MemoryDevice device(bytes);
    // A 1 KiB block is two sectors, so this makes only the first block of group 1's inode table
    // fail, which holds 8 inodes of 128 bytes.
    device.SetFailingRange(static_cast<u64>(table1) * 2, 2);
    // The log is shared by the whole test program and compared as a whole below, so it has to
    // start empty.
    ClearErrorLog();
    Ext2TreeGuard tree(BuildImageTree(&device));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_NE(ChildNamed(tree.root, "a.txt"), nullptr);
    // One failed read is expected to leave exactly these two lines.
    EXPECT_EQ(ReadErrorLog(), "CExt2ReadSectorError\nstd::exception\n");
    ClearErrorLog();
}

TEST(Ext2Tree, RootNamesAndTimes) {
    struct Case {
        const char* label;
        u32 journal;
        const char* name;
    };
    // In the expected names a space becomes one underscore, and so does each byte outside ASCII:
    // an accented letter takes two bytes in UTF-8 and gives two underscores.
    const Case cases[] = {
        {"my disk", 0, "Ext2(my_disk)"},
        {"", 0, "Ext2"},
        {"home", 8, "Ext3(home)"},
        {"abcdefghijklmnop", 0, "Ext2(abcdefghijklmnop)"},  // all 16 bytes, no terminator
        {"d\xC3\xA9j\xC3\xA0", 0, "Ext2(d__j__)"},
    };
    for (const Case& c : cases) {
        u8 bytes[kExt2SuperBlockSize];
        // Must come before the label and the journal are stored, because it clears the whole
        // superblock.
        WriteSuperBlock(bytes, SuperFields{});
        // Copied without a terminator. A shorter label ends at the zeros already there, and one of
        // 16 bytes fills the field completely.
        std::memcpy(bytes + 120, c.label, std::strlen(c.label));
        // This is the journal's inode number. Any value but zero is expected to turn the name from
        // Ext2 into Ext3.
        StoreLE32(bytes + 224, c.journal);
        EXPECT_EQ(Ext2RootName(CExt2SuperBlock(bytes)), c.name) << c.label;
    }

    const char* oldTz = std::getenv("TZ");
    // Copied into a string because the setenv calls below may invalidate the pointer from getenv.
    // After them oldTz is only tested for null.
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    // The C library takes up a changed TZ for certain only after tzset, so it follows each change.
    tzset();
    // File times count units of 100 nanoseconds, 10,000,000 to the second.
    EXPECT_EQ(Ext2TimeToFileTime(86400), kFileTimeUnixEpoch + 86400ull * 10000000);
    EXPECT_EQ(Ext2TimeToFileTime(0), kFileTimeUnixEpoch);
    EXPECT_EQ(Ext2TimeToFileTime(0xFFFFFFFF), kFileTimeUnixEpoch);  // -1 counts as 0
    setenv("TZ", "XYZ-2", 1);  // two hours east of UTC: the wall clock reads 02:00
    tzset();
    EXPECT_EQ(Ext2TimeToFileTime(86400), kFileTimeUnixEpoch + (86400ull + 7200) * 10000000);
    // A variable that was not set before is removed again instead of being left empty, so later
    // tests see the zone they started with.
    if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(Ext2Tree, AFolderLongerThanItsDirectBlocks) {
    if (!HaveExt2Tools()) GTEST_SKIP() << "e2fsprogs missing";
    // 1,000 entries of 1 KiB-block directory records fill some 30 blocks: the listing goes on
    // through the single indirect block, and entries meet block boundaries all along.
    FileSet files;
    for (u32 i = 0; i < 1000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "many/file with a longer name %04u.txt", i);
        // The sizes run from 10 to 16 bytes, and the index also goes into the pattern, so contents
        // handed to the wrong name can show up.
        files[name] = PatternBytes(10 + i % 7, i);
    }
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("v.img");
    ASSERT_TRUE(MakeExt2Image(dir, image, "ext2", 1024, "", files, 8192));
    CImageFileDevice device(image.c_str());
    Ext2TreeGuard tree(BuildImageTree(&device));
    ASSERT_NE(tree.root, nullptr);
    CFileNode* many = ChildNamed(tree.root, "many");
    ASSERT_NE(many, nullptr);
    // Each record takes 8 + 32 = 40 bytes, so 1,000 of them need at least 40,000 bytes, well over
    // the 12,288 that the direct blocks hold.
    EXPECT_GT(many->m_pProperties->GetSize(), 12u * 1024);
    auto nodes = NodesOf(tree.root);
    size_t found = 0;
    for (const auto& [path, bytes] : files) {
        auto it = nodes.find(path);
        if (it == nodes.end()) {
            // Reports the path and goes on, so a single run lists every missing file.
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        ++found;
        EXPECT_EQ(NodeBytes(it->second, &device), bytes) << path;
    }
    EXPECT_EQ(found, files.size());
    // Hexadecimal c is inode 12, the first one a fresh mke2fs volume has free after lost+found.
    EXPECT_EQ(ChildNamed(tree.root, "Inode_c"), nullptr);  // nothing left unnamed
}
