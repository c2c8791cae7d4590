/*
 * Builds FAT12, FAT16 and FAT32 images, runs the FAT quick tree build on them and checks the tree
 * against what was written. In most tests a Volume is formatted and filled by command-line tools
 * and remembers each file's bytes. The image is then loaded into an in-memory device, often after
 * hand edits to a copy of its bytes. Build returns the tree, Index flattens it to paths, and
 * RunsOf and ReadBack turn a node into cluster runs or file bytes for comparison. The last two
 * tests need no tools: one compares directory pairs directly, the other lays out its volume by
 * hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ScanOptions.h"
#include "filesystems/fat/FATDBR.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "platform/Log.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/PumpGate.h"

namespace {

bool HaveFatTools() { return HaveTools({"mkfs.vfat", "mcopy", "mmd", "mdel", "mdeltree"}); }

// This has to be a macro used in the test body: GTEST_SKIP returns from the function it stands in,
// so inside a helper it would leave only the helper and the test would go on.
#define SKIP_WITHOUT_FAT_TOOLS() \
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.vfat or mtools not installed"

// A volume made by mkfs.vfat and filled by mtools, with the bytes of every file written.
struct Volume {
    FatTempDir dir;
    std::string image;
    // Remembered from Format so that a test holding several volumes can pass the matching type to
    // Build.
    int bits = 16;
    // Entries stay after Delete and DeleteTree, because the bytes of a deleted file are what a
    // recovered file is compared with.
    std::map<std::string, std::vector<u8>> content;  // path below the root -> bytes

    // Both kilobytes and spc are handed to the tool as text. spc is the number of sectors per
    // cluster, so "8" gives 8 * 512 = 4096-byte clusters; when it is empty mkfs.vfat picks the
    // size itself.
    bool Format(int fatBits, const std::string& kilobytes, const std::string& spc = "") {
        bits = fatBits;
        image = dir.File("v.img");
        std::vector<std::string> args = {"mkfs.vfat", "-C", "--invariant", "-F", std::to_string(fatBits), "-n", "PHOTOS"};
        if (!spc.empty()) {
            args.push_back("-s");
            args.push_back(spc);
        }
        args.push_back(image);
        args.push_back(kilobytes);
        return RunTool(args);
    }
    bool Mkdir(const std::string& path) { return RunTool({"mmd", "-i", image, "::/" + path}); }
    bool Put(const std::string& path, size_t size) {
        // The seed is taken before the path is added to content, so each new path gets its own
        // pattern and one file's clusters cannot pass for another's. The first file gets seed 1,
        // the next 2.
        std::vector<u8> bytes = PatternBytes(size, static_cast<u32>(content.size() + 1));
        std::string src = dir.File("src");
        WriteWholeFile(src, bytes);
        content[path] = bytes;
        return RunTool({"mcopy", "-i", image, src, "::/" + path});
    }
    bool Delete(const std::string& path) { return RunTool({"mdel", "-i", image, "::/" + path}); }
    bool DeleteTree(const std::string& path) { return RunTool({"mdeltree", "-i", image, "::/" + path}); }
    std::vector<u8> Bytes() const { return ReadWholeFile(image); }
    // A deleted file without a long name shows its short name with '#' for the erased first byte.
    bool Alias(const std::string& path, const std::string& shown) {
        // Registers the same bytes under the path the tree will show, so lookups by tree path find
        // them. It returns true only so that it can end a chain of && steps; the original path
        // must already be in content.
        content[shown] = content[path];
        return true;
    }
};

// The standard layout: photos in nested folders, long names with spaces and non-ASCII letters,
// a deleted photo, a deleted folder with contents, and files that are not photos.
bool FillStandard(Volume& v) {
    // The order matters. Parent folders are made before their children, and every file is written
    // before the first deletion, since a later write could reuse freed clusters and overwrite the
    // bytes the tests expect to recover. The && chain stops at the first tool that fails.
    return v.Mkdir("DCIM") && v.Mkdir("DCIM/Holiday 2024") && v.Mkdir("Trip") && v.Mkdir("Trip/Day 1") &&
           v.Mkdir("Docs") && v.Put("DCIM/IMG_0001.JPG", 5000) &&
           v.Put("DCIM/Holiday 2024/Holiday at the beach.jpeg", 70000) &&
           v.Put("DCIM/Holiday 2024/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 photo.png", 9000) &&
           v.Put("DCIM/sunset.gif", 12000) && v.Put("Docs/notes.txt", 3000) && v.Put("Docs/old notes.txt", 2000) &&
           v.Put("Trip/beach ball.jpg", 20000) && v.Put("Trip/Day 1/Stra\xC3\x9F" "e am Meer.tiff", 33000) &&
           v.Delete("DCIM/Holiday 2024/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 photo.png") &&
           v.Delete("DCIM/sunset.gif") && v.Delete("Docs/old notes.txt") && v.DeleteTree("Trip") &&
           v.Alias("DCIM/sunset.gif", "DCIM/#UNSET.GIF");
}

bool MakeStandard(Volume& v, int bits) {
    // The sizes put the cluster count in the range of each FAT type. 32768 KB in 4 KiB clusters is
    // about 8,000 clusters, which suits FAT16. 40000 KB is 80,000 sectors, and at one sector per
    // cluster that stays above the 65,525 clusters FAT32 needs even after the FATs take their
    // share.
    bool formatted = bits == 12 ? v.Format(12, "4096") : bits == 16 ? v.Format(16, "32768", "8") : v.Format(32, "40000", "1");
    return formatted && FillStandard(v);
}

// Both pointers point into the tree, so an entry may be used only while its FileTree is alive. A
// null props marks a duplicate path.
struct Found {
    CFileNode* node;
    const CFATFileProperties* props;
};

// Every node below the root by its path; a path met twice is reported as "!duplicate".
std::map<std::string, Found> Index(CFileNode* root) {
    std::map<std::string, Found> out;
    // Uses its own stack instead of recursion. The root's children start with an empty prefix, so
    // the paths come out in the form Volume uses as keys, such as "DCIM/IMG_0001.JPG".
    std::vector<std::pair<CFileNode*, std::string>> todo;
    for (CFileNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back({c, ""});
    while (!todo.empty()) {
        auto [node, prefix] = todo.back();
        todo.pop_back();
        std::string path = prefix + node->m_pProperties->GetName();
        // The extra key makes the map larger and different from any expected one, so a node listed
        // twice fails both the comparisons of whole maps and the checks on size. The plain key
        // below then holds the node met last.
        if (out.count(path)) out["!duplicate " + path] = {node, nullptr};
        // The cast is unchecked: it relies on each node below a FAT root carrying FAT properties.
        out[path] = {node, static_cast<const CFATFileProperties*>(node->m_pProperties)};
        for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back({c, path + "/"});
    }
    return out;
}

std::vector<u8> ReadBack(IStorageDevice& device, CFileNode* root, const IFileProperties* p) {
    u64 dataStart = 0;
    u32 spc = 0;
    // The root supplies the first data sector and the sectors per cluster. Run starts count
    // clusters from the beginning of the data area, so cluster 2 is start 0 and needs no further
    // correction here.
    root->GetVolumeGeometry(&dataStart, &spc);
    std::vector<u8> bytes;
    std::unique_ptr<IDataRunList> runs = p->CreateDataRunList();
    if (!runs) return bytes;
    for (size_t i = 0; i < runs->GetRunCount(); ++i) {
        const DataRun& r = runs->GetRun(i);
        std::vector<u8> part(static_cast<size_t>(r.s64Length) * spc * 512);
        // A failed read gives up the bytes already gathered, so a partly readable file compares as
        // different instead of as a shorter match.
        if (!device.ReadSectors(part.data(), dataStart + r.s64Start * spc, r.s64Length * spc)) return {};
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // Runs cover whole clusters, so the tail is cut: a 5000-byte file in 4096-byte clusters reads
    // 8192 bytes and keeps 5000. It only ever shrinks, so runs that are too short stay visibly
    // short instead of being padded with zeros.
    if (bytes.size() > p->GetSize()) bytes.resize(p->GetSize());
    return bytes;
}

// Gives an empty vector when no run list can be made, which a test sees as a plain mismatch.
std::vector<DataRun> RunsOf(const IFileProperties* p) {
    std::vector<DataRun> out;
    if (auto runs = p->CreateDataRunList())
        for (size_t i = 0; i < runs->GetRunCount(); ++i) out.push_back(runs->GetRun(i));
    return out;
}

// The caller owns the returned root, and the tests wrap it in a FileTree. No wait function is
// passed here; the test of waiting calls the builder itself. A bits value other than 32 or 16
// selects FAT12.
CFileSystemNode* Build(IStorageDevice* device, int bits, int includeLive, IDIRBuildCallback* cb = nullptr) {
    return BuildFatTreeWithProgress(cb, device, bits == 32 ? FS_FAT32 : bits == 16 ? FS_FAT16 : FS_FAT12,
                                    includeLive);
}

// The literal is split because a hex escape swallows all hex digits after it: "\xAF" followed
// directly by "c" would be read as one longer escape.
const char* kUnicodePhoto = "DCIM/Holiday 2024/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 photo.png";
const char* kStrasse = "Trip/Day 1/Stra\xC3\x9F" "e am Meer.tiff";

TEST(FatQuickBuild, RealVolumesListDeletedOrAllPhotos) {
    SKIP_WITHOUT_FAT_TOOLS();
    for (int bits : {12, 16, 32}) {
        Volume v;
        ASSERT_TRUE(MakeStandard(v, bits)) << bits;
        FatMemoryDevice device(v.Bytes());
        for (int includeLive : {0, 1}) {
            SCOPED_TRACE("FAT" + std::to_string(bits) + (includeLive ? " all files" : " deleted files"));
            FileTree tree{Build(&device, bits, includeLive)};
            ASSERT_NE(tree.get(), nullptr);
            EXPECT_STREQ(tree->m_pProperties->GetName(), ("1 FAT" + std::to_string(bits)).c_str());
            EXPECT_STREQ(tree->GetLabel(), "PHOTOS");
            EXPECT_EQ(tree->GetFileSystemType(), static_cast<u32>(bits == 12 ? FS_FAT12 : bits == 16 ? FS_FAT16 : FS_FAT32));

            // path -> deleted state; directories carry no content
            std::map<std::string, int> expected = {
                {"DCIM", 0}, {"DCIM/Holiday 2024", 0}, {"DCIM/#UNSET.GIF", 1}, {kUnicodePhoto, 1},
                {"Trip", 1}, {"Trip/beach ball.jpg", 1},         {"Trip/Day 1", 1},     {kStrasse, 1},
            };
            // The deleted list already holds the live folders DCIM and Holiday 2024, because they
            // lead to deleted photos. Listing all files adds only the two live photos. Docs is
            // expected in neither mode, since it holds nothing but text files.
            if (includeLive) {
                expected["DCIM/IMG_0001.JPG"] = 0;
                expected["DCIM/Holiday 2024/Holiday at the beach.jpeg"] = 0;
            }
            std::map<std::string, Found> found = Index(tree.get());
            std::map<std::string, int> got;
            // Only the deleted bit is compared, so other state bits do not matter here. A
            // duplicate path gets -1, which no expected entry has.
            for (auto& [path, f] : found) got[path] = f.props ? (f.props->GetState() & FILE_STATE_DELETED) : -1;
            EXPECT_EQ(got, expected);

            for (auto& [path, f] : found) {
                if (!f.props || (f.props->GetAttributes() & FILE_ATTR_DIRECTORY)) continue;
                // Must stop here when the path is unknown, because operator[] below would quietly
                // add an empty entry and compare against that. The deleted GIF passes thanks to
                // its alias.
                ASSERT_TRUE(v.content.count(path)) << path;
                EXPECT_EQ(f.props->GetSize(), v.content[path].size()) << path;
                EXPECT_TRUE(ReadBack(device, tree.get(), f.props) == v.content[path]) << path;
                // Zero would mean that the entry's write time was not carried over.
                EXPECT_NE(f.props->m_ftModification, 0u) << path;
            }
        }
    }
}

TEST(FatQuickBuild, LiveOnlyVolumeGivesBareRootInDeletedMode) {
    SKIP_WITHOUT_FAT_TOOLS();
    Volume v;
    ASSERT_TRUE(v.Format(16, "32768", "8") && v.Mkdir("DCIM") && v.Mkdir("DCIM/Sub") && v.Put("DCIM/Sub/A.JPG", 100) &&
                v.Put("B.MP3", 5000));
    FatMemoryDevice device(v.Bytes());
    FileTree deleted{Build(&device, 16, 0)};
    ASSERT_NE(deleted.get(), nullptr);
    // Having nothing to list is not a failure: the root itself is still returned, but the live
    // folders DCIM and Sub are left out because nothing deleted lies below them.
    EXPECT_EQ(deleted->m_pFirstChild, nullptr);
    FileTree all{Build(&device, 16, 1)};
    ASSERT_NE(all.get(), nullptr);
    auto found = Index(all.get());
    // The four are DCIM, DCIM/Sub, A.JPG inside it and B.MP3, so folders count as nodes too.
    EXPECT_EQ(found.size(), 4u);
    EXPECT_TRUE(found.count("DCIM/Sub/A.JPG") && found.count("B.MP3"));
}

TEST(FatQuickBuild, DamagedBootSector) {
    SKIP_WITHOUT_FAT_TOOLS();
    Volume fat32, fat16;
    ASSERT_TRUE(MakeStandard(fat32, 32));
    ASSERT_TRUE(MakeStandard(fat16, 16));
    struct Case {
        const char* what;
        Volume* v;
        // Sector numbers to wipe; each case works on a fresh copy of the image, so the damage does
        // not add up.
        std::vector<u64> zeroed;
        bool builds;
    } cases[] = {
        {"FAT32 boot sector damaged, backup at 6 intact", &fat32, {0}, true},
        {"FAT32 boot sector and backup damaged", &fat32, {0, 6}, false},
        {"FAT16 boot sector damaged: no backup is tried", &fat16, {0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = c.v->Bytes();
        for (u64 s : c.zeroed) std::memset(&bytes[s * 512], 0, 512);
        FatMemoryDevice device(bytes);
        StartLogCapture();
        // The type is passed in by the caller, so the builder knows it even when sector 0 is
        // blank.
        FileTree tree{Build(&device, c.v->bits, 0)};
        std::vector<std::string> log = StopLogCapture();
        EXPECT_EQ(tree.get() != nullptr, c.builds);
        const bool said = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("Failed to read DBR information!") != std::string::npos;
        });
        // The message must appear exactly when the build fails, so a successful switch to the
        // backup sector stays silent.
        EXPECT_EQ(said, !c.builds);
        if (tree.get()) {
            // A deleted file two folders down is found only if the geometry taken from the backup
            // sector is right for the FAT and the data area.
            EXPECT_TRUE(Index(tree.get()).count(kStrasse));
        }
    }
}

// FAT16 geometry of an image, for hand edits.
struct Geometry {
    // All four are counted in sectors. They are 64 bits wide so that the byte offsets derived from
    // them are computed in 64 bits as well.
    u64 reserved, spf, spc, dataStart;
    explicit Geometry(const std::vector<u8>& b) {
        CFATDBR dbr(b.data());
        reserved = dbr.GetReservedSectors();
        spf = dbr.GetSectorsPerFat();
        spc = dbr.GetSectorsPerCluster();
        // On FAT12 and FAT16 the root directory is a fixed area between the FATs and the first
        // cluster. With 512 entries of 32 bytes it takes 512 * 32 / 512 = 32 sectors. FAT32 keeps
        // its root in ordinary clusters, so nothing is added there.
        u64 rootSectors = dbr.GetRootEntryCount() * 32 / 512;
        // Assumes two FAT copies.
        dataStart = reserved + 2 * spf + (dbr.GetFatType() == FS_FAT32 ? 0 : rootSectors);
    }
    // Copy 0 is the first FAT and copy 1 the second; each entry takes two bytes.
    size_t Fat16At(int copy, u32 cluster) const { return (reserved + copy * spf) * 512 + cluster * 2; }
    // Cluster numbers start at 2, so cluster 2 maps to the first data sector.
    size_t ClusterAt(u32 cluster) const { return (dataStart + (cluster - 2) * spc) * 512; }
};

void SetFat16(std::vector<u8>& b, const Geometry& g, int copy, u32 cluster, u16 value) {
    StoreLE16(&b[g.Fat16At(copy, cluster)], value);
}
void SetFat12(std::vector<u8>& b, const Geometry& g, int copy, u32 cluster, u16 value) {
    // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and uses the low 12 bits of
    // the word there; cluster 5 starts at byte 7 and uses the high 12 bits.
    u8* p = &b[(g.reserved + copy * g.spf) * 512 + cluster * 3 / 2];
    u16 w = LoadLE16(p);
    // Keeps the four bits of the word that belong to the neighbouring entry; writing the whole
    // word would corrupt that cluster's link.
    w = (cluster & 1) ? static_cast<u16>((w & 0x000F) | (value << 4)) : static_cast<u16>((w & 0xF000) | (value & 0xFFF));
    StoreLE16(p, w);
}

TEST(FatQuickBuild, FatCopyChoice) {
    SKIP_WITHOUT_FAT_TOOLS();
    // C is written into B's hole and goes on behind D: its chain is not contiguous.
    Volume v;
    // With 4 KiB clusters A and B take two clusters each and D one. C needs five (20000 / 4096,
    // rounded up): two fill B's hole and three follow D. The jump therefore sits in the FAT entry
    // of C's second cluster, c + 1, which is the entry edited below.
    ASSERT_TRUE(v.Format(16, "32768", "8") && v.Put("A.JPG", 8192) && v.Put("B.JPG", 8192) && v.Put("D.JPG", 4096) &&
                v.Delete("B.JPG") && v.Put("C.JPG", 20000));
    const std::vector<u8> clean = v.Bytes();
    const Geometry g(clean);
    u32 c = 0;  // C's first cluster
    {
        FatMemoryDevice device(clean);
        FileTree tree{Build(&device, 16, 1)};
        ASSERT_NE(tree.get(), nullptr);
        auto found = Index(tree.get());
        ASSERT_TRUE(found.count("C.JPG"));
        c = found["C.JPG"].props->m_dwFirstCluster;
        // Without this check the cases below would prove nothing: if C were contiguous, guessing
        // its clusters would give the same bytes as following its chain.
        ASSERT_GT(RunsOf(found["C.JPG"].props).size(), 1u);
    }
    // Entry 0 holds the media byte, so zero there spoils the start of the first copy while leaving
    // the chains intact.
    auto brokenMedia = [&](std::vector<u8>& b) { SetFat16(b, g, 0, 0, 0x0000); };
    // Entry 1 is 0xFFFF on FAT16 when no flag is lowered; 0x7FFF clears only the top bit, the mark
    // of a volume not cleanly unmounted.
    auto dirtyFirst = [&](std::vector<u8>& b) { SetFat16(b, g, 0, 1, 0x7FFF); };
    auto dirtyBoth = [&](std::vector<u8>& b) { SetFat16(b, g, 0, 1, 0x7FFF), SetFat16(b, g, 1, 1, 0x7FFF); };
    // Wrong below the status flags, yet the FAT's first sector still looks like one.
    auto brokenEntry1Both = [&](std::vector<u8>& b) { SetFat16(b, g, 0, 1, 0x7EFF), SetFat16(b, g, 1, 1, 0x7EFF); };
    // Sends C's second cluster back to its first, but only in the first copy, so the right chain
    // can still be had from the second.
    auto loopFirst = [&](std::vector<u8>& b) { SetFat16(b, g, 0, c + 1, static_cast<u16>(c)); };
    // Ends C after two of its five clusters, in the second copy only.
    auto cutSecond = [&](std::vector<u8>& b) { SetFat16(b, g, 1, c + 1, 0xFFFF); };
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> edit;
        bool useFirst, useSecond;
        // Whether the file's bytes must come back right, which for this file needs the real chain
        // and not a guess.
        bool chainFollowed;
    } cases[] = {
        {"both copies sound", [](std::vector<u8>&) {}, true, true, true},
        {"first copy's media entry broken", brokenMedia, true, true, true},
        {"first copy dirty", dirtyFirst, true, true, true},
        {"first copy holds a chain loop", loopFirst, true, true, true},
        {"both copies dirty", dirtyBoth, true, true, true},
        {"both copies' entry 1 wrong: no FAT", brokenEntry1Both, true, true, false},
        {"first copy off, second cut short", cutSecond, false, true, false},
        {"first copy on, second cut short", cutSecond, true, true, true},
    };
    // A reference to settings shared beyond this test, not a local copy.
    ScanOptions& options = GetScanOptions();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<u8> bytes = clean;
        k.edit(bytes);
        FatMemoryDevice device(bytes);
        options.m_bUseFirstFatCopy = k.useFirst;
        options.m_bUseSecondFatCopy = k.useSecond;
        FileTree tree{Build(&device, 16, 1)};
        // Restored straight after the build and before any assertion, since a failing ASSERT
        // leaves the test and would let the changed options leak into later tests.
        options.m_bUseFirstFatCopy = 1;
        options.m_bUseSecondFatCopy = 1;
        ASSERT_NE(tree.get(), nullptr);
        auto found = Index(tree.get());
        ASSERT_TRUE(found.count("C.JPG"));
        const bool same = ReadBack(device, tree.get(), found["C.JPG"].props) == v.content["C.JPG"];
        EXPECT_EQ(same, k.chainFollowed);
        // Without the chain the file is one run from its first cluster, sized by its length.
        if (!k.chainFollowed) {
            // 20000 bytes need five clusters, and the run starts at c - 2 because runs count from
            // cluster 2. The case with the second copy cut short must give this too, not the two
            // clusters its chain still names: a chain too short for the file size is not used.
            EXPECT_EQ(RunsOf(found["C.JPG"].props), (std::vector<DataRun>{{c - 2, 5}}));
        }
    }
}

// mtools allocates FAT32 clusters from the next-free hint of the FSInfo sector; with the hint
// unknown it searches from the start and fills the holes that deleted files left.
void ForgetNextFreeCluster(Volume& v) {
    std::vector<u8> bytes = v.Bytes();
    // Byte 48 of a FAT32 boot sector holds the sector number of FSInfo. If that is sector 1,
    // FSInfo starts at byte 512 and the hint lies at 512 + 492 = 1004.
    const size_t fsInfo = LoadLE16(&bytes[48]) * size_t{512};
    StoreLE32(&bytes[fsInfo + 492], 0xFFFFFFFF);
    WriteWholeFile(v.image, bytes);
}

// A card pulled out without ejecting (or one that had a disk error) has the status flags of FAT
// entry 1 cleared in both copies; its FAT must still give the chains of fragmented photos.
TEST(FatQuickBuild, VolumeNotCleanlyUnmountedKeepsItsChains) {
    SKIP_WITHOUT_FAT_TOOLS();
    for (int bits : {16, 32}) {
        // C is written into B's hole and goes on behind D: its chain is not contiguous.
        Volume v;
        const bool formatted = bits == 16 ? v.Format(16, "32768", "8") : v.Format(32, "40000", "1");
        // On FAT32 the clusters are 512 bytes, so B leaves a hole of 16 clusters and C needs 40;
        // the remaining 24 land behind D. On FAT16 the split is two and three.
        ASSERT_TRUE(formatted && v.Put("A.JPG", 8192) && v.Put("B.JPG", 8192) && v.Put("D.JPG", 4096) &&
                    v.Delete("B.JPG"));
        // Has to come after B is deleted and before C is written; otherwise mcopy would place C
        // behind D in one piece and the fragmentation check below would fail.
        if (bits == 32) ForgetNextFreeCluster(v);
        ASSERT_TRUE(v.Put("C.JPG", 20000));
        const std::vector<u8> clean = v.Bytes();
        const Geometry g(clean);
        // The two flags are the top two bits of the entry: bits 15 and 14 on FAT16, bits 27 and 26
        // on FAT32, where only the low 28 bits of an entry count. 0x7FFF lowers bit 15, 0xBFFF bit
        // 14 and 0x3FFF both.
        const u32 dirty[] = {bits == 16 ? 0x7FFFu : 0x07FFFFFFu,   // not cleanly unmounted
                             bits == 16 ? 0xBFFFu : 0x0BFFFFFFu,   // a disk error was noted
                             bits == 16 ? 0x3FFFu : 0x03FFFFFFu};  // both
        for (u32 entry1 : dirty) {
            SCOPED_TRACE("FAT" + std::to_string(bits) + " entry 1 = " + std::to_string(entry1));
            std::vector<u8> bytes = clean;
            for (int copy : {0, 1}) {
                // Entry 1 follows entry 0, so it lies 2 bytes into a FAT16 table and 4 bytes into
                // a FAT32 one. Both copies are marked so that no unmarked copy is left to choose
                // instead.
                const size_t at = (g.reserved + copy * g.spf) * 512 + (bits == 16 ? 2 : 4);
                if (bits == 16) StoreLE16(&bytes[at], static_cast<u16>(entry1));
                else StoreLE32(&bytes[at], entry1);
            }
            FatMemoryDevice device(bytes);
            FileTree tree{Build(&device, bits, 1)};
            ASSERT_NE(tree.get(), nullptr);
            auto found = Index(tree.get());
            ASSERT_TRUE(found.count("C.JPG"));
            EXPECT_GT(RunsOf(found["C.JPG"].props).size(), 1u) << "the photo is fragmented";
            // C shows that the chain is followed across the gap; A and D show that its contiguous
            // neighbours are unaffected.
            for (const char* name : {"A.JPG", "C.JPG", "D.JPG"}) {
                ASSERT_TRUE(found.count(name)) << name;
                EXPECT_TRUE(ReadBack(device, tree.get(), found[name].props) == v.content[name]) << name;
            }
        }
    }
}

TEST(FatQuickBuild, DeletedFileSkipsClustersThatEndLiveChains) {
    SKIP_WITHOUT_FAT_TOOLS();
    Volume v;  // 4 KiB clusters: the 10 KB file takes 3
    ASSERT_TRUE(v.Format(16, "32768", "8") && v.Put("GONE.JPG", 10240) && v.Delete("GONE.JPG"));
    std::vector<u8> bytes = v.Bytes();
    const Geometry g(bytes);
    u32 c = 0;
    {
        FatMemoryDevice device(bytes);
        FileTree tree{Build(&device, 16, 0)};
        ASSERT_NE(tree.get(), nullptr);
        auto found = Index(tree.get());
        ASSERT_TRUE(found.count("#ONE.JPG"));
        c = found["#ONE.JPG"].props->m_dwFirstCluster;
        // First the plain case: with the following clusters all free, the deleted file is taken as
        // three clusters in a row from its first one.
        EXPECT_EQ(RunsOf(found["#ONE.JPG"].props), (std::vector<DataRun>{{c - 2, 3}}));
    }
    // The second cluster now ends a live chain of one cluster (entry 0xFFFF) in both copies.
    SetFat16(bytes, g, 0, c + 1, 0xFFFF);
    SetFat16(bytes, g, 1, c + 1, 0xFFFF);
    FatMemoryDevice device(bytes);
    FileTree tree{Build(&device, 16, 0)};
    ASSERT_NE(tree.get(), nullptr);
    auto found = Index(tree.get());
    ASSERT_TRUE(found.count("#ONE.JPG"));
    // Cluster c + 1 is now in use, so it is stepped over and the search goes on until three
    // clusters are found: c alone, then c + 2 and c + 3. As run starts are cluster minus 2, these
    // are {c - 2, 1} and {c, 2}. An entry that ends a chain must count as occupied just like one
    // that links onward.
    EXPECT_EQ(RunsOf(found["#ONE.JPG"].props), (std::vector<DataRun>{{c - 2, 1}, {c, 2}}));
}

// A FAT12 folder of 20 long-named photos on 512-byte clusters: its directory needs several
// clusters, and the photos written between them make its chain non-contiguous.
struct FragmentedFolder {
    Volume v;
    std::vector<u32> chain;  // the folder's clusters
    std::vector<std::string> names;

    bool Make() {
        // 2000 KB in 512-byte clusters gives at most 4,000 clusters, below the 4,085 at which
        // FAT12 ends.
        if (!v.Format(12, "2000", "1") || !v.Mkdir("ALBUM")) return false;
        for (int i = 0; i < 20; ++i) {
            // Starting at 10 keeps the number at two digits, so each name has 29 characters and
            // takes the same number of directory entries.
            names.push_back("ALBUM/Long photo name number " + std::to_string(10 + i) + ".jpg");
            // Each photo takes two clusters, so the next cluster the growing folder asks for no
            // longer follows its last one.
            if (!v.Put(names.back(), 700)) return false;
        }
        std::vector<u8> b = v.Bytes();
        FatMemoryDevice device(b);
        FileTree tree{Build(&device, 12, 1)};
        if (!tree.get()) return false;
        auto found = Index(tree.get());
        if (!found.count("ALBUM")) return false;
        CFATDBR dbr(b.data());
        // Reads the first FAT copy, which starts right after the reserved sectors.
        auto fat = CreateFatTable(&device, FS_FAT12, dbr.GetReservedSectors(), dbr.GetSectorsPerFat());
        // Links below 2 or from 0xFF0 up end the walk, and the limit of 100 stops it should the
        // chain loop.
        for (u32 c = found["ALBUM"].props->m_dwFirstCluster; c >= 2 && c < 0xFF0 && chain.size() < 100; c = fat->GetEntry(c))
            chain.push_back(c);
        return true;
    }
};

TEST(FatQuickBuild, DirectoryChainsAreReadOnceAndFailedReadsEndThem) {
    SKIP_WITHOUT_FAT_TOOLS();
    FragmentedFolder f;
    ASSERT_TRUE(f.Make());
    ASSERT_GE(f.chain.size(), 5u);
    // The tests below need a real gap between the first two clusters, so this guards the setup and
    // not the builder.
    ASSERT_NE(f.chain[1], f.chain[0] + 1);
    const std::vector<u8> clean = f.v.Bytes();
    const Geometry g(clean);

    // Each 29-character name takes 3 long-name pieces and a short entry, so some names straddle
    // two reads: all 20 come back whole.
    {
        FatMemoryDevice device(clean);
        StartLogCapture();
        FileTree tree{Build(&device, 12, 1)};
        std::vector<std::string> log = StopLogCapture();
        auto found = Index(tree.get());
        for (const std::string& n : f.names) EXPECT_TRUE(found.count(n)) << n;
        // Twenty photos and the folder itself.
        EXPECT_EQ(found.size(), 21u);
        // Four entries per photo and two dot entries make 82 entries, at 16 per cluster. The first
        // cluster ends halfway through the fourth photo's name, and this message shows that the
        // leftover was carried into the next read.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("Found unproessed buffer, lengh:") != std::string::npos;
        }));
    }
    // The folder's last cluster points back to its first in both copies (FAT12 copies are not
    // checked for loops): the walk still ends and lists each photo once.
    {
        std::vector<u8> bytes = clean;
        for (int copy : {0, 1}) SetFat12(bytes, g, copy, f.chain.back(), static_cast<u16>(f.chain[0]));
        FatMemoryDevice device(bytes);
        FileTree tree{Build(&device, 12, 1)};
        ASSERT_NE(tree.get(), nullptr);
        auto found = Index(tree.get());
        // Reading the first cluster again would list its photos a second time, which Index would
        // turn into additional "!duplicate" keys.
        EXPECT_EQ(found.size(), 21u);
        for (auto& [path, x] : found) EXPECT_EQ(path.find("!duplicate"), std::string::npos) << path;
    }
    // The folder's second cluster cannot be read: what the first held is listed once, and
    // nothing of a stale buffer comes back.
    {
        FatMemoryDevice device(clean);
        // Turns the folder's second cluster into device sectors; other reads still succeed.
        for (u32 s = 0; s < g.spc; ++s) device.failingSectors.insert(g.dataStart + (f.chain[1] - 2) * g.spc + s);
        FileTree tree{Build(&device, 12, 1)};
        ASSERT_NE(tree.get(), nullptr);
        auto found = Index(tree.get());
        for (auto& [path, x] : found) EXPECT_EQ(path.find("!duplicate"), std::string::npos) << path;
        // The first cluster holds the two dot entries, three complete photos and the first two
        // pieces of a fourth name, so a few photos are expected but far from all 20.
        EXPECT_GE(found.size(), 2u);   // ALBUM and what its first cluster names
        EXPECT_LT(found.size(), 10u);  // never the photos behind the failed read
        for (auto& [path, x] : found)
            if (path != "ALBUM") {
                // A name cut off by the failed read must not turn up in a shortened or made-up
                // form, so each listed path has to be one that was written.
                EXPECT_TRUE(std::find(f.names.begin(), f.names.end(), path) != f.names.end()) << path;
            }
    }
}

// Puts a 32-byte entry into the first free slot of a directory cluster.
bool AddEntry(std::vector<u8>& b, size_t clusterAt, u32 clusterBytes, const std::vector<u8>& entry) {
    for (size_t off = clusterAt; off < clusterAt + clusterBytes; off += 32) {
        // A first byte of zero marks the end of a directory, so the entry goes exactly there and a
        // reader still reaches it. Slots of deleted entries start with 0xE5 and are passed over.
        // Returns false if the cluster has no zero slot.
        if (b[off] == 0) {
            std::memcpy(&b[off], entry.data(), 32);
            return true;
        }
    }
    return false;
}

TEST(FatQuickBuild, FolderThatWouldBeItsOwnAncestorGoesToLostFolders) {
    SKIP_WITHOUT_FAT_TOOLS();
    // X holds D holds a photo; all deleted. Then D gets a deleted folder entry that names X's
    // cluster with a later write time: the later deleted entry wins X's place, but hanging it
    // under D would put D below itself.
    Volume v;
    ASSERT_TRUE(v.Format(16, "32768", "8") && v.Mkdir("X") && v.Mkdir("X/D") && v.Put("X/D/PIC.JPG", 3000) &&
                v.DeleteTree("X"));
    std::vector<u8> bytes = v.Bytes();
    const Geometry g(bytes);
    u32 x = 0, d = 0;
    {
        FatMemoryDevice device(bytes);
        FileTree tree{Build(&device, 16, 0)};
        ASSERT_NE(tree.get(), nullptr);
        auto found = Index(tree.get());
        // The one-letter names X and D both show as "#", as deletion erased their only character,
        // so the path reads X, then D, then the photo.
        ASSERT_TRUE(found.count("#/#/#IC.JPG")) << found.begin()->first;
        x = found["#"].props->m_dwFirstCluster;
        d = found["#/#"].props->m_dwFirstCluster;
    }
    std::vector<u8> loop(32, 0);
    // The short name is exactly 11 bytes padded with spaces, and 0xE5 in front marks the entry as
    // deleted.
    std::memcpy(loop.data(), "\xE5OOP       ", 11);
    // The attribute that makes the entry a folder.
    loop[11] = 0x10;
    // A FAT date packs the years since 1980, the month and the day: 50 << 9 | 1 << 5 | 1 is 1
    // January 2030.
    StoreLE16(&loop[24], (2030 - 1980) << 9 | 1 << 5 | 1);  // far later than X's own entry
    // Only the low 16 bits of the cluster are stored here, which is enough on FAT16.
    StoreLE16(&loop[26], static_cast<u16>(x));
    ASSERT_TRUE(AddEntry(bytes, g.ClusterAt(d), static_cast<u32>(g.spc * 512), loop));

    FatMemoryDevice device(bytes);
    FileTree tree{Build(&device, 16, 0)};
    ASSERT_NE(tree.get(), nullptr);
    // Whole state values are compared here, not just the deleted bit, so that the holding folder
    // can be told from real deleted folders by its 9.
    std::map<std::string, int> got;
    for (auto& [path, f] : Index(tree.get())) got[path] = f.props ? f.props->GetState() : -1;
    const std::map<std::string, int> expected = {
        {"Lost Folders", 9}, {"Lost Folders/#OOP", 1}, {"Lost Folders/#OOP/#", 1}, {"Lost Folders/#OOP/#/#IC.JPG", 1}};
    // #OOP takes over cluster x from X, so X's old contents, D and the photo, hang below it and
    // X's own "#" is gone from the root. The photo is listed once and nothing is lost to the
    // cycle.
    EXPECT_EQ(got, expected);
}

class ScriptedCallback : public IDIRBuildCallback {
public:
    // Each names the call, counted from 1, that answers with a cancel. The counters are raised
    // before comparing, so -1 can never match and means no cancel.
    int cancelAtPoll = -1, cancelAtEnd = -1, cancelAtSetPos = -1;
    int polls = 0, ends = 0, setPos = 0;
    std::vector<std::string> begins;
    std::vector<int> positions;

    // Text and total are joined into one string so that a test can compare the phases in a single
    // step.
    void Begin(const char* text, int total) override { begins.push_back(std::string(text) + "/" + std::to_string(total)); }
    int StepBy(int) override { return 0; }
    int SetPos(int pos) override {
        positions.push_back(pos);
        return ++setPos == cancelAtSetPos ? -1 : 0;
    }
    int End() override { return ++ends == cancelAtEnd ? -1 : 0; }
    int Poll() override { return ++polls == cancelAtPoll ? -1 : 0; }
};

TEST(FatQuickBuild, ProgressAndCancel) {
    SKIP_WITHOUT_FAT_TOOLS();
    Volume v;
    ASSERT_TRUE(MakeStandard(v, 32));
    FatMemoryDevice device(v.Bytes());
    {
        ScriptedCallback cb;
        StartLogCapture();
        FileTree tree{Build(&device, 32, 1, &cb)};
        std::vector<std::string> log = StopLogCapture();
        ASSERT_NE(tree.get(), nullptr);
        // The build reports two phases in this order, each closed by its own End, which the cancel
        // cases below rely on.
        EXPECT_EQ(cb.begins, (std::vector<std::string>{"Reading partition parameters.../100", "Building Directories.../100"}));
        EXPECT_EQ(cb.ends, 2);
        ASSERT_FALSE(cb.positions.empty());
        EXPECT_EQ(cb.positions.front(), 1);
        EXPECT_TRUE(std::is_sorted(cb.positions.begin(), cb.positions.end()));
        EXPECT_LE(cb.positions.back(), 100);
        // The six directories are the root, DCIM, Holiday 2024, Trip, Day 1 and Docs.
        EXPECT_GE(cb.polls, 6);  // one before each directory read
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("FAT Quick Build directory tree used ") != std::string::npos &&
                   l.find(" millseconds!") != std::string::npos;
        }));
    }
    struct Case {
        const char* what;
        // Poll 4 falls in the middle of the six directory reads. End 1 closes the reading of the
        // parameters and End 2 the walk, so that case throws away a tree whose walk has already
        // finished.
        int poll, end, setPos;
    } cases[] = {
        {"cancel at the first directory read", 1, -1, -1},
        {"cancel in the middle of the walk", 4, -1, -1},
        {"cancel while reading the parameters", -1, 1, -1},
        {"cancel at the end of the walk", -1, 2, -1},
        {"cancel from a progress step", -1, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedCallback cb;
        cb.cancelAtPoll = c.poll;
        cb.cancelAtEnd = c.end;
        cb.cancelAtSetPos = c.setPos;
        // The result is not wrapped in a FileTree, because on a cancel the builder has to free its
        // partial tree itself and return null.
        EXPECT_EQ(Build(&device, 32, 1, &cb), nullptr);  // and nothing left allocated (leak check)
    }
}

TEST(FatQuickBuild, WaitFunctionRunsWhileTheWorkerBuilds) {
    SKIP_WITHOUT_FAT_TOOLS();
    Volume v;
    ASSERT_TRUE(MakeStandard(v, 16));
    // Every read of the worker waits until the caller has pumped once.
    PumpGate gate;
    PumpGatedDevice<FatMemoryDevice> device(gate, v.Bytes());
    bool doneWhenReturned = false;
    // The wait function runs the given pump repeatedly until the worker is done. A wait that
    // merely blocked would never open the gate, and the worker's first read would hang.
    const WorkerWait pumping = PumpWhileWaiting([&] { gate.Pumped(); }, std::chrono::milliseconds(10));
    FileTree tree{BuildFatTreeWithProgress(nullptr, &device, FS_FAT16, 0, [&](const WorkerDone& done) {
        pumping(done);
        // Recorded right after the pumping returns, to show that it comes back only once the
        // worker has finished and not after a single pump.
        doneWhenReturned = done.IsSet();
    })};
    ASSERT_NE(tree.get(), nullptr);
    EXPECT_TRUE(Index(tree.get()).count(kStrasse));
    EXPECT_TRUE(gate.ReleasedByPump());
    EXPECT_GE(gate.Pumps(), 1);
    EXPECT_TRUE(doneWhenReturned);
}

}  // namespace

namespace {

TEST(FatQuickBuild, PickBetweenTwoDirectoriesOfOneCluster) {
    auto props = [](u8 state, u64 written) {
        auto* p = CreateFATFileProperties();
        p->m_bState = state;
        p->m_ftModification = written;
        return std::unique_ptr<CFATFileProperties>(p);
    };
    // The low word is far from its limits, so adding 5 changes only the low half, while adding or
    // subtracting 1 << 32 changes only the high half. The two halves of the time can thus be
    // tested apart.
    const u64 t = 0x01D0000012345678ULL;
    struct Case {
        const char* what;
        u8 newState;
        u64 newTime;
        u8 oldState;
        u64 oldTime;
        // Above 0 the old one stays, and 0 is a tie. The states used are 0 for live, 1 for deleted
        // and 9 for temporary; they rank in that order, and the write time decides only between
        // two deleted ones.
        int sign;  // below 0: the new one wins
    } cases[] = {
        {"live beats temporary", 0, 0, 9, 0, -1},     {"temporary against temporary", 9, 0, 9, 0, 0},
        {"temporary loses to deleted", 9, 0, 1, 0, 1}, {"later deleted wins", 1, t + (1ULL << 32), 1, t, -1},
        {"earlier deleted loses", 1, t - (1ULL << 32), 1, t, 1}, {"later low word wins", 1, t + 5, 1, t, -1},
        {"live beats deleted", 0, 0, 1, t, -1},       {"deleted loses to live", 1, t, 0, 0, 1},
        {"two live: the first stays", 0, t, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto n = props(c.newState, c.newTime), e = props(c.oldState, c.oldTime);
        StartLogCapture();
        const int r = PickFatDirectory(n.get(), e.get());
        std::vector<std::string> log = StopLogCapture();
        // Reduces the result to -1, 0 or 1, since only its sign carries meaning.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
        const bool complained = !log.empty() && log.back().find("We found two undeleted directory got the same first "
                                                                "cluster number!") != std::string::npos;
        // Two live folders claiming one cluster is the only pairing that must be logged; the
        // others are settled silently.
        EXPECT_EQ(complained, c.newState == 0 && c.oldState == 0) << c.what;
    }
}

}  // namespace

namespace {

// 100,000 folders nested one in the next, a deleted photo at the bottom: the walk, the pruning
// and the freeing never recurse, so the depth cannot exhaust the stack.
TEST(FatQuickBuild, DeepNestingIsWalkedWithoutRecursion) {
    // Deep enough that one stack frame per level could overflow a usual thread stack.
    const u32 depth = 100000;
    Fat32Layout v(depth + 8);
    // Folder k (1-based) lives at cluster k + 2; the root (cluster 2) holds folder 1.
    v.PutEntry(2, 0, "D          ", 0x10, 3, 0);
    for (u32 k = 1; k <= depth; ++k) {
        const u32 c = k + 2;
        // Each folder is a single cluster, so its FAT entry ends the chain at once.
        v.SetFat(c, 0x0FFFFFFF);
        v.PutEntry(c, 0, ".          ", 0x10, c, 0);
        // By FAT convention ".." is 0 in a folder directly below the root, even though the FAT32
        // root has a cluster number; deeper folders name their parent, c - 1.
        v.PutEntry(c, 1, "..         ", 0x10, k == 1 ? 0 : c - 1, 0);
        // The last folder gets no child here; its slot 2 is kept for the photo.
        if (k < depth) v.PutEntry(c, 2, "D          ", 0x10, c + 1, 0);
    }
    // The folders fill clusters 3 to depth + 2, so this is the next one. No FAT entry is set for
    // it, as the file is deleted.
    const u32 photo = depth + 3;
    std::memset(v.Cluster(photo), 0x5A, 512);
    // Split after the escape because the following E is a hex digit and would be taken into it.
    v.PutEntry(depth + 2, 2, "\xE5" "EEP    JPG", 0x20, photo, 300);
    FatMemoryDevice device(v.bytes);
    // In deleted mode the live folders survive pruning only because the photo lies below them, so
    // that one file keeps the whole chain of 100,000.
    FileTree tree{BuildFatTreeWithProgress(nullptr, &device, FS_FAT32, 0)};
    ASSERT_NE(tree.get(), nullptr);
    u32 levels = 0;
    CFileNode* n = tree.get();
    while (n->m_pFirstChild) {
        n = n->m_pFirstChild;
        ++levels;
    }
    // One level for each folder and one for the photo: 100,001.
    EXPECT_EQ(levels, depth + 1);
    EXPECT_STREQ(n->m_pProperties->GetName(), "#EEP.JPG");
    // One 512-byte cluster is read and cut to the file's 300 bytes.
    EXPECT_EQ(ReadBack(device, tree.get(), n->m_pProperties), std::vector<u8>(300, 0x5A));
}

}  // namespace
