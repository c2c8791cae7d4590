// The EXT2 searcher: superblocks found on a partitioned disk, merged and scored; candidates that
// would start before the disk; descriptor tables sized from the checked superblock; a candidate
// carried through a scan state; and a deleted photo that only carving brings back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "filesystems/FileProperties.h"
#include "filesystems/ScanOptions.h"
#include "scan/Ext2SearchController.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "platform/WorkerEntry.h"
#include "state/MemoryRSData.h"
#include "tests/ext2/Ext2TestSupport.h"

namespace {

// ThroughState writes and reads its section under this one id, so the two calls must go on sharing
// it.
constexpr GUID kCandidatesSection = {0x5E2A11C3, 0x1B2D, 0x4C5E, {0x9A, 0x10, 0x3F, 0x42, 0x77, 0x18, 0x0B, 0xD1}};

// The complete scan with the EXT2 searcher (and the carving one), scored, sorted and chosen.
struct Ext2Scan {
    CEXT2SearchController ext2;
    CRAWSearchController raw;
    // The searchers receive this container by address, so it sits beside them and outlives the
    // constructor that fills it.
    CRawFileInfoContainer carved;
    // Owned here and deleted by the destructor. A copy of this struct would delete them a second
    // time, and its controllers would still point into the original.
    std::vector<CSearchedPartitionInfo*> candidates;
    std::vector<IFileSystemSearchController*> controllers;
    IStorageDevice* device;

    // Runs the whole scan at once. The scan object is local and ends with the constructor, while
    // the searchers stay as members so that a test can still build trees with them.
    Ext2Scan(IStorageDevice* dev, bool carve) : device(dev) {
        controllers = {&ext2};
        if (carve) controllers.push_back(&raw);
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = device;
        for (IFileSystemSearchController* c : controllers) scan.AddController(c);
        // The container has to be in place before Run, because carving happens during the scan.
        SetControllersRawFileInfoContainer(controllers, &carved);
        scan.Run(nullptr);
        // The finds of all searchers go into one list, so that scoring, sorting and choosing weigh
        // them against each other.
        for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
        ScoreSearchedPartitions(candidates);
        SortSearchedPartitionsByScore(candidates);
        SelectSearchedPartitions(candidates, device->GetSectorCount());
    }
    // The tests declare their tree guards after the scan, so the trees are released before the
    // candidates they were built from.
    ~Ext2Scan() {
        for (CSearchedPartitionInfo* c : candidates) delete c;
    }
    // The kind is checked before the downcast, since a carving scan may put other kinds in the
    // list. The pointers are borrowed and end with the scan.
    std::vector<CExt2SearchedPartitionInfo*> Ext2Candidates() const {
        std::vector<CExt2SearchedPartitionInfo*> out;
        for (CSearchedPartitionInfo* c : candidates)
            if (c->GetKind() == SPI_KIND_EXT2) out.push_back(static_cast<CExt2SearchedPartitionInfo*>(c));
        return out;
    }
};

// Saves a candidate to memory and loads it into a new object, which the caller owns. The kind goes
// ahead of the body because the reader must know which class to create before it can call Load.
std::unique_ptr<CSearchedPartitionInfo> ThroughState(const CSearchedPartitionInfo* candidate) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kCandidatesSection);
    RSWrite<u32>(&writer, candidate->GetKind());
    candidate->Save(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kCandidatesSection);
    std::unique_ptr<CSearchedPartitionInfo> loaded = CreateSearchedPartitionInfo(RSRead<u32>(&reader));
    loaded->Load(&reader);
    return loaded;
}

// Keyed by path, so two trees with the same files compare equal whatever the order of their
// siblings.
std::map<std::string, std::vector<u8>> Contents(CFileNode* root, IStorageDevice* device) {
    std::map<std::string, std::vector<u8>> out;
    for (auto& [path, node] : NodesOf(root)) out[path] = NodeBytes(node, device);
    return out;
}

// Called once to fill a disk and again to check the tree, so it must give the same bytes each
// time. In 1 KiB blocks the 30000 bytes take 30, more than the 12 direct pointers reach, so that
// file also tests the indirect block.
FileSet SomeFiles() {
    return {{"DCIM/a.dat", PatternBytes(30000, 1)}, {"DCIM/b.dat", PatternBytes(900, 2)}, {"c.txt", PatternBytes(77, 3)}};
}

}  // namespace

