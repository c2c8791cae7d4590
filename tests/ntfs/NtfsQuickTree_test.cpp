// The quick NTFS tree on real volumes: made by mkntfs, filled and partly deleted through an
// ntfs-3g mount, then read back; and the same volumes with damaged records, run lists and
// fix-ups, unreadable sectors and a cancelled build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <sys/xattr.h>

#include <filesystem>
#include <functional>
#include <map>

#include "filesystems/ntfs/NtfsAttributeReader.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "tests/ntfs/NtfsHandRecord.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/PumpGate.h"

using namespace ntfs_test;
namespace fs = std::filesystem;

namespace {

struct FileToWrite {
    const char* path;
    size_t size;
    // The seed is enough to make the content again with Pattern, so the tests compare bytes
    // without keeping the files.
    u32 seed;
};

// Files written through the mount, in this order. Sizes above a few hundred bytes are stored in
// clusters; tiny.png stays resident in its FILE record.
const FileToWrite kFiles[] = {
    {"X/x.gif", 30000, 5},
    {"DCIM/a.jpg", 50000, 1},
    {"DCIM/gone.jpg", 70000, 2},
    {"DCIM/Holiday/beach.jpeg", 120000, 3},
    {"DCIM/Holiday/tiny.png", 300, 6},
    {"DCIM/\xC3\x89t\xC3\xA9 \xE2\x98\x80.jpg", 9000, 7},
    {"DCIM/Long Holiday Picture.jpg", 12000, 8},
    {"Old/old.bmp", 40000, 4},
    {"notes.txt", 5000, 9},
    {"Docs/readme.txt", 5000, 10},
};

void WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
}

bool SetAttr(const std::string& path, const char* name, const void* value, size_t n) {
    // Flags of 0 create the attribute or replace it. A refusal by the driver is returned, and the
    // fixture keeps the result for the tests to report.
    return ::setxattr(path.c_str(), name, value, n, 0) == 0;
}

// The node at a slash-separated path below root, or null.
CFileNode* Find(CFileNode* root, const std::string& path) {
    CFileNode* node = root;
    size_t pos = 0;
    // One path part is handled in each round. For "DCIM/a.jpg" the slash is at 4, so "DCIM" is
    // looked up first, then pos is 5 and "a.jpg" is looked up among its children. A part that is
    // not found makes node null, which ends the loop and is returned.
    while (node && pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // The comparison is exact, including case, and the first sibling that matches wins. Two
        // nodes of the same name therefore go unnoticed here; ListPaths shows them.
        CFileNode* c = node->m_pFirstChild;
        while (c && part != c->m_pProperties->GetName()) c = c->m_pNextSibling;
        node = c;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return node;
}

// Every path in the tree, for messages and duplicate checks.
void ListPaths(CFileNode* node, const std::string& prefix, std::vector<std::string>& out) {
    // A folder's own path is added before those of its children, and the recursion goes as deep as
    // the tree.
    for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) {
        const std::string p = prefix + c->m_pProperties->GetName();
        out.push_back(p);
        ListPaths(c, p + "/", out);
    }
}

// The file's bytes read back through its runs (clusters of the volume; holes read as zeros).
std::vector<u8> ReadThroughRuns(IStorageDevice* device, CFileNode* node) {
    u64 start = 0;
    u32 spc = 0;
    node->GetVolumeGeometry(&start, &spc);
    std::vector<u8> out;
    std::unique_ptr<IDataRunList> list = node->m_pProperties->CreateDataRunList();
    // A resident file has no clusters to follow, so the result is empty; its content comes from
    // ReadNtfsAttributeData instead.
    if (!list || list->IsResident()) return out;
    for (size_t i = 0; i < list->GetRunCount(); ++i) {
        const DataRun& r = list->GetRun(i);
        // The buffer starts as zeros, so a hole needs no work beyond skipping the read.
        std::vector<u8> buf(static_cast<size_t>(r.s64Length) * spc * kSectorSize, 0);
        if (r.s64Start != kHoleStart) {
            // Runs count clusters from the start of the volume, hence the added start sector. A
            // failed read is reported as a test failure and the loop goes on.
            EXPECT_TRUE(device->ReadSectors(buf.data(), start + static_cast<u64>(r.s64Start) * spc, r.s64Length * spc));
        }
        out.insert(out.end(), buf.begin(), buf.end());
    }
    // Runs cover whole clusters: the 50000 bytes of a.jpg take 13 of them, 53248 bytes, and the
    // rest is cut off. The min keeps a run list that is too short from being filled up with zeros
    // to the right size.
    out.resize(std::min<size_t>(out.size(), node->m_pProperties->GetSize()));
    return out;
}

