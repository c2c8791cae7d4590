// The tree of a found FAT partition on volumes that the tools made and the test then damaged:
// parent clusters that form a loop, a deleted FAT32 directory that kept only the low half of its
// first cluster, and cancelling the build.
#include <gtest/gtest.h>

#include "scan/IntelligentSearchController.h"
#include "tests/fatscan/FatScanFixture.h"

namespace {

#define REQUIRE_FAT_TOOLS() \
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy", "mdeltree"})) GTEST_SKIP() << "mkfs.vfat and mtools are needed"

void Truncate(const std::string& path, u64 bytes) {
    WriteWholeFile(path, {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
}

// The offset in the image of the short entry named name11 among count entries at offset at.
size_t FindEntry(const std::vector<u8>& image, size_t at, size_t count, const char* name11) {
    for (size_t i = 0; i < count; ++i)
        if (std::memcmp(image.data() + at + i * 32, name11, 11) == 0) return at + i * 32;
    return 0;
}

u32 EntryCluster(const std::vector<u8>& image, size_t entry) {
    return static_cast<u32>(LoadLE16(image.data() + entry + 20)) << 16 | LoadLE16(image.data() + entry + 26);
}

void SetEntryCluster(std::vector<u8>& image, size_t entry, u32 cluster) {
    StoreLE16(image.data() + entry + 20, static_cast<u16>(cluster >> 16));
    StoreLE16(image.data() + entry + 26, static_cast<u16>(cluster));
}

int Depth(const std::string& path) { return static_cast<int>(std::count(path.begin(), path.end(), '/')); }

class CancellingCallback : public IDIRBuildCallback {
public:
    void Begin(const char*, int) override {}
    int StepBy(int) override { return 0; }
    int SetPos(int) override { return 0; }
    int End() override { return 0; }
    int Poll() override { return -1; }
};

// Both FAT copies of a volume that was not cleanly unmounted (or that had a disk error) carry
// entry 1 with its status flags cleared; the FAT still gives the chain of a fragmented photo.
TEST(FatFoundPartitionTree, VolumeNotCleanlyUnmountedKeepsItsChains) {
    REQUIRE_FAT_TOOLS();
    for (int bits : {16, 32}) {
        FatTempDir dir;
        const std::string img = dir.File("card.img");
        Truncate(img, (bits == 16 ? 32u : 40u) << 20);
        ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", std::to_string(bits), "-s", bits == 16 ? "4" : "1", "--invariant", img}));
        // C goes into the hole B leaves and on behind D. mtools takes FAT32 clusters from the
        // FSInfo sector's next-free hint: made unknown, the search starts at the front.
        const PhotoSet photos = {{"A.JPG", PhotoBytes(8192, 1)}, {"C.JPG", PhotoBytes(20000, 3)},
                                 {"D.JPG", PhotoBytes(4096, 4)}};
        ASSERT_TRUE(WritePhotos(dir, img, {}, {{"A.JPG", photos.at("A.JPG")}}));
        ASSERT_TRUE(WritePhotos(dir, img, {}, {{"B.JPG", PhotoBytes(8192, 2)}}));
        ASSERT_TRUE(WritePhotos(dir, img, {}, {{"D.JPG", photos.at("D.JPG")}}));
        ASSERT_TRUE(RunTool({"mdel", "-i", img, "::/B.JPG"}));
        std::vector<u8> bytes = ReadWholeFile(img);
        if (bits == 32) StoreLE32(&bytes[LoadLE16(&bytes[48]) * size_t{512} + 492], 0xFFFFFFFF);
        WriteWholeFile(img, bytes);
        ASSERT_TRUE(WritePhotos(dir, img, {}, {{"C.JPG", photos.at("C.JPG")}}));
        const std::vector<u8> clean = ReadWholeFile(img);
        const BootGeometry g = ReadBootGeometry(clean, 0);
        const u32 dirty[] = {bits == 16 ? 0x7FFFu : 0x07FFFFFFu,   // not cleanly unmounted
                             bits == 16 ? 0xBFFFu : 0x0BFFFFFFu,   // a disk error was noted
                             bits == 16 ? 0x3FFFu : 0x03FFFFFFu};  // both
        for (u32 entry1 : dirty) {
            SCOPED_TRACE("FAT" + std::to_string(bits) + " entry 1 = " + std::to_string(entry1));
            bytes = clean;
            for (u32 copy : {0u, 1u}) {
                u8* at = &bytes[(g.reserved + copy * g.sectorsPerFat) * size_t{512} + (bits == 16 ? 2 : 4)];
                if (bits == 16) {
                    StoreLE16(at, static_cast<u16>(entry1));
                } else {
                    StoreLE32(at, entry1);
                }
            }
            WriteWholeFile(img, bytes);
            CImageFileDevice device(img.c_str());
            CompleteScan scan(&device);
            const auto chosen = scan.Chosen();
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_TRUE(chosen[0]->m_dwEvidenceFlags & FAT_EVIDENCE_USE_FAT1);
            FileTree tree(scan.BuildTree(chosen[0], 0));
            ASSERT_NE(tree.get(), nullptr);
            std::map<std::string, CFileNode*> files;
            for (const auto& [path, node] : FilesOf(tree.get()))
                if (path.rfind("Raw Files/", 0) != 0) files[path] = node;
            ASSERT_EQ(files.size(), photos.size());
            for (const auto& [path, content] : photos) {
                ASSERT_TRUE(files.count(path)) << path;
                EXPECT_TRUE(NodeBytes(files[path], &device) == content) << path;
            }
            const auto* c = static_cast<const CFATFileProperties*>(files["C.JPG"]->m_pProperties);
            EXPECT_GT(c->CreateDataRunList()->GetRunCount(), 1u) << "the photo is fragmented";
        }
    }
}

// A FAT16 card whose root directory is lost: its photo folder becomes a "DIR" folder (deleted and
// temporary), its live photos are listed as deleted, and yet each follows its own chain.
TEST(FatFoundPartitionTree, LiveFilesOfAFoundFolderFollowTheirChains) {
    REQUIRE_FAT_TOOLS();
    FatTempDir dir;
    const std::string img = dir.File("card.img");
    Truncate(img, 32u << 20);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", img}));
    const PhotoSet photos = {{"DCIM/P1.JPG", PhotoBytes(5000, 1)},
                             {"DCIM/P2.JPG", PhotoBytes(9000, 2)},
                             {"DCIM/P3.JPG", PhotoBytes(4096, 3)}};
    ASSERT_TRUE(WritePhotos(dir, img, {"DCIM"}, photos));
    std::vector<u8> bytes = ReadWholeFile(img);
    const BootGeometry g = ReadBootGeometry(bytes, 0);
    std::fill(bytes.begin() + static_cast<long>((g.reserved + 2 * g.sectorsPerFat) * 512),
              bytes.begin() + static_cast<long>(g.dataStart * 512), 0);
    WriteWholeFile(img, bytes);

    CImageFileDevice device(img.c_str());
    CompleteScan scan(&device);
    const auto chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    FileTree tree(scan.BuildTree(chosen[0], 0));
    ASSERT_NE(tree.get(), nullptr);
    std::map<std::string, CFileNode*> byName;
    for (const auto& [path, node] : FilesOf(tree.get()))
        if (path.rfind("Raw Files/", 0) != 0) byName[BaseName(path)] = node;
    ASSERT_EQ(byName.size(), photos.size());
    for (const auto& [path, content] : photos) {
        CFileNode* node = byName[BaseName(path)];
        ASSERT_NE(node, nullptr) << path;
        EXPECT_TRUE(NodeBytes(node, &device) == content) << path;
        EXPECT_EQ(node->m_pProperties->GetState(), FILE_STATE_DELETED) << path;
        const IFileProperties* folder = node->m_pParent->m_pProperties;
        EXPECT_EQ(std::string(folder->GetName()).rfind("DIR", 0), 0u) << folder->GetName();
        EXPECT_EQ(folder->GetState(), FILE_STATE_TEMPORARY | FILE_STATE_DELETED);
    }
}

TEST(FatFoundPartitionTree, ParentLoopsEndUnderLostFolders) {
    REQUIRE_FAT_TOOLS();
    FatTempDir dir;
    const std::string img = dir.File("loop.img");
    Truncate(img, 32u << 20);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", img}));
    const PhotoSet photos = {{"A/A.JPG", PhotoBytes(3000, 1)},
                             {"B/B.JPG", PhotoBytes(3000, 2)},
                             {"C/C.JPG", PhotoBytes(3000, 3)},
                             {"D/D.JPG", PhotoBytes(3000, 4)}};
    ASSERT_TRUE(WritePhotos(dir, img, {"A", "B", "C", "D"}, photos));
    std::vector<u8> bytes = ReadWholeFile(img);
    const BootGeometry g = ReadBootGeometry(bytes, 0);
    const size_t root = (g.reserved + 2 * g.sectorsPerFat) * 512;
    auto firstSector = [&](u32 cluster) { return (g.dataStart + (cluster - 2) * g.sectorsPerCluster) * 512; };
    const u32 a = EntryCluster(bytes, FindEntry(bytes, root, 512, "A          "));
    const u32 b = EntryCluster(bytes, FindEntry(bytes, root, 512, "B          "));
    const u32 c = EntryCluster(bytes, FindEntry(bytes, root, 512, "C          "));
    ASSERT_LT(a, b);
    // A's parent is B, B's parent is A, and C is its own parent; the root, which would say
    // otherwise, is lost with the boot sector.
    SetEntryCluster(bytes, firstSector(a) + 32, b);
    SetEntryCluster(bytes, firstSector(b) + 32, a);
    SetEntryCluster(bytes, firstSector(c) + 32, c);
    std::fill(bytes.begin(), bytes.begin() + 512, 0);
    WriteWholeFile(img, bytes);

    CImageFileDevice device(img.c_str());
    CompleteScan scan(&device);
    const auto chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    FileTree tree;
    tree.reset(scan.BuildTree(chosen[0], 0));
    ASSERT_NE(tree.get(), nullptr);
    ASSERT_TRUE(TreeIsSound(tree.get(), nullptr));
    std::map<std::string, std::string> where;
    for (const auto& [path, node] : FilesOf(tree.get())) {
        if (path.rfind("Raw Files/", 0) == 0) continue;  // carved copies of the same photos
        where[BaseName(path)] = path;
        EXPECT_EQ(NodeBytes(node, &device), photos.at(BaseName(path).substr(0, 1) + "/" + BaseName(path))) << path;
    }
    ASSERT_EQ(where.size(), 4u);
    // A went under B before B, whose parent A then lay below it, was sent to the lost folders.
    EXPECT_EQ(where["B.JPG"].rfind("Lost Folders/", 0), 0u) << where["B.JPG"];
    EXPECT_EQ(Depth(where["B.JPG"]), 2);
    EXPECT_EQ(where["A.JPG"].rfind(where["B.JPG"].substr(0, where["B.JPG"].rfind('/') + 1), 0), 0u) << where["A.JPG"];
    EXPECT_EQ(Depth(where["A.JPG"]), 3);
    EXPECT_EQ(where["C.JPG"].rfind("Lost Folders/", 0), 0u) << where["C.JPG"];
    EXPECT_EQ(Depth(where["D.JPG"]), 1) << "D's parent is the root";
}

TEST(FatFoundPartitionTree, DeletedFat32DirectoryGetsItsContentBack) {
    REQUIRE_FAT_TOOLS();
    FatTempDir dir;
    const std::string img = dir.File("f32.img");
    Truncate(img, 40u << 20);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "--invariant", img}));
    // A big file first, so that the folder's first cluster needs more than 16 bits.
    const std::string big = dir.File("big");
    Truncate(big, 65600ull * 512);
    ASSERT_TRUE(RunTool({"mcopy", "-i", img, big, "::/BIG.BIN"}));
    const std::vector<u8> photo = PhotoBytes(20000, 9);
    ASSERT_TRUE(WritePhotos(dir, img, {"Xmas photos"}, {{"Xmas photos/Trip photo.jpg", photo}}));
    ASSERT_TRUE(RunTool({"mdeltree", "-i", img, "::/Xmas photos"}));
    std::vector<u8> bytes = ReadWholeFile(img);
    const BootGeometry g = ReadBootGeometry(bytes, 0);
    // The deleted folder's entry in the root directory (cluster 2) loses the high word.
    const size_t root = g.dataStart * 512;
    size_t entry = 0;
    for (size_t i = 0; i < 16 && !entry; ++i)
        if (bytes[root + i * 32] == 0xE5 && bytes[root + i * 32 + 11] == 0x10) entry = root + i * 32;
    ASSERT_NE(entry, 0u);
    const u32 cluster = EntryCluster(bytes, entry);
    ASSERT_GT(cluster, 0xFFFFu);
    StoreLE16(bytes.data() + entry + 20, 0);
    WriteWholeFile(img, bytes);

    CImageFileDevice device(img.c_str());
    CompleteScan scan(&device);
    const auto chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    {
        FileTree tree;
        tree.reset(scan.BuildTree(chosen[0], 0));
        ASSERT_NE(tree.get(), nullptr);
        const auto files = FilesOf(tree.get());
        auto found = files.find("Xmas photos/Trip photo.jpg");
        ASSERT_NE(found, files.end()) << (files.empty() ? "" : files.begin()->first);
        EXPECT_EQ(NodeBytes(found->second, &device), photo);
        const auto* folder = static_cast<const CFATFileProperties*>(found->second->m_pParent->m_pProperties);
        EXPECT_EQ(folder->m_dwFirstCluster, cluster) << "the folder takes the whole cluster number";
        EXPECT_EQ(folder->m_bState, FILE_STATE_DELETED);
        EXPECT_TRUE(TreeIsSound(tree.get(), nullptr));
    }
    // Cancelled at the first directory read: no tree (and nothing left allocated).
    CancellingCallback cancel;
    EXPECT_EQ(BuildSearchedPartitionTree(scan.controllers, chosen[0], &device, 0, &cancel), nullptr);
}

}  // namespace