TEST(Ext2Search, PrimaryAndBackupsGiveTheExactStart) {
    if (!HaveExt2Tools() || !HaveTools({"sfdisk"})) GTEST_SKIP() << "tools missing";
    struct Case {
        const char* type;
        u64 volumeKiB;
        bool primary;
        u64 confidence;
        u32 copies;
    };
    const Case cases[] = {
        {"ext2", 32768, true, 100, 3},   // four groups: the primary, backups in groups 1 and 3
        {"ext3", 32768, true, 100, 3},
        {"ext2", 16384, false, 45, 1},   // two groups, the primary overwritten: a lone backup
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.volumeKiB));
        ScratchFolder dir("sv_ext2_");
        const std::string image = dir.File("disk.img");
        constexpr u64 kStart = 2048;
        ASSERT_TRUE(MakePartitionedDisk(dir, image, 40, kStart, c.volumeKiB, c.type, SomeFiles()));
        std::vector<u8> bytes = ReadWholeFile(image);
        // The primary superblock lies 1024 bytes, or two sectors, into the volume: sector 2050 of
        // the disk. Zeroing its 1024 bytes leaves only the backup to be found.
        if (!c.primary) std::memset(&bytes[(kStart + 2) * 512], 0, 1024);
        MemoryDevice device(bytes);
        Ext2Scan scan(&device, false);
        auto found = scan.Ext2Candidates();
        // One candidate, however many copies were met: superblocks of the same volume have to be
        // merged.
        ASSERT_EQ(found.size(), 1u);
        CExt2SearchedPartitionInfo* p = found[0];
        // A lone backup must lead to the same start. With 1 KiB blocks the one of group 1 is in
        // block 8193, 16386 sectors into the volume, so it is found at sector 18434, and 18434 -
        // 16386 = 2048.
        EXPECT_EQ(p->m_u64StartSect, kStart);
        EXPECT_EQ(p->GetTotalSectors(), c.volumeKiB * 2);
        EXPECT_EQ(p->m_u64Confidence, c.confidence);
        EXPECT_EQ(p->m_dwSuperblockCount, c.copies);
        EXPECT_EQ(p->m_dwFileSystemType, std::string(c.type) == "ext3" ? FS_EXT3 : FS_EXT2);
        EXPECT_EQ(p->m_dwChosen, 1u);
        Ext2TreeGuard tree(scan.ext2.BuildTree(p, &device, 0, nullptr));
        ASSERT_NE(tree.root, nullptr);
        auto contents = Contents(tree.root, &device);
        // Indexing the map with a path the tree lacks yields empty contents, so a missing file is
        // reported as a mismatch.
        for (const auto& [path, data] : SomeFiles()) EXPECT_EQ(contents[path], data) << path;
    }
}

TEST(Ext2Search, ACandidateThroughAScanStateBuildsTheSameTree) {
    if (!HaveExt2Tools() || !HaveTools({"sfdisk"})) GTEST_SKIP() << "tools missing";
    ScratchFolder dir("sv_ext2_");
    const std::string image = dir.File("disk.img");
    ASSERT_TRUE(MakePartitionedDisk(dir, image, 40, 4096, 32768, "ext2", SomeFiles()));
    MemoryDevice device(ReadWholeFile(image));
    Ext2Scan scan(&device, false);
    auto found = scan.Ext2Candidates();
    ASSERT_EQ(found.size(), 1u);
    Ext2TreeGuard direct(scan.ext2.BuildTree(found[0], &device, 0, nullptr));
    ASSERT_NE(direct.root, nullptr);

    std::unique_ptr<CSearchedPartitionInfo> restored = ThroughState(found[0]);
    auto* r = static_cast<CExt2SearchedPartitionInfo*>(restored.get());
    EXPECT_TRUE(r->m_pGroupDescriptors.empty());  // the table is not saved
    EXPECT_EQ(r->m_u64StartSect, 4096u);
    CEXT2SearchController fresh;  // as a restored state creates it
    int pumped = 0;
    fresh.SetBuildWait(PumpWhileWaiting([&] { ++pumped; }, std::chrono::milliseconds(1)));
    Ext2TreeGuard again(fresh.BuildTree(r, &device, 0, nullptr));
    ASSERT_NE(again.root, nullptr);
    // The callback only counts, which is enough to show that it ran at least once before BuildTree
    // returned.
    EXPECT_GE(pumped, 1);  // the caller kept its events turning while the worker built
    EXPECT_STREQ(again.root->m_pProperties->GetName(), direct.root->m_pProperties->GetName());
    EXPECT_EQ(Contents(again.root, &device), Contents(direct.root, &device));
    // A scan of such a volume merges three copies, as the first test shows. The build goes back to
    // the one superblock the candidate was found by, and the count says so.
    EXPECT_EQ(r->m_dwSuperblockCount, 1u);
    // The build has filled the table that the state left out.
    EXPECT_FALSE(r->m_pGroupDescriptors.empty());

    // Once the superblock it was found by is overwritten, it builds nothing.
    std::unique_ptr<CSearchedPartitionInfo> stale = ThroughState(found[0]);
    // This changes only the device's copy in memory. The stale candidate still carries its saved
    // fields, so the refusal must come from looking at the disk again.
    std::memset(device.Sector(found[0]->m_u64DtAreaSect), 0, 1024);
    EXPECT_EQ(fresh.BuildTree(stale.get(), &device, 0, nullptr), nullptr);
}

