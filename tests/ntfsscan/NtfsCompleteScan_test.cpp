// The NTFS searcher in a whole complete scan over volumes made by mkntfs and filled by ntfs-3g:
// a plain volume, one formatted again over old files, one without boot sectors on a partitioned
// disk and a disk holding two volumes. Each tree must give back every file byte for byte.
#include <gtest/gtest.h>

#include "state/MemoryRSData.h"
#include "tests/ntfsscan/NtfsScanFixture.h"

namespace {

using namespace ntfsscan_test;
using ntfs_test::ImageDevice;

const FileSet& TripFiles() {
    static const FileSet files = {
        {"DCIM/Trip/IMG_0001.jpg", Jpeg(70000, 1)},
        {"DCIM/Trip/IMG_0002.jpg", Jpeg(130000, 2)},
        {"DCIM/Trip/tiny.jpg", Jpeg(300, 3)},  // small enough to stay inside its FILE record
        {"Music/song.mp3", Pattern(90000, 4)},
    };
    return files;
}

TEST(NtfsCompleteScan, FindsAPlainVolumeWithBothBootSectorsAndItsMftPair) {
    SV_REQUIRE_NTFS_VOLUMES();
    TempDir dir;
    const std::string img = dir.File("vol.img");
    ASSERT_TRUE(FormatNtfs(img, 64));
    if (!FillNtfs(dir, img, TripFiles())) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ImageDevice device(img);
    NtfsScan scan(&device);
    const std::vector<CSearchedNTFSPartitionInfo*> chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    CSearchedNTFSPartitionInfo* c = chosen[0];
    EXPECT_EQ(c->m_u64StartSect, 0u);
    EXPECT_EQ(c->m_bClstSize, 8);
    // mkntfs leaves the last sector for the backup boot sector.
    EXPECT_EQ(c->GetTotalSectors(), (device.GetSectorCount() - 1) / 8 * 8);
    const u32 flags = c->GetEvidenceFlags();
    EXPECT_EQ(flags & (NTFS_EVIDENCE_FIRST_BOOT | NTFS_EVIDENCE_LAST_BOOT | NTFS_EVIDENCE_MFT_PAIR),
              u32{NTFS_EVIDENCE_FIRST_BOOT | NTFS_EVIDENCE_LAST_BOOT | NTFS_EVIDENCE_MFT_PAIR})
        << std::hex << flags;
    // The built-in tables match the volume's own $AttrDef and $UpCase.
    EXPECT_EQ(c->m_u64AttrDefMatch, 5u);
    EXPECT_EQ(c->m_u64UpcaseMatch, 256u);
    EXPECT_EQ(c->m_u64LogFileMatch, 0u);  // mkntfs leaves its log all 0xFF
    EXPECT_NE(c->m_u64MFTSector, CSearchedNTFSPartitionInfo::kNotFound);
    EXPECT_EQ(c->m_u64AttrDefSector, c->m_u64MFTSector + 8);
    EXPECT_EQ(c->m_u64UpcaseSector, c->m_u64MFTSector + 20);
    EXPECT_EQ(c->m_u64LogFileSector, c->m_u64MFTSector + 4);
    EXPECT_EQ(c->m_u64Confidence, 10u + 10 + 30 + 10 + 10);
    EXPECT_EQ(c->m_bUseMft, 1u);

    FileTree tree{scan.ntfs.BuildTree(c, &device, 0, nullptr)};
    ASSERT_TRUE(tree.get());
    EXPECT_STREQ(tree.get()->m_pProperties->GetName(), "1 NTFS");
    EXPECT_EQ(FilesOf(tree.get()).size(), TripFiles().size());
    ExpectFiles(tree.get(), "", TripFiles(), &device, dir);

    // The two lists survive a save and a restore, and a restored searcher builds the same tree.
    const GUID section{7, 8, 9, {1}};
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(section);
    scan.ntfs.SaveState(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(section);
    CNTFSSearchController restored;
    restored.LoadState(&reader);
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(restored.MftList().size(), scan.ntfs.MftList().size());
    for (size_t i = 0; i < restored.MftList().size(); ++i) {
        EXPECT_EQ(restored.MftList()[i].s64Record0Sector, scan.ntfs.MftList()[i].s64Record0Sector);
        EXPECT_EQ(restored.MftList()[i].runs.GetRunCount(), scan.ntfs.MftList()[i].runs.GetRunCount());
    }
    ASSERT_EQ(restored.FileRecordRuns().size(), scan.ntfs.FileRecordRuns().size());
    FileTree again{restored.BuildTree(c, &device, 0, nullptr)};
    ASSERT_TRUE(again.get());
    ExpectFiles(again.get(), "", TripFiles(), &device, dir);
}

TEST(NtfsCompleteScan, AVolumeFormattedAgainGivesItsOldFilesUnderLostFiles) {
    SV_REQUIRE_NTFS_VOLUMES();
    TempDir dir;
    const std::string img = dir.File("vol.img");
    ASSERT_TRUE(FormatNtfs(img, 64));
    if (!FillNtfs(dir, img, TripFiles())) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_TRUE(FormatNtfs(img, 64, 0, false));  // quick format over the same image
    ImageDevice device(img);
    NtfsScan scan(&device);
    const std::vector<CSearchedNTFSPartitionInfo*> chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]->m_u64StartSect, 0u);