FileTree Build(IStorageDevice* device, IDIRBuildCallback* callback = nullptr, std::function<void()> pump = {}) {
    NtfsBuildParams params;
    // The parameters are filled from the device before the build starts, and they live only as
    // long as this call.
    InitNtfsBuildParams(&params, device);
    // The pump is handed over with a wait of 10 ms, so the caller can keep working while the build
    // runs. The returned tree belongs to the FileTree, which is empty when the build gives null.
    return FileTree(BuildNtfsTree(&params, device, callback, PumpWhileWaiting(std::move(pump), std::chrono::milliseconds(10))));
}

// Records the phases and cancels once a chosen call count is reached.
class RecordingCallback : public IDIRBuildCallback {
public:
    // The default of -1 never cancels.
    explicit RecordingCallback(int cancelAfter = -1) : m_cancelAfter(cancelAfter) {}
    void Begin(const char* text, int total) override { phases.emplace_back(text, total); }
    // Adds the amount n, not the number of calls, whereas polls below counts calls.
    int StepBy(int n) override { steps += n; return Answer(); }
    int SetPos(int pos) override { lastPos = pos; return Answer(); }
    int End() override { return Answer(); }
    int Poll() override { ++polls; return Answer(); }

    std::vector<std::pair<std::string, int>> phases;
    int steps = 0, polls = 0, lastPos = -1;

private:
    int Answer() {
        // StepBy, SetPos, End and Poll each count as one call; Begin does not. With a limit of 2
        // the first two calls get 0 and the third gets -1. The count stays above the limit, so
        // each later call is told to cancel too.
        if (m_cancelAfter >= 0 && ++m_calls > m_cancelAfter) return -1;
        return 0;
    }
    int m_cancelAfter;
    int m_calls = 0;
};

class NtfsQuickTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaving early keeps s_volume null, and SetUp then skips each test instead of failing it.
        if (!HaveTool("mkntfs") || !HaveTool("ntfs-3g")) return;
        // The volume is owned locally until it is complete, so an early return destroys it and no
        // test sees one that is half filled.
        auto v = std::make_unique<NtfsVolume>();
        if (!v->Make(32, 4096, "PHOTOS") || !v->Mount("efs_raw")) return;
        for (const FileToWrite& f : kFiles) WriteFile(v->Path(f.path), Pattern(f.size, f.seed));
        // A folder whose files are compressed, a sparse file and a file flagged as encrypted
        // (its $EFS stream starts with its own length, as every such stream does).
        fs::create_directories(v->Path("Comp"));
        // Read as a big-endian number this is 0x810: 0x800 is the compressed flag and 0x10 the
        // directory flag. It is set before c.bmp is written because a new file takes the
        // compressed flag from its folder.
        const u8 compressedDir[4] = {0x00, 0x00, 0x08, 0x10};
        s_compression = SetAttr(v->Path("Comp"), "system.ntfs_attrib_be", compressedDir, 4);
        std::vector<u8> text;
        // 20000 repeats of 10 bytes give 200000 bytes that compress well; the test checks for that
        // size.
        for (int i = 0; i < 20000; ++i) text.insert(text.end(), {'p', 'i', 'x', 'e', 'l', ' ', 'r', 'o', 'w', '\n'});
        WriteFile(v->Path("Comp/c.bmp"), text);
        {
            std::vector<u8> sparse(300000, 0);
            const std::vector<u8> tail = Pattern(5000, 11);
            std::copy(tail.begin(), tail.end(), sparse.begin() + 300000 - 5000);
            const int fd = ::open(v->Path("sp.mp3").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            // Only the last 5000 bytes are written, from offset 295000. The 72 whole clusters
            // before that point, 294912 bytes, are never touched and form the hole.
            ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 300000 - 5000), 5000);
            ::close(fd);
        }
        // The file is still empty when it receives its $EFS stream; content follows only if the
        // stream was accepted.
        WriteFile(v->Path("e.jpg"), {});
        std::vector<u8> efs(32, 0x01);
        // The length in the first four bytes and zero in the next four match the form that
        // ResidentStreamStatesItsLength expects.
        StoreLE32(efs.data(), 32);
        StoreLE32(efs.data() + 4, 0);
        s_efs = SetAttr(v->Path("e.jpg"), "system.ntfs_efsinfo", efs.data(), efs.size());
        if (s_efs) WriteFileBytes(v->Path("e.jpg"), Pattern(10000, 12));
        // A short (DOS) name beside the long one.
        const char dos[] = "LONGHO~1.JPG";
        // The terminating zero is not part of the name, so it is left out of the size.
        s_dosName = SetAttr(v->Path("DCIM/Long Holiday Picture.jpg"), "system.ntfs_dos_name", dos, sizeof dos - 1);

        // Deletions last, so that no later file takes over a freed record or cluster.
        fs::remove_all(v->Path("X"));
        fs::remove(v->Path("DCIM/gone.jpg"));
        fs::remove_all(v->Path("Old"));
        // At 100 bytes it stays resident, so it takes none of the clusters just freed, whose
        // content the tests still read back.
        WriteFile(v->Path("y.wav"), Pattern(100, 13));
        // The tests read the image file directly, so the mount has to be gone and its writes
        // finished before the volume is handed to them.
        v->Unmount();
        s_volume = v.release();
    }
    static void TearDownTestSuite() {
        delete s_volume;
        s_volume = nullptr;
    }
    void SetUp() override {
        if (!s_volume) GTEST_SKIP() << "mkntfs or a working ntfs-3g mount is needed";
    }
    // A private copy of the volume to damage.
    std::string CopyImage() {
        // The name holds the test but not the case, so a test with several cases uses the same
        // file again. Damage goes to this copy only, and the shared image stays as it was for the
        // other tests.
        const std::string copy = s_volume->Dir() + "/copy-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".img";
        ntfs_test::Run("cp --sparse=always '" + s_volume->Image() + "' '" + copy + "'");
        return copy;
    }

    static NtfsVolume* s_volume;
    // Whether ntfs-3g accepted each special attribute. The tests check these themselves, so a
    // refusal shows as a failure there and not as a skipped suite.
    static bool s_compression, s_efs, s_dosName;
};
NtfsVolume* NtfsQuickTree::s_volume = nullptr;
bool NtfsQuickTree::s_compression = false;
bool NtfsQuickTree::s_efs = false;
bool NtfsQuickTree::s_dosName = false;

}  // namespace

TEST_F(NtfsQuickTree, NamesParentsStatesAndBytes) {
    ImageDevice device(s_volume->Image());
    FileTree root = Build(&device);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->m_pProperties->GetName(), "1 NTFS");
    EXPECT_STREQ(root->GetLabel(), "PHOTOS");
    EXPECT_EQ(root->GetFileSystemType(), static_cast<u32>(FS_NTFS));
    EXPECT_EQ(root->m_u64StartSector, 0u);
    EXPECT_EQ(root->m_dwSectorsPerCluster, 8u);
    std::vector<std::string> paths;
    ListPaths(root.get(), "", paths);
    std::string all;
    for (const auto& p : paths) all += p + "\n";

    struct Expect {
        const char* path;
        u8 state;
        // A seed of 0 turns off the size comparison as well. That suits folders, and y.wav, which
        // is resident and gives nothing through ReadThroughRuns.
        u32 seed;  // 0: no byte check
        size_t size;
    } expected[] = {
        {"DCIM", 0, 0, 0},
        {"DCIM/a.jpg", 0, 1, 50000},
        {"DCIM/gone.jpg", FILE_STATE_DELETED, 2, 70000},
        {"DCIM/Holiday", 0, 0, 0},
        {"DCIM/Holiday/beach.jpeg", 0, 3, 120000},
        {"DCIM/\xC3\x89t\xC3\xA9 \xE2\x98\x80.jpg", 0, 7, 9000},
        {"DCIM/Long Holiday Picture.jpg", 0, 8, 12000},
        {"Old", FILE_STATE_DELETED, 0, 0},
        {"Old/old.bmp", FILE_STATE_DELETED, 4, 40000},
        {"X", FILE_STATE_DELETED, 0, 0},
        {"X/x.gif", FILE_STATE_DELETED, 5, 30000},
        {"y.wav", 0, 0, 100},
    };
    for (const Expect& e : expected) {
        CFileNode* n = Find(root.get(), e.path);
        ASSERT_NE(n, nullptr) << e.path << " missing; tree:\n" << all;
        EXPECT_EQ(n->m_pProperties->GetState(), e.state) << e.path;
        if (e.seed) {
            EXPECT_EQ(n->m_pProperties->GetSize(), e.size) << e.path;
            // Deleted files are compared in full too, which works only while their freed clusters
            // have not been written again.
            EXPECT_EQ(ReadThroughRuns(&device, n), Pattern(e.size, e.seed)) << e.path;
        }
    }
    // The Docs folder held nothing but a text file, and it is left out along with the text files.
    // With each parent found, no LostFiles1 folder appears either.
    for (const char* absent : {"notes.txt", "Docs", "LostFiles1", "$MFT", "$Volume", "."}) {
        EXPECT_EQ(Find(root.get(), absent), nullptr) << absent << " must not be listed; tree:\n" << all;
    }
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, a path listed twice would stand next to itself.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << all;
    EXPECT_TRUE(Find(root.get(), "DCIM")->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY);
    // Without the second name, the check of the long one above would pass without having tested
    // the choice between them.
    EXPECT_TRUE(s_dosName) << "the short-name case needs ntfs-3g to set a DOS name";
}