TEST(Ext2Search, SuperblocksOfVolumesThatWouldStartBeforeTheDiskAreIgnored) {
    // The hand-laid superblock and descriptors placed so that the volume would start 2 or 1
    // sectors before sector 0; at sector 2 it starts at 0.
    struct Case {
        u64 superBlockSector;
        size_t candidates;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}}) {
        HandVolume v;
        MemoryDevice device(64);
        std::memcpy(device.Sector(c.superBlockSector), v.SuperBlock(), 1024);
        // Descriptors in the block after the superblock's, counted from the would-be start.
        std::memcpy(device.Sector(c.superBlockSector + 2), v.Descriptors(), 512);
        CEXT2SearchController searcher;
        searcher.SetDevice(&device);
        searcher.BeginSearch();
        searcher.Search(0, 64, nullptr);
        std::vector<CSearchedPartitionInfo*> out;
        searcher.GetSearchedPartitions(out);
        EXPECT_EQ(out.size(), c.candidates) << c.superBlockSector;
        for (CSearchedPartitionInfo* p : out) {
            EXPECT_EQ(p->m_u64StartSect, 0u);
            EXPECT_EQ(p->m_u64Confidence, 60u);  // one primary copy
            // GetSearchedPartitions hands the candidates over, so each test that calls it directly
            // has to delete them.
            delete p;
        }
    }
}

TEST(Ext2Search, TheDescriptorTableIsSizedFromTheCheckedSuperblock) {
    // The stored first data block says 0, which 1 KiB blocks cannot have: counted with it the
    // volume would have three groups, counted right it has two.
    SuperFields f;
    f.firstData = 0;
    // Groups are counted from the first data block and rounded up: 16385 / 8192 gives 3 when
    // counting from block 0, but (16385 - 1) / 8192 is exactly 2.
    f.blocks = 16385;
    f.inodesPerGroup = 16;
    f.inodes = 32;
    // Just 32 KiB stand in for a volume of 16 MiB: the search needs the superblock and the
    // descriptors, not the blocks they point to.
    MemoryDevice device(64);
    WriteSuperBlock(device.Sector(2), f);
    u8* d = device.Sector(4);
    // Each group's two bitmaps and inode table must lie inside that group. Group 1 begins at block
    // 8193, so its entries are 8195, 8196 and 8197.
    for (u32 g = 0; g < 2; ++g) {
        StoreLE32(d + g * 32 + 0, 1 + g * 8192 + 2);
        StoreLE32(d + g * 32 + 4, 1 + g * 8192 + 3);
        StoreLE32(d + g * 32 + 8, 1 + g * 8192 + 4);
    }
    std::memset(device.Sector(5), 0xFF, 512);  // whatever follows the table is not taken
    CEXT2SearchController searcher;
    searcher.SetDevice(&device);
    searcher.Search(0, 64, nullptr);
    std::vector<CSearchedPartitionInfo*> out;
    searcher.GetSearchedPartitions(out);
    ASSERT_EQ(out.size(), 1u);
    auto* p = static_cast<CExt2SearchedPartitionInfo*>(out[0]);
    EXPECT_EQ(p->m_dwDescriptorCount, 2u);
    // Two descriptors of 32 bytes each, not the whole sector or block they were read from.
    EXPECT_EQ(p->m_pGroupDescriptors.size(), 64u);
    EXPECT_EQ(p->m_u64DescriptorSector, 4u);
    delete p;
}

TEST(Ext2Search, AFailingReadIsLoggedAndTheScanGoesOn) {
    HandVolume v;
    MemoryDevice device(v.bytes);
    // Sector 100 falls in the range of the first Search call, the same one that covers the primary
    // superblock at sector 2, so the candidate must survive the error.
    device.SetFailingSector(100);
    // The log is a file that is appended to, so entries of earlier tests would spoil the exact
    // comparison at the end.
    ClearErrorLog();
    CEXT2SearchController searcher;
    searcher.SetDevice(&device);
    searcher.Search(0, 1000, nullptr);
    searcher.Search(1000, 1000, nullptr);
    std::vector<CSearchedPartitionInfo*> out;
    searcher.GetSearchedPartitions(out);
    EXPECT_EQ(out.size(), 1u);
    for (CSearchedPartitionInfo* p : out) delete p;
    // A single entry, the exception's own name and then its base class: the failure is logged once
    // and the second call adds nothing.
    EXPECT_EQ(ReadErrorLog(), "CExt2ReadSectorError\nstd::exception\n");
    ClearErrorLog();
}

