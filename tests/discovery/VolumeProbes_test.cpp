// The FAT and NTFS probes and the FAT label reader on volumes made by mkfs.vfat and mkntfs,
// including FAT32 root chains that span clusters, loop or leave the volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystems/VolumeProbes.h"
#include "filesystems/fat/FATDBR.h"
#include "storage/ImageFileDevice.h"
#include "filesystems/VolumeLabels.h"
#include "tests/support/DiscoveryImages.h"
#include "tests/support/StorageFakeSystem.h"

namespace {

// Makes FAT and NTFS images in a temporary folder and checks the kind, sector count and label that
// the probes report. Both probes run on each image, so one that belongs to the other family must
// give the empty answer. Fat32Chain builds on the same fixture: it reads the geometry from the
// boot sector, then rewrites FAT links and root clusters in the image file. Its tests make their
// edits first and then call Label, which opens the image anew and runs ReadFatVolumeLabel.
class ProbeImages : public ::testing::Test {
protected:
    void SetUp() override { m_dir = MakeTempFolder("sv_probe_"); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

// A volume that is not recognised is expressed as FS_NONE, 0 sectors and an empty label.
struct ProbeAnswer {
    FileSystemType kind;
    u64 sectors;
    std::string label;
};

ProbeAnswer Answer(IVolume& v) {
    // Left unset, so an unrecognised volume must still produce a terminated, empty label.
    char label[100];
    v.GetVolumeLabel(label, sizeof label);
    return {v.GetFileSystemKind(), v.GetTotalSectors(), label};
}

void ExpectAnswer(IVolume& v, const ProbeAnswer& want) {
    const ProbeAnswer got = Answer(v);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.sectors, want.sectors);
    EXPECT_EQ(got.label, want.label);
}

TEST_F(ProbeImages, EachProbeKnowsOnlyItsOwnFileSystem) {
    if (!HaveTool("mkfs.vfat") || !HaveTool("mkntfs")) GTEST_SKIP() << "mkfs.vfat or mkntfs missing";
    const std::string fat12 = Path("f12.img"), fat16 = Path("f16.img"), fat32 = Path("f32.img"), ntfs = Path("n.img"),
                      bare = Path("bare.img");
    // With -C, mkfs.vfat creates the file and takes its size in units of 1024 bytes, so 1440 gives
    // the 2880 sectors expected below.
    ASSERT_TRUE(RunQuiet("mkfs.vfat -C -F 12 -n SMALL --invariant '" + fat12 + "' 1440"));
    ASSERT_TRUE(RunQuiet("mkfs.vfat -C -F 16 -n MEDIUM --invariant '" + fat16 + "' 16384"));
    // One sector per cluster gives this small image enough clusters for FAT32, which needs at
    // least 65525.
    ASSERT_TRUE(RunQuiet("mkfs.vfat -C -F 32 -s 1 -n LARGE --invariant '" + fat32 + "' 40000"));
    ASSERT_TRUE(RunQuiet("mkfs.vfat -C -F 16 --invariant '" + bare + "' 16384"));
    // 8 MiB are 16384 sectors, but NTFS reports 16383: the last one holds the backup boot sector
    // and is not counted.
    ASSERT_TRUE(RunQuiet("truncate -s 8M '" + ntfs + "' && mkntfs -F -Q -q -s 512 -L WINDOWS '" + ntfs + "'"));
    struct Case {
        std::string image;
        ProbeAnswer fat, ntfs;
    };
    const ProbeAnswer none{FS_NONE, 0, ""};
    const std::vector<Case> cases = {
        {fat12, {FS_FAT12, 2880, "SMALL"}, none},
        {fat16, {FS_FAT16, 32768, "MEDIUM"}, none},
        {fat32, {FS_FAT32, 80000, "LARGE"}, none},
        {bare, {FS_FAT16, 32768, ""}, none},  // no label entry in the root directory
        {ntfs, none, {FS_NTFS, 16383, "WINDOWS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        CImageFileDevice dev(c.image.c_str());
        CFatVolumeAnalyze fat(&dev, 0);
        ExpectAnswer(fat, c.fat);
        CNtfsVolumeAnalyze nt(&dev, 0);
        ExpectAnswer(nt, c.ntfs);
        // The probes in order: the first that recognises answers.
        const ProbeAnswer first = c.fat.kind != FS_NONE ? c.fat : c.ntfs;
        ExpectAnswer(*ProbeVolume(&dev, 0), first);
    }
    // A sector that cannot be read recognises nothing.
    CImageFileDevice dev(fat16.c_str());
    // The FAT16 image has 32768 sectors, so sector 1048576 is past its end. ProbeVolume still has
    // to return a volume object, since its result is dereferenced without a check.
    ExpectAnswer(*ProbeVolume(&dev, 1u << 20), none);
}

TEST(VolumeLabelCopy, AlwaysTerminatedWithinTheCallersSize) {
    // Sets the label directly, so the copying in IVolume is tested without a device or a file
    // system.
    struct Labelled : IVolume {
        Labelled() { std::strcpy(m_label, "HOLIDAYS"); }
    } v;
    // Filled with x so that a missing terminator would show. A size of 4 leaves room for three
    // characters and the zero.
    char small[4] = {'x', 'x', 'x', 'x'};
    v.GetVolumeLabel(small, sizeof small);
    EXPECT_STREQ(small, "HOL");
    char big[200];
    std::memset(big, 'x', sizeof big);
    v.GetVolumeLabel(big, sizeof big);
    EXPECT_STREQ(big, "HOLIDAYS");
}

// FAT32 root chains edited in place: the geometry comes from the boot sector.
class Fat32Chain : public ProbeImages {
protected:
    void SetUp() override {
        // The base fixture has to run first, because Path needs the folder it creates.
        ProbeImages::SetUp();
        if (!HaveTool("mkfs.vfat")) GTEST_SKIP() << "mkfs.vfat missing";
        m_img = Path("chain.img");
        ASSERT_TRUE(RunQuiet("mkfs.vfat -C -F 32 -s 1 --invariant '" + m_img + "' 40000"));
        std::ifstream in(m_img, std::ios::binary);
        in.read(reinterpret_cast<char*>(m_boot), kSectorSize);
        // Offset 14 holds the reserved sector count, which is where the first FAT starts. Offset
        // 36 is the length of one FAT and 44 the first root cluster. The data area follows two FAT
        // copies.
        m_fatStart = LoadLE16(m_boot + 14);
        m_dataStart = m_fatStart + 2ull * LoadLE32(m_boot + 36);
        m_root = LoadLE32(m_boot + 44);
    }
    // Cluster numbers start at 2, so cluster 2 is the first data sector. No multiplication is
    // needed because the image is made with one sector per cluster.
    u64 ClusterSector(u64 cluster) const { return m_dataStart + cluster - 2; }
    void Write(u64 byteOffset, const void* bytes, size_t n) {
        std::fstream f(m_img, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(byteOffset));
        f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    }
    // Changes the entry in the first FAT copy only. Entries are 4 bytes wide, so cluster 200 is at
    // byte 800 of the FAT.
    void SetFat(u64 cluster, u32 value) {
        u8 v[4];
        StoreLE32(v, value);
        Write(m_fatStart * kSectorSize + cluster * 4, v, 4);
    }
    // A cluster (one sector) full of plausible file entries: no end marker, no label.
    void FillWithFiles(u64 cluster) {
        u8 sector[kSectorSize] = {};
        // Sixteen entries of 32 bytes fill the sector exactly. No first byte is zero, so a reader
        // has to go on to the next cluster in the chain.
        for (int i = 0; i < 16; ++i) {
            u8* e = sector + 32 * i;
            std::memcpy(e, "PHOTO   JPG", 11);
            e[6] = static_cast<u8>('A' + i);
            e[11] = 0x20;
        }
        Write(ClusterSector(cluster) * kSectorSize, sector, sizeof sector);
    }
    void WriteLabel(u64 cluster) {
        u8 sector[kSectorSize] = {};
        std::memcpy(sector, "CHAINED    ", 11);
        // Attribute 0x08 marks the entry as the volume label. The name is padded with spaces to 11
        // bytes, which the reader strips. The zero bytes after it end the directory.
        sector[11] = 0x08;
        Write(ClusterSector(cluster) * kSectorSize, sector, sizeof sector);
    }
    std::string Label() {
        CImageFileDevice dev(m_img.c_str());
        u8 boot[kSectorSize];
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(dev.ReadSectors(boot, 0, 1));
        CFATDBR dbr(boot);
        char label[100] = {};
        return ReadFatVolumeLabel(&dev, 0, dbr, label) ? label : "(none)";
    }
    std::string m_img;
    u8 m_boot[kSectorSize];
    u64 m_fatStart = 0, m_dataStart = 0, m_root = 0;
};

TEST_F(Fat32Chain, TheLabelIsFoundInALaterClusterOfTheRoot) {
    // The root must be full: a zero entry in it would end the search before cluster 100 is
    // reached. The chain is then 2, 100, end marker.
    FillWithFiles(m_root);
    SetFat(m_root, 100);
    SetFat(100, 0x0FFFFFFF);
    WriteLabel(100);
    EXPECT_EQ(Label(), "CHAINED");
}

TEST_F(Fat32Chain, LoopingOrStrayChainsEndWithoutALabel) {
    struct Case {
        const char* name;
        std::vector<std::pair<u64, u32>> fat;
    };
    // 0x0FFFFF00 is below the end markers, which begin at 0x0FFFFFF8, so it counts as a link and
    // not as the end of the chain.
    const std::vector<Case> cases = {
        {"the root links to itself", {{2, 2}}},
        {"a two-cluster cycle", {{2, 200}, {200, 2}}},
        {"a link beyond the volume's clusters", {{2, 0x0FFFFF00}}},
        {"a link to a reserved cluster number", {{2, 1}}},
    };
    // The cases name cluster 2 outright and would edit the wrong entry if the root began
    // elsewhere.
    ASSERT_EQ(m_root, 2u);
    // The cases share one image, but each sets the link of cluster 2 again. The link from 200 that
    // the cycle leaves behind is not reached by later cases.
    for (const Case& c : cases) {
        FillWithFiles(2);
        FillWithFiles(200);
        for (const auto& [cluster, value] : c.fat) SetFat(cluster, value);
        EXPECT_EQ(Label(), "(none)") << c.name;
    }
}

}  // namespace