TEST_F(NtfsQuickTree, ResidentCompressedSparseAndEncryptedFiles) {
    ImageDevice device(s_volume->Image());
    FileTree root = Build(&device);
    ASSERT_TRUE(root);

    CFileNode* tiny = Find(root.get(), "DCIM/Holiday/tiny.png");
    ASSERT_NE(tiny, nullptr);
    std::unique_ptr<IDataRunList> list = tiny->m_pProperties->CreateDataRunList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->IsResident());
    // For resident data the run starts at the device sector of the FILE record, not at a cluster,
    // so it must not be multiplied by the cluster size.
    EXPECT_EQ(list->GetRun(0).s64Start, static_cast<i64>(static_cast<CNTFSFileProperties*>(tiny->m_pProperties)->m_u64RecordSector));
    u8 buf[kNtfsResidentDataCapacity] = {};
    u64 length = 0;
    ASSERT_TRUE(ReadNtfsAttributeData(&device, tiny, &length, buf));
    EXPECT_EQ(std::vector<u8>(buf, buf + length), Pattern(300, 6));
    // No resident data for a file kept in clusters, a folder or the root.
    EXPECT_FALSE(ReadNtfsAttributeData(&device, Find(root.get(), "DCIM/a.jpg"), &length, buf));
    // The folder and the root are refused as well as a.jpg, whose data is outside its record.
    EXPECT_FALSE(ReadNtfsAttributeData(&device, Find(root.get(), "DCIM"), &length, buf));
    EXPECT_FALSE(ReadNtfsAttributeData(&device, root.get(), &length, buf));

    CFileNode* sparse = Find(root.get(), "sp.mp3");
    ASSERT_NE(sparse, nullptr);
    list = sparse->m_pProperties->CreateDataRunList();
    ASSERT_TRUE(list);
    bool hole = false;
    // One run marked as a hole is enough. Without this check the zeros compared below could just
    // as well have come from written clusters.
    for (size_t i = 0; i < list->GetRunCount(); ++i) hole |= list->GetRun(i).s64Start == kHoleStart;
    EXPECT_TRUE(hole);
    std::vector<u8> want(300000, 0);
    const std::vector<u8> tail = Pattern(5000, 11);
    std::copy(tail.begin(), tail.end(), want.end() - 5000);
    EXPECT_EQ(ReadThroughRuns(&device, sparse), want);

    EXPECT_TRUE(s_compression) << "ntfs-3g did not mark the folder compressed";
    if (s_compression) {
        CFileNode* c = Find(root.get(), "Comp/c.bmp");
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->m_pProperties->GetAttributes() & FILE_ATTR_COMPRESSED);
        EXPECT_EQ(c->m_pProperties->GetSize(), 200000u);
        // Only the presence of a run list is checked. ReadThroughRuns copies clusters as they are
        // stored, so its output would be compressed data and not the text.
        EXPECT_TRUE(c->m_pProperties->CreateDataRunList());
    }
    EXPECT_TRUE(s_efs) << "ntfs-3g did not take the $EFS stream";
    // The expectation above has already reported a missing stream; going on without one would only
    // add failures that follow from it.
    if (s_efs) {
        CFileNode* e = Find(root.get(), "e.jpg");
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->m_pProperties->GetAttributes() & FILE_ATTR_ENCRYPTED);
        EXPECT_FALSE(e->m_pProperties->GetAttributes() & FILE_ATTR_COMPRESSED);
        std::vector<u8> stream(kNtfsEfsStreamCapacity, 0);
        ASSERT_TRUE(ReadNtfsEfsStream(stream.data(), e, &device, &length));
        EXPECT_EQ(length, 32u);
        EXPECT_EQ(LoadLE32(stream.data()), 32u);
        // An ordinary file has no such stream, and the call says so instead of returning its data.
        EXPECT_FALSE(ReadNtfsEfsStream(stream.data(), Find(root.get(), "DCIM/a.jpg"), &device, &length));
    }
}