TEST(Ext2Search, ADeletedPhotoWhoseInodeWasClearedComesBackByCarving) {
    if (!HaveExt2Tools() || !HaveTools({"convert"})) GTEST_SKIP() << "tools missing";
    ScratchFolder dir("sv_ext2_");
    const std::string photo = dir.File("photo.jpg");
    // The plasma pattern is random, so the picture differs from run to run and the test compares
    // with the bytes it has just read back.
    ASSERT_TRUE(RunTool({"convert", "-size", "160x120", "plasma:red-blue", "-quality", "90", photo}));
    const std::vector<u8> jpeg = ReadWholeFile(photo);
    ASSERT_GT(jpeg.size(), 2000u);
    for (const std::string type : {"ext2", "ext3"}) {
        SCOPED_TRACE(type);
        const std::string image = dir.File(type + ".img");
        ASSERT_TRUE(MakeExt2Image(dir, image, type, 1024, "cam", {{"DCIM/photo.jpg", jpeg}, {"keep.txt", PatternBytes(50, 1)}},
                                  8192));
        // Looked up before the removal, since afterwards the path leads nowhere and debugfs can
        // reach the inode only by its number in angle brackets.
        const u32 inode = InodeOf(image, "/DCIM/photo.jpg");
        ASSERT_NE(inode, 0u);
        // What the kernel's drivers leave: the entry gone, size, blocks and every pointer zero.
        const std::string n = "<" + std::to_string(inode) + ">";
        // The removal comes first because it frees the blocks by following the inode's pointers.
        // Were they zeroed before it, the photo's blocks would stay marked as in use.
        std::vector<std::string> commands = {"rm /DCIM/photo.jpg", "sif " + n + " size 0", "sif " + n + " blocks 0"};
        for (int b = 0; b < 12; ++b) commands.push_back("sif " + n + " block[" + std::to_string(b) + "] 0");
        for (const char* level : {"IND", "DIND", "TIND"}) commands.push_back("sif " + n + " block[" + std::string(level) + "] 0");
        ASSERT_TRUE(RunDebugfs(dir, image, commands));

        MemoryDevice device(ReadWholeFile(image));
        // The scan options are shared by the whole process, so the carving ones are put back to
        // their defaults before the scan.
        GetScanOptions().m_raw = RawScanOptions();
        Ext2Scan scan(&device, true);
        auto found = scan.Ext2Candidates();
        ASSERT_EQ(found.size(), 1u);
        // Takes the whole list of controllers, where the other tests ask the EXT2 searcher alone,
        // because this tree must also hold what the carver found.
        Ext2TreeGuard tree(BuildSearchedPartitionTree(scan.controllers, found[0], &device, 0, nullptr));
        ASSERT_NE(tree.root, nullptr);
        char name[32];
        // With its directory entry gone the file has no name, so the node is called after the
        // inode number in hexadecimal: inode 13 would be Inode_d.
        std::snprintf(name, sizeof name, "Inode_%x", inode);
        CFileNode* cleared = ChildNamed(tree.root, name);
        ASSERT_NE(cleared, nullptr);
        EXPECT_EQ(cleared->m_pProperties->GetState(), FILE_STATE_DELETED);
        EXPECT_EQ(cleared->m_pProperties->GetSize(), 0u);
        EXPECT_EQ(RunCount(cleared), 0u);
        // The photo's blocks are no file's any more: the carved files have it whole, and only it.
        CFileNode* carved = ChildNamed(tree.root, "Raw Files");
        ASSERT_NE(carved, nullptr);
        std::vector<std::vector<u8>> carvedFiles;
        for (auto& [path, node] : NodesOf(carved))
            if (!(node->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY)) carvedFiles.push_back(NodeBytes(node, &device));
        // Folders are left out of the count. A second file here would mean that live data, such as
        // keep.txt, had been carved too.
        ASSERT_EQ(carvedFiles.size(), 1u);
        // Equality covers the length as well: the carved file must end where the photo ends, not
        // at the end of its last block.
        EXPECT_TRUE(carvedFiles[0] == jpeg);
    }
}
