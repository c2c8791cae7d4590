// The complete scan over real FAT volumes made by mkfs.vfat and mtools: a card that was formatted
// again over its photos, a FAT16 volume without its boot sector and first FAT, and a disk with two
// FAT partitions. Each time the chosen candidates are checked against the geometry the tools
// wrote, and their trees must give back the photos byte for byte under their names.
#include <gtest/gtest.h>

#include "tests/fatscan/FatScanFixture.h"

namespace {

// The volumes are made by real tools at run time, so a machine without all three of them can't run
// these tests.
bool HaveFatTools() { return HaveTools({"mkfs.vfat", "mmd", "mcopy"}); }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself.
#define REQUIRE_FAT_TOOLS() \
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.vfat and mtools are needed"

// Every photo comes back, found by its name, byte for byte. Names are unique in these sets.
void ExpectPhotos(CFileNode* root, IStorageDevice* device, const PhotoSet& photos) {
    // Keyed by the last part of the path, since a folder whose own name is lost may stand under
    // another name in the tree. A second file with the same name would replace the first here.
    std::map<std::string, CFileNode*> byName;
    for (const auto& [path, node] : FilesOf(root)) byName[BaseName(path)] = node;
    for (const auto& [path, bytes] : photos) {
        auto found = byName.find(BaseName(path));
        ASSERT_NE(found, byName.end()) << path;
        EXPECT_EQ(NodeBytes(found->second, device), bytes) << path;
    }
}

// The lower-case truncate needs an existing file, so an empty one is written first; growing it
// then gives an image that reads as zeros. The return type must stay void, because ASSERT_EQ
// leaves through a plain return.
void Truncate(const std::string& path, u64 bytes) {
    std::vector<u8> none;
    WriteWholeFile(path, none);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
}

TEST(FatCompleteScan, CardFormattedAgainGivesBackItsOldPhotos) {
    REQUIRE_FAT_TOOLS();
    FatTempDir dir;
    const std::string img = dir.File("card.img");
    // 40 MiB is 81920 sectors. With one sector per cluster that leaves more than the 65525
    // clusters that FAT32 needs.
    Truncate(img, 40u << 20);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "--invariant", "-n", "OLDCARD", img}));
    const PhotoSet photos = {
        {"DCIM/100PHOTO/IMG_0001.JPG", PhotoBytes(30000, 1)},
        {"DCIM/100PHOTO/IMG_0002.JPG", PhotoBytes(70001, 2)},
        {"DCIM/100PHOTO/Holiday at the beach.jpg", PhotoBytes(5000, 3)},
        {"DCIM/101PHOTO/IMG_0101.JPG", PhotoBytes(12345, 4)},
        {"MISC/SCAN.PNG", PhotoBytes(4096, 5)},
    };
    ASSERT_TRUE(WritePhotos(dir, img, {"DCIM", "DCIM/100PHOTO", "DCIM/101PHOTO", "MISC"}, photos));
    // The old geometry has to be read now, as the second mkfs.vfat writes its own boot sector over
    // this one.
    const BootGeometry old = ReadBootGeometry(ReadWholeFile(img), 0);
    // The quick format of the camera: a new, empty file system over the old one, laid out with
    // fewer reserved sectors, so that its data area starts elsewhere.
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "-R", "16", "--invariant", "-n", "NEWCARD", img}));
    const BootGeometry fresh = ReadBootGeometry(ReadWholeFile(img), 0);
    // The two file systems are told apart below by the start of their data area alone, so equal
    // starts would make the rest of the test meaningless.
    ASSERT_NE(old.dataStart, fresh.dataStart);

    CImageFileDevice device(img.c_str());
    CompleteScan scan(&device);
    // Looked up among all candidates and not in Chosen(), because this one is expected to lose.
    const CFATSearchedPartitionInfo* newer = nullptr;
    for (CSearchedPartitionInfo* c : scan.candidates)
        if (c->GetKind() == SPI_KIND_FAT && c->m_u64DtAreaSect == fresh.dataStart && c->m_u64StartSect == 0)
            newer = static_cast<CFATSearchedPartitionInfo*>(c);
    ASSERT_NE(newer, nullptr) << "the new file system is found from its boot sector";
    EXPECT_EQ(newer->m_u64MFolders, 0u);
    // The searcher's own tests give 95 to a boot sector with one FAT copy and 100 to one with
    // both, so both new copies must have been found.
    EXPECT_EQ(newer->m_u64Confidence, 100u);

    // Both file systems claim the same sectors, and just one of them may stay chosen. The pointers
    // belong to scan, which deletes them at the end of the test.
    const auto chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    CFATSearchedPartitionInfo* older = chosen[0];
    EXPECT_EQ(older->m_dwFileSystemType, static_cast<u32>(FS_FAT32));
    EXPECT_EQ(older->m_u64DtAreaSect, old.dataStart);
    EXPECT_EQ(older->m_bClstSize, 1u);
    EXPECT_EQ(older->m_u64MFolders, 3u) << "DCIM makes the candidate, the three other folders confirm it";
    // Five photos were written, but SCAN.PNG has no JPEG name, which leaves four.
    EXPECT_EQ(older->m_u64MFiles, 4u) << "each JPEG entry lands on a carved JPEG";
    EXPECT_EQ(newer->m_u64MFiles, 0u);
    // The old volume has to win through its folders and files, although the new one has the full
    // confidence of 100.
    EXPECT_GT(older->m_dSuggestion, newer->m_dSuggestion);
    EXPECT_EQ(newer->m_dwChosen, 0u);

    FileTree tree;
    tree.reset(scan.BuildTree(older, 0));
    ASSERT_NE(tree.get(), nullptr);
    // The index passed to BuildTree counts from 0, the number in the name from 1.
    EXPECT_STREQ(tree->m_pProperties->GetName(), "1 FAT32");
    ExpectPhotos(tree.get(), &device, photos);
    // The old folders keep the names their parents give them.
    bool named = false;
    // Paths from FilesOf have no leading slash, so this match needs some folder above 100PHOTO.
    // The name of that upper folder is left open.
    for (const auto& [path, node] : FilesOf(tree.get()))
        if (path.find("/100PHOTO/IMG_0001.JPG") != std::string::npos) named = true;
    EXPECT_TRUE(named);
    EXPECT_TRUE(TreeIsSound(tree.get(), nullptr));
}