TEST_F(NtfsQuickTree, ProgressPhasesPumpAndCancel) {
    // The worker's first read waits for the caller's first pump (the boot sector, read by the
    // caller before the worker starts, does not).
    PumpGate gate;
    PumpGatedDevice<ImageDevice> device(gate, s_volume->Image());
    RecordingCallback cb;
    // The pump opens the gate, so this build can only get past the first worker read if the caller
    // pumps while it waits.
    FileTree root = Build(&device, &cb, [&] { gate.Pumped(); });
    ASSERT_TRUE(root);
    EXPECT_TRUE(gate.ReleasedByPump());
    ASSERT_EQ(cb.phases.size(), 2u);
    EXPECT_EQ(cb.phases[0].first, "NTFS:Reading files");
    EXPECT_EQ(cb.phases[1].first, "NTFS:Building directory tree");
    EXPECT_GT(cb.phases[0].second, 0);
    // The last position set during the whole build is the total announced for the first phase, so
    // reading reports its own completion.
    EXPECT_EQ(cb.lastPos, cb.phases[0].second);
    EXPECT_GT(cb.phases[1].second, 10);
    EXPECT_GT(cb.steps, 10);
    EXPECT_GE(gate.Pumps(), 1);

    // Cancelled at every point of the build: never a tree, never a leak (the sanitizer build
    // checks the latter).
    for (int after : {0, 1, 2, 5, 20, cb.polls / 2, cb.polls + cb.steps - 1}) {
        // A limit of 0 cancels at the first answer. The two limits taken from cb grow with the
        // number of calls in a full build, so they land in the middle and late. These builds pass
        // no pump and rely on the gate having been opened by the first one.
        RecordingCallback cancel(after);
        EXPECT_FALSE(Build(&device, &cancel)) << "cancelled after " << after << " calls";
    }
}