    NtfsPartitionTreeBuilder builder(scan.ntfs.MftList(), scan.ntfs.FileRecordRuns(), nullptr, chosen[0], &device,
                                     0, nullptr);
    FileTree tree{builder.BuildWorker()};
    ASSERT_TRUE(tree.get());
    // The new $MFT holds no user record: the old ones (64 and up) are loose, and come back under
    // their old folders.
    const std::map<std::string, CFileNode*> files = FilesOf(tree.get());
    EXPECT_EQ(files.size(), TripFiles().size());
    for (const auto& [path, node] : files) EXPECT_EQ(path.rfind("LostFiles1/", 0), 0u) << path;
    ExpectFiles(tree.get(), "LostFiles1/", TripFiles(), &device, dir);
}

TEST(NtfsCompleteScan, AVolumeWithoutBootSectorsIsFoundFromItsMftAndMirror) {
    SV_REQUIRE_NTFS_VOLUMES();
    if (!ntfs_test::HaveTool("sfdisk")) GTEST_SKIP() << "sfdisk is needed";
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    bool mounted = true;
    const bool made = MakeDisk(dir, disk, 80, {2048}, 64, {TripFiles()}, &mounted);
    if (!mounted) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_TRUE(made);
    const u64 volumeSectors = 64 * 2048;
    ZeroSectors(disk, 2048, 1);                      // the boot sector
    ZeroSectors(disk, 2048 + volumeSectors - 1, 1);  // its backup, the partition's last sector
    ImageDevice device(disk);
    NtfsScan scan(&device);
    CSearchedNTFSPartitionInfo* c = scan.At(2048);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->m_dwChosen);
    EXPECT_EQ(c->GetEvidenceFlags() & (NTFS_EVIDENCE_FIRST_BOOT | NTFS_EVIDENCE_LAST_BOOT), 0u);
    EXPECT_TRUE(c->GetEvidenceFlags() & NTFS_EVIDENCE_MFT_PAIR) << std::hex << c->GetEvidenceFlags();
    EXPECT_EQ(c->m_bClstSize, 8);
    // The size comes from $Bitmap: it covers the volume and stays on the disk.
    EXPECT_GE(c->GetTotalSectors(), volumeSectors - 8);
    EXPECT_LE(c->m_u64StartSect + c->GetTotalSectors(), device.GetSectorCount());

    FileTree tree{scan.ntfs.BuildTree(c, &device, 0, nullptr)};
    ASSERT_TRUE(tree.get());
    EXPECT_EQ(FilesOf(tree.get()).size(), TripFiles().size());
    ExpectFiles(tree.get(), "", TripFiles(), &device, dir);
}

TEST(NtfsCompleteScan, TwoVolumesOnOneDiskAreBothFoundChosenAndBuilt) {
    SV_REQUIRE_NTFS_VOLUMES();
    if (!ntfs_test::HaveTool("sfdisk")) GTEST_SKIP() << "sfdisk is needed";
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    const FileSet first = {{"DCIM/a.jpg", Jpeg(50000, 11)}, {"b.jpg", Jpeg(20000, 12)}};
    const FileSet second = {{"Photos/2020/c.jpg", Jpeg(80000, 13)}, {"Music/d.mp3", Pattern(40000, 14)}};
    bool mounted = true;
    const bool made = MakeDisk(dir, disk, 100, {2048, 2048 + 40 * 2048}, 40, {first, second}, &mounted);
    if (!mounted) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_TRUE(made);
    ImageDevice device(disk);
    NtfsScan scan(&device);
    const std::vector<CSearchedNTFSPartitionInfo*> chosen = scan.Chosen();
    ASSERT_EQ(chosen.size(), 2u);
    const FileSet* sets[] = {&first, &second};
    const u64 starts[] = {2048, 2048 + 40 * 2048};
    for (int i = 0; i < 2; ++i) {
        CSearchedNTFSPartitionInfo* c = scan.At(starts[i]);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_TRUE(c->m_dwChosen) << i;
        EXPECT_EQ(c->GetTotalSectors(), (40u * 2048 - 1) / 8 * 8) << i;
        FileTree tree{scan.ntfs.BuildTree(c, &device, i, nullptr)};
        ASSERT_TRUE(tree.get()) << i;
        EXPECT_EQ(FilesOf(tree.get()).size(), sets[i]->size()) << i;
        ExpectFiles(tree.get(), "", *sets[i], &device, dir);
    }
}

}  // namespace