TEST(FatCompleteScan, Fat16WithoutBootSectorAndFirstFat) {
    REQUIRE_FAT_TOOLS();
    FatTempDir dir;
    const std::string img = dir.File("f16.img");
    // 32 MiB is 65536 sectors, or fewer than 16384 clusters of 4 sectors, well within the range of
    // FAT16.
    Truncate(img, 32u << 20);
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", "-n", "PHOTOS", img}));
    const PhotoSet photos = {
        {"PHOTOS/P1.JPG", PhotoBytes(9000, 11)},
        {"PHOTOS/2024/Summer trip 01.jpg", PhotoBytes(123456, 12)},
        {"PHOTOS/2024/P3.BMP", PhotoBytes(2048, 13)},
        {"PHOTOS/2024/May/P4.GIF", PhotoBytes(777, 14)},
    };
    ASSERT_TRUE(WritePhotos(dir, img, {"PHOTOS", "PHOTOS/2024", "PHOTOS/2024/May"}, photos));
    std::vector<u8> bytes = ReadWholeFile(img);
    // Read before the boot sector is wiped, since the expected values and the position of the
    // first FAT both come from it.
    const BootGeometry g = ReadBootGeometry(bytes, 0);
    std::fill(bytes.begin(), bytes.begin() + 512, 0);
    // Clears exactly the first FAT. With 4 reserved sectors and 64 per FAT, that would be bytes
    // 2048 up to 34816. The second FAT and the root directory stay as they were.
    std::fill(bytes.begin() + g.reserved * 512, bytes.begin() + (g.reserved + g.sectorsPerFat) * 512, 0);
    WriteWholeFile(img, bytes);

    CImageFileDevice device(img.c_str());
    CompleteScan scan(&device);
    const auto chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    CFATSearchedPartitionInfo* found = chosen[0];
    EXPECT_EQ(found->m_dwFileSystemType, static_cast<u32>(FS_FAT16));
    EXPECT_EQ(found->m_u64DtAreaSect, g.dataStart);
    EXPECT_EQ(found->m_bClstSize, 4u);
    // An exact comparison: the second FAT is still on the volume, yet the candidate must rest on
    // folders alone.
    EXPECT_EQ(found->m_dwEvidenceFlags, static_cast<u32>(FAT_EVIDENCE_FOLDERS));
    // Three folders were made; the first gives the candidate and the other two confirm it.
    EXPECT_EQ(found->m_u64MFolders, 2u);
    EXPECT_EQ(found->m_u64Confidence, 20u);

    FileTree tree;
    tree.reset(scan.BuildTree(found, 0));
    ASSERT_NE(tree.get(), nullptr);
    ExpectPhotos(tree.get(), &device, photos);
    EXPECT_TRUE(TreeIsSound(tree.get(), nullptr));
}