TEST_F(NtfsQuickTree, DamagedVolumes) {
    ImageDevice good(s_volume->Image());
    FileTree reference = Build(&good);
    ASSERT_TRUE(reference);
    // Record positions come from an undamaged build. They hold for each copy, since a copy has the
    // same layout.
    const u64 aSector = static_cast<CNTFSFileProperties*>(Find(reference.get(), "DCIM/a.jpg")->m_pProperties)->m_u64RecordSector;
    const u64 beachSector =
        static_cast<CNTFSFileProperties*>(Find(reference.get(), "DCIM/Holiday/beach.jpeg")->m_pProperties)->m_u64RecordSector;
    u8 boot[512];
    ASSERT_TRUE(good.ReadSectors(boot, 0, 1));
    CNTFSDBR dbr;
    ASSERT_TRUE(dbr.Load(boot));
    // The image is the volume itself, with no partition offset, so a cluster number times the
    // cluster size is already the sector in the file.
    const u64 mftSector = dbr.GetMftCluster() * dbr.GetSectorsPerCluster();
    const u64 mirrSector = dbr.GetMftMirrCluster() * dbr.GetSectorsPerCluster();
    const std::vector<u8> zeros(1024, 0);

    // The $DATA of a.jpg: its mapping pairs, found in the record as it is on disk.
    std::vector<u8> aRecord(1024);
    ASSERT_TRUE(good.ReadSectors(aRecord.data(), aSector, 2));
    // On disk the sector ends hold the sequence number. The true bytes are put back in this memory
    // copy before the attributes are searched.
    RemoveUpdateSequence(aRecord.data(), 1024);
    const u8* data = FindAttribute(aRecord.data(), 1024, kNtfsAttrData, 0);
    ASSERT_TRUE(data && AttrIsNonResident(data));
    // The pairs' place in the image is the record's byte position, plus the attribute's offset in
    // the record, plus the offset of the pairs in the attribute.
    const u64 pairsAt = aSector * 512 + static_cast<u64>(data - aRecord.data()) + AttrPairsOffset(data);

    struct Case {
        const char* what;
        // Changes the copied image before the device is opened on it.
        std::function<void(const std::string&)> damage;
        bool tree;
        const char* gone;     // a path that must be missing (or null)
        const char* present;  // a path that must still be there (or null)
    };
    // Byte 64 of the boot sector gives the record size: 2 means two clusters, 8192 bytes, and 0xF8
    // is -8, meaning 2 to the power 8, 256 bytes. Header 0x55 claims 5 length bytes and 5 offset
    // bytes. A count of 40 would cover 39 sectors, while the record has 2.
    const u8 badHeader = 0x55, bigRecords = 0x02, tinyRecords = 0xF8, usaCount = 40;
    const std::vector<Case> cases = {
        {"$MFT record 0 wiped: the mirror is used",
         [&](const std::string& img) { PatchImage(img, mftSector * 512, zeros.data(), 1024); }, true, nullptr, "DCIM/a.jpg"},
        {"$MFT and $MFTMirr wiped",
         [&](const std::string& img) {
             PatchImage(img, mftSector * 512, zeros.data(), 1024);
             // With the mirror gone as well, nothing is left to locate the rest of the table, so
             // no tree is expected.
             PatchImage(img, mirrSector * 512, zeros.data(), 1024);
         },
         false, nullptr, nullptr},
        {"8192-byte FILE records", [&](const std::string& img) { PatchImage(img, 64, &bigRecords, 1); }, false, nullptr, nullptr},
        {"256-byte FILE records", [&](const std::string& img) { PatchImage(img, 64, &tinyRecords, 1); }, false, nullptr, nullptr},
        {"a file's run list with a 5-byte offset field",
         [&](const std::string& img) { PatchImage(img, pairsAt, &badHeader, 1); }, true, "DCIM/a.jpg", "DCIM/Holiday/beach.jpeg"},
        {"a file's update-sequence count too large",
         [&](const std::string& img) { PatchImage(img, beachSector * 512 + 6, &usaCount, 1); }, true,
         "DCIM/Holiday/beach.jpeg", "DCIM/a.jpg"},
        {"a torn record (second sector's end changed)",
         [&](const std::string& img) {
             const u8 torn[2] = {0xEE, 0xEE};
             // Bytes 1022 and 1023 end the second sector and should equal the sequence number. The
             // mismatch does not cost the file its place in the tree.
             PatchImage(img, beachSector * 512 + 1022, torn, 2);
         },
         true, nullptr, "DCIM/Holiday/beach.jpeg"},
    };
    for (const Case& c : cases) {
        const std::string img = CopyImage();
        c.damage(img);
        ImageDevice device(img);
        FileTree root = Build(&device);
        EXPECT_EQ(root != nullptr, c.tree) << c.what;
        // A case that expects no tree has nothing further to look up.
        if (!root) continue;
        if (c.gone) {
            EXPECT_EQ(Find(root.get(), c.gone), nullptr) << c.what;
        }
        if (c.present) {
            EXPECT_NE(Find(root.get(), c.present), nullptr) << c.what;
        }
        std::remove(img.c_str());
    }
}

TEST_F(NtfsQuickTree, UnreadableSectorsLeaveTheirRecordsOut) {
    ImageDevice good(s_volume->Image());
    FileTree reference = Build(&good);
    ASSERT_TRUE(reference);
    std::vector<std::string> before;
    ListPaths(reference.get(), "", before);
    // This is the first of the record's two sectors, the one with its signature.
    const u64 aSector = static_cast<CNTFSFileProperties*>(Find(reference.get(), "DCIM/a.jpg")->m_pProperties)->m_u64RecordSector;

    // The bad sector's batch piece is re-read sector by sector: only a.jpg's record is lost, and
    // no record of an earlier batch is parsed a second time in its place.
    ImageDevice device(s_volume->Image());
    device.MarkBad(aSector);
    FileTree root = Build(&device);
    ASSERT_TRUE(root);
    std::vector<std::string> after;
    ListPaths(root.get(), "", after);
    std::vector<std::string> expected;
    // The expected list is the full one less a single path. Comparing whole lists also catches a
    // path that was added, not just one that was lost.
    for (const auto& p : before) if (p != "DCIM/a.jpg") expected.push_back(p);
    std::sort(expected.begin(), expected.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, expected);
}

// Points every $FILE_NAME of the record at sector to a new parent record number.
static void SetParent(const std::string& img, u64 sector, u64 parent) {
    ImageDevice device(img);
    std::vector<u8> rec(1024);
    ASSERT_TRUE(device.ReadSectors(rec.data(), sector, 2));
    // The fix-ups are taken out of the memory copy only, to find the attributes. The new bytes go
    // straight into the image, where the fix-ups stay as they are.
    RemoveUpdateSequence(rec.data(), 1024);
    // A record may hold a long and a short name, each with its own parent field. The loop ends
    // when no further name is found.
    for (int i = 0; const u8* a = FindAttribute(rec.data(), 1024, kNtfsAttrFileName, i); ++i) {
        // The parent reference is the first field of the content, and the content's offset is the
        // 16-bit value at 20.
        const u64 at = sector * 512 + static_cast<u64>(a - rec.data()) + LoadLE16(a + 20);
        ASSERT_LT(at % 512, 504u);  // the field lies clear of a sector end
        // Six bytes are the record number; the two after them hold the parent's sequence number
        // and are left unchanged.
        u8 ref[6];
        for (int b = 0; b < 6; ++b) ref[b] = static_cast<u8>(parent >> (8 * b));
        PatchImage(img, at, ref, 6);
    }
}

TEST_F(NtfsQuickTree, OrphansGoToLostFiles) {
    ImageDevice good(s_volume->Image());
    FileTree reference = Build(&good);
    ASSERT_TRUE(reference);
    auto sectorOf = [&](const char* path) {
        return static_cast<CNTFSFileProperties*>(Find(reference.get(), path)->m_pProperties)->m_u64RecordSector;
    };
    auto numberOf = [&](const char* path) {
        std::vector<u8> rec(1024);
        EXPECT_TRUE(good.ReadSectors(rec.data(), sectorOf(path), 2));
        // The number is read from the record's own header and not worked out from its sector.
        return static_cast<u64>(GetFileRecordNumber(rec.data()));
    };
    const u64 x = numberOf("X"), old = numberOf("Old"), y = numberOf("y.wav");
    ASSERT_GT(x, 24u);
    // The case of two folders naming each other depends on which one is examined first, so the
    // order of their record numbers is made sure of here.
    ASSERT_GT(old, x);

    struct Case {
        const char* what;
        // Paths are looked up in the undamaged tree, so a record can still be found after another
        // change has moved its folder.
        std::vector<std::pair<const char*, u64>> parents;  // record (by path) -> new parent
        std::vector<const char*> present, gone;
    } cases[] = {
        {"a file whose parent is now a file", {{"X/x.gif", y}}, {"LostFiles1/x.gif"}, {"X", "y.wav/x.gif"}},
        {"a folder the walk never reaches keeps its files",
         {{"X", y}},
         {"LostFiles1/X", "LostFiles1/X/x.gif"},
         {"X"}},
        {"two folders naming each other: the first examined adopts the second",
         {{"X", old}, {"Old", x}},
         {"LostFiles1/Old/X/x.gif", "LostFiles1/Old/old.bmp"},
         {"X", "Old", "LostFiles1/X"}},
    };
    for (const Case& c : cases) {
        const std::string img = CopyImage();
        // The changes are all made before the device is opened, so the build sees both ends of a
        // cycle at once.
        for (const auto& [path, parent] : c.parents) SetParent(img, sectorOf(path), parent);
        ImageDevice device(img);
        FileTree root = Build(&device);
        ASSERT_TRUE(root) << c.what;
        std::vector<std::string> paths;
        ListPaths(root.get(), "", paths);
        std::string all;
        for (const auto& p : paths) all += p + "\n";
        for (const char* p : c.present) EXPECT_NE(Find(root.get(), p), nullptr) << c.what << ": " << p << "\n" << all;
        for (const char* p : c.gone) EXPECT_EQ(Find(root.get(), p), nullptr) << c.what << ": " << p << "\n" << all;
        // One folder takes in the orphans of the whole volume; a second one is never started in
        // these cases.
        EXPECT_EQ(Find(root.get(), "LostFiles2"), nullptr) << c.what;
        EXPECT_EQ(Find(root.get(), "LostFiles1")->m_pProperties->GetState(), FILE_STATE_TEMPORARY);
        std::remove(img.c_str());
    }
}