TEST(FatCompleteScan, DiskWithTwoFatPartitions) {
    REQUIRE_FAT_TOOLS();
    if (!HaveTools({"sfdisk"})) GTEST_SKIP() << "sfdisk is needed";
    FatTempDir dir;
    const std::string img = dir.File("disk.img");
    Truncate(img, 131072ull * 512);
    const std::string layout = dir.File("layout");
    {
        // The second partition starts right where the first ends, 2048 + 40960 = 43008, so a wrong
        // size on either side would show as an overlap.
        const std::string text = "label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=81920, type=c\n";
        WriteWholeFile(layout, std::vector<u8>(text.begin(), text.end()));
    }
    // sfdisk reads its layout from standard input: a shell is the plainest way to give it.
    ASSERT_TRUE(RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", img, layout}));
    // The offset counts sectors, but the size at the end counts blocks of 1024 bytes: 20480 blocks
    // are the 40960 sectors of the partition.
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "16", "-s", "4", "--invariant", "--offset=2048", "-n", "FIRST", img,
                         "20480"}));
    ASSERT_TRUE(RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "--invariant", "--offset=43008", "-n", "SECOND", img,
                         "40960"}));
    const PhotoSet first = {{"A.JPG", PhotoBytes(4000, 21)}, {"Trip/Beach day.jpg", PhotoBytes(64000, 22)}};
    const PhotoSet second = {{"B.JPG", PhotoBytes(3000, 23)}, {"Cats/Tom/tom 1.png", PhotoBytes(20000, 24)}};
    // mtools takes the offset behind @@ in bytes, hence 2048 * 512 = 1048576.
    ASSERT_TRUE(WritePhotos(dir, img + "@@" + std::to_string(2048 * 512), {"Trip"}, first));
    ASSERT_TRUE(WritePhotos(dir, img + "@@" + std::to_string(43008ull * 512), {"Cats", "Cats/Tom"}, second));

    CImageFileDevice device(img.c_str());
    CompleteScan scan(&device);
    auto chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 2u);
    // Chosen() keeps the order of the scores, so the two are put in disk order before they are
    // checked by index.
    std::sort(chosen.begin(), chosen.end(),
              [](auto* a, auto* b) { return a->m_u64StartSect < b->m_u64StartSect; });
    EXPECT_EQ(chosen[0]->m_u64StartSect, 2048u);
    EXPECT_EQ(chosen[0]->m_dwFileSystemType, static_cast<u32>(FS_FAT16));
    EXPECT_EQ(chosen[0]->GetTotalSectors(), 40960u);
    EXPECT_EQ(chosen[1]->m_u64StartSect, 43008u);
    EXPECT_EQ(chosen[1]->m_dwFileSystemType, static_cast<u32>(FS_FAT32));
    // The mask drops evidence that is not about boot sectors or FATs. What remains is 0x00C for
    // the FAT32 boot sector and its backup, 0x0C0 for the first FAT and 0x300 for the second.
    EXPECT_EQ(chosen[1]->m_dwEvidenceFlags & 0x3CF, 0x3CCu) << "both boot sectors and both FATs";
    EXPECT_EQ(chosen[0]->m_u64Confidence, 100u);
    EXPECT_EQ(chosen[1]->m_u64Confidence, 100u);

    // In the same disk order as the sorted candidates.
    const PhotoSet* expected[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        FileTree tree;
        tree.reset(scan.BuildTree(chosen[i], i));
        ASSERT_NE(tree.get(), nullptr);
        const auto files = FilesOf(tree.get());
        for (const auto& [path, bytes] : *expected[i]) {
            // With the boot sector and the FATs, every file keeps its whole path.
            auto found = files.find(path);
            ASSERT_NE(found, files.end()) << path;
            EXPECT_EQ(NodeBytes(found->second, &device), bytes) << path;
        }
    }
}

}  // namespace