TEST(NtfsQuickTreeNoVolume, NotNtfsGivesNoTree) {
    // mkstemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/sv-ntfs-empty-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    std::vector<u8> zeros(1 << 20, 0);
    ASSERT_EQ(::write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
    ::close(fd);
    ImageDevice device(tmpl);
    NtfsBuildParams params;
    InitNtfsBuildParams(&params, &device);
    // No callback is given, and without a valid boot sector the result is null.
    EXPECT_EQ(BuildNtfsTree(&params, &device, nullptr), nullptr);
    // The file has 2048 sectors. The total is one less because NTFS keeps the last sector of a
    // volume for the copy of its boot sector.
    EXPECT_EQ(params.partition.GetTotalSectors(), 2047u);
    std::remove(tmpl);
}

TEST(NtfsRecordBatch, SlotsFollowRecordBoundariesAndTheSectorTable) {
    // Batch sectors: 0 the tail of a record cut off by an unreadable stretch, 1-2 a.jpg, 3-4
    // b.bmp, whose two halves lie in two different runs (sectors 501 and 900 of the device). a.jpg
    // lies past the first 2^32 sectors: its sector keeps all 64 bits.
    const std::vector<u8> a = HandRecord({FileNameAttr(u"a.jpg", 5)});
    const std::vector<u8> b = HandRecord({FileNameAttr(u"b.bmp", 5)});
    // The filler leaves sector 0 without a FILE signature, as the second half of a record would
    // be.
    std::vector<u8> batch(5 * 512, 0xAB);
    std::copy(a.begin(), a.end(), batch.begin() + 512);
    std::copy(b.begin(), b.end(), batch.begin() + 3 * 512);
    const u64 high = (u64{1} << 32) + 400;
    // One device sector for each batch sector. Neighbours in the batch need not be neighbours on
    // the device, so a record's place has to be looked up here and not counted from the first
    // entry.
    const u64 sectors[5] = {99, high, high + 1, 501, 900};
    // The device has 1024 sectors, far fewer than a.jpg's position, so the record's bytes can only
    // come from the batch.
    MemDevice device(1024);
    NtfsRecordTable table;
    table.mft.bSectorsPerRecord = 2;
    // The batch starts at sector 41 of the table. With 2 sectors to a record, that is the second
    // half of record 20; record 21 starts at sector 42, batch sector 1, and record 22 at sector
    // 44, batch sector 3.
    ParseMftRecordBatch(&table, batch.data(), 5, 2, 41, 1, 0, table.mft.runs, &device, sectors);
    // The cut-off half at the front gives no entry.
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].s64MftRecordNumber, 21);
    EXPECT_EQ(table.entries[0].u64RecordSector, high);
    // The position is kept twice, in the table entry and in the file's properties, and neither may
    // drop the upper 32 bits.
    EXPECT_EQ(static_cast<CNTFSFileProperties*>(table.entries[0].pProperties)->m_u64RecordSector, high);
    EXPECT_STREQ(table.entries[0].pProperties->GetName(), "a.jpg");
    EXPECT_EQ(table.entries[0].s64ParentRef, 5);
    EXPECT_EQ(table.entries[1].s64MftRecordNumber, 22);
    // A record split over two runs is placed by its first half, at 501 and not at 900.
    EXPECT_EQ(table.entries[1].u64RecordSector, 501u);
    EXPECT_STREQ(table.entries[1].pProperties->GetName(), "b.bmp");
    // The batch buffer is handed back with its fix-ups in place.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), batch.begin() + 512));
}
