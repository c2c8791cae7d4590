/*
 * Recovers files from an in-memory disk with a known pattern and compares what lands on the real
 * file system, byte for byte, with the sectors it should have come from. The tests build a Tree
 * with hand-written data runs, then pass one node to RecoverFileCore through RecoverOne, or a
 * folder to RecoverFolder directly or through WalkInto. Results are judged from the files, the
 * callback's counts and the captured log. A run {c, n} starts at the volume's first sector plus c
 * times the sectors per cluster. Separate tests cover the per-node lock and the layout of the
 * encrypted stream's headers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <mutex>
#include <sys/mount.h>
#include <thread>

#include "filesystems/EfsRawStream.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/RecoveredFiles.h"
#include "tests/writer/WriterFixtures.h"

using namespace writer_test;

namespace {

// Fills sectors [first, first + count) with bytes that name their own position.
void FillPattern(FailingMemoryDevice& dev, u64 first, u64 count) {
    // The value is cut to one byte, so the pattern repeats every 256 sectors: sector 1 begins with
    // 7, and sectors 0 and 256 both begin with 0. Runs that a test must tell apart should not lie
    // a multiple of 256 sectors from each other.
    for (u64 s = first; s < first + count; ++s)
        for (u32 i = 0; i < kSectorSize; ++i) dev.Sector(s)[i] = static_cast<u8>((s * 7 + i / 2) ^ (i * 13));
}

// Takes n bytes straight from the device's memory, past the end of the first sector if n is larger
// than 512. This relies on the sectors lying one after another in memory.
std::string Bytes(FailingMemoryDevice& dev, u64 sector, size_t n) {
    return std::string(reinterpret_cast<const char*>(dev.Sector(sector)), n);
}

// Each call gets a fresh context, so no counter or state carries over from one file to the next.
// The result code is that of RecoverFileCore, and path is used as given, without the renaming a
// folder walk does.
int RecoverOne(CFileNode* node, IStorageDevice* dev, const std::string& path, IFileRecoverCallback* cb = nullptr) {
    RecoveryContext ctx;
    ctx.pCallback = cb;
    ctx.pDevice = dev;
    return RecoverFileCore(ctx, node, path.c_str());
}

// Compares whole lines, so a message with anything before or after the expected text does not
// count.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(RecoveryWriter, PlainRunsHolesAndSizes) {
    FailingMemoryDevice dev(4096);
    FillPattern(dev, 0, 4096);
    Tree tree(100, 4);  // volume at sector 100, 4 sectors per cluster
    TempDir dir;
    CFileNode* root = tree.Root();

    // 1,000 bytes in one cluster of 4 sectors: 1,000 bytes written, the 4 sectors read once.
    CFileNode* small = tree.File(root, "small.jpg", 1000, {{10, 1}});
    RecordingCallback cb;
    // The device adds up its reads over all calls, so both counters are cleared right before the
    // file they are meant to measure.
    dev.m_reads = dev.m_sectorsRead = 0;
    ASSERT_EQ(RecoverOne(small, &dev, dir.Path() + "/small.jpg", &cb), RECOVER_OK);
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/small.jpg"), Bytes(dev, 100 + 40, 1000));
    EXPECT_EQ(dev.m_reads, 1u);
    // 1,000 bytes would fit in two sectors, but the read covers the whole cluster; just the output
    // is cut to the file's size.
    EXPECT_EQ(dev.m_sectorsRead, 4u);
    EXPECT_EQ(cb.bytes, 1000u);
    EXPECT_EQ(cb.files, 1);
    EXPECT_EQ(cb.names, std::vector<std::string>{"small.jpg"});

    // A sparse NTFS file: data, a hole of 2 clusters, data, cut by the size.
    CFileNode* sparse = tree.File(root, "sparse.bin", 4 * 2048 + 100, {{5, 1}, {-1, 2}, {300, 2}});
    ASSERT_EQ(RecoverOne(sparse, &dev, dir.Path() + "/sparse.bin"), RECOVER_OK);
    // The size is 8,292 bytes. Cluster 5 gives 2,048 bytes from sector 100 + 5 * 4 = 120, the hole
    // gives 4,096 zeros, and the remaining 2,148 come from sector 100 + 300 * 4 = 1300, which is
    // one whole cluster and 100 bytes of the next.
    std::string expected = Bytes(dev, 120, 2048) + std::string(4096, '\0') + Bytes(dev, 100 + 1200, 2148);
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/sparse.bin"), expected);

    // A run of more than 128 sectors is read in pieces of 128.
    CFileNode* big = tree.File(root, "big.bin", 300 * 512, {{200, 80}});
    dev.m_reads = 0;
    ASSERT_EQ(RecoverOne(big, &dev, dir.Path() + "/big.bin"), RECOVER_OK);
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/big.bin"), Bytes(dev, 900, 300 * 512));
    // The file needs 300 sectors and its run holds 80 * 4 = 320. Three reads fit both: 128 + 128
    // and then 44 or 64.
    EXPECT_EQ(dev.m_reads, 3u);

    // An EXT2 sparse file marks holes with start 0.
    auto* ext = CreateExt2FileProperties();
    ext->m_strName = "e.dat";
    ext->m_u64Size = 3 * 2048;
    ext->m_wAttributes = FILE_ATTR_SPARSE;
    CExt2DataRunList extRuns;
    extRuns.AppendRun({0, 1});
    extRuns.AppendRun({7, 2});
    ext->m_pPackedRuns.reset(CreatePackedDataRuns(&extRuns));
    CFileNode* e = tree.Attach(root, ext);
    ASSERT_EQ(RecoverOne(e, &dev, dir.Path() + "/e.dat"), RECOVER_OK);
    // If start 0 were taken as data, the first 2,048 bytes would be the pattern of sector 100 and
    // not zeros. The second run begins at sector 100 + 7 * 4 = 128.
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/e.dat"), std::string(2048, '\0') + Bytes(dev, 128, 4096));

    // Refusals that happen before anything is created.
    CFileNode* folder = tree.Folder(root, "f");
    EXPECT_EQ(RecoverOne(folder, &dev, dir.Path() + "/f"), RECOVER_FAILED);
    EXPECT_EQ(RecoverOne(nullptr, &dev, dir.Path() + "/null"), RECOVER_FAILED);
    // Missing runs are an error just when the size says there is data: 10 bytes without runs fails
    // and leaves no file, while 0 bytes without runs succeeds and makes an empty one.
    CFileNode* noRuns = tree.File(root, "none", 10, {});
    EXPECT_EQ(RecoverOne(noRuns, &dev, dir.Path() + "/none"), RECOVER_FAILED);
    EXPECT_FALSE(Exists(dir.Path() + "/none"));
    CFileNode* empty = tree.File(root, "empty", 0, {});
    EXPECT_EQ(RecoverOne(empty, &dev, dir.Path() + "/empty"), RECOVER_OK);
    EXPECT_TRUE(Exists(dir.Path() + "/empty"));
    // This node is not attached to the tree, so the writer finds no file system above it. For the
    // same reason the test deletes the node and its properties itself.
    CFileNode* orphan = CreateFileNode();
    orphan->m_pProperties = tree.NtfsProps("o", 10, {{1, 1}});
    StartLogCapture();
    EXPECT_EQ(RecoverOne(orphan, &dev, dir.Path() + "/o"), RECOVER_FAILED);
    EXPECT_TRUE(HasLine(StopLogCapture(), "Failed to get file system info."));
    delete orphan->m_pProperties;
    delete orphan;
}

TEST(RecoveryWriter, ABadSectorCostsOnlyItsOwnBytes) {
    FailingMemoryDevice dev(2048);
    FillPattern(dev, 0, 2048);
    // 5 and 6 are neighbours and must be logged as one range; 200 lies in a later 128-sector piece
    // and gets its own line.
    dev.m_bad = {5, 6, 200};
    Tree tree(0, 1);
    TempDir dir;
    const u64 size = 300 * 512 - 17;
    CFileNode* f = tree.File(tree.Root(), "f.bin", size, {{0, 300}});
    StartLogCapture();
    ASSERT_EQ(RecoverOne(f, &dev, dir.Path() + "/f.bin"), RECOVER_OK);
    std::vector<std::string> log = StopLogCapture();

    std::string got = ReadWholeFile(dir.Path() + "/f.bin");
    ASSERT_EQ(got.size(), size);
    for (u64 s = 0; s < 300; ++s) {
        // The size is 17 bytes short of 300 sectors, so the last sector contributes 512 - 17 = 495
        // bytes and the others 512.
        size_t n = std::min<size_t>(512, size - s * 512);
        std::string want = dev.m_bad.count(s) ? std::string(n, '\0') : Bytes(dev, s, n);
        ASSERT_EQ(got.substr(s * 512, n), want) << "sector " << s;
    }
    EXPECT_TRUE(HasLine(log, "Unreadable sectors 5-6 written as zeros"));
    EXPECT_TRUE(HasLine(log, "Unreadable sector 200 written as zeros"));

    // A run that points past the device reads as zeros instead of failing the file, costs no
    // sector-by-sector retries and is logged as one range.
    CFileNode* past = tree.File(tree.Root(), "past.bin", 1 << 20, {{5000, 2048}});
    dev.m_reads = 0;
    StartLogCapture();
    ASSERT_EQ(RecoverOne(past, &dev, dir.Path() + "/past.bin"), RECOVER_OK);
    log = StopLogCapture();
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/past.bin"), std::string(1 << 20, '\0'));
    // 1 MiB is 2,048 sectors, or 16 pieces of 128. A count of 16 therefore means one failed read
    // per piece and no retries.
    EXPECT_EQ(dev.m_reads, 16u);
    // The whole log is compared, so a second line of any kind fails the test. The range ends at
    // 5000 + 2048 - 1 = 7047.
    EXPECT_EQ(log, std::vector<std::string>{"Unreadable sectors 5000-7047 written as zeros"});
}

TEST(RecoveryWriter, TimesAndReadOnly) {
    FailingMemoryDevice dev(64);
    Tree tree(0, 1, FS_FAT32);
    TempDir dir;
    const char* oldTz = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // oldTz is just tested for null, to choose between restoring the variable and removing it.
    std::string saved = oldTz ? oldTz : "";
    // In this notation the sign is reversed: CET-1 is one hour ahead of UTC, with no summer time.
    // The C library takes up the change at tzset.
    setenv("TZ", "CET-1", 1);
    tzset();

    const i64 wall = 1600000000;
    // A FILETIME counts units of 100 nanoseconds, 10,000,000 to the second, from 1601; the
    // constant moves the Unix time to that start.
    const u64 ft = static_cast<u64>(wall) * 10000000ULL + kFileTimeUnixEpoch;
    auto* fat = CreateFATFileProperties();
    fat->SetName("t.jpg", 5);
    fat->m_u64Size = 10;
    fat->m_ftModification = ft;
    fat->m_ftAccess = 0;  // an FAT entry without an access date
    fat->m_wAttributes = FILE_ATTR_READONLY | FILE_ATTR_HIDDEN;
    CFATDataRunList runs;
    runs.AppendRun({1, 1});
    fat->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    CFileNode* node = tree.Attach(tree.Root(), fat);
    std::string path = dir.Path() + "/t.jpg";
    ASSERT_EQ(RecoverOne(node, &dev, path), RECOVER_OK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, wall - 3600);  // the local FAT time, one hour ahead of UTC
    EXPECT_NE(st.st_atim.tv_sec, 0);            // a missing time is left alone, not set to 1601
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // NTFS times are UTC already.
    CNTFSFileProperties* ntfsProps = tree.NtfsProps("n.jpg", 10, {{1, 1}});
    ntfsProps->m_ftModification = ft;
    CFileNode* n = tree.Attach(tree.Root(), ntfsProps);
    ASSERT_EQ(RecoverOne(n, &dev, dir.Path() + "/n.jpg"), RECOVER_OK);
    ASSERT_EQ(stat((dir.Path() + "/n.jpg").c_str(), &st), 0);
    // Both files hang in the same FAT32 tree and carry the same time value, yet this one is not
    // shifted. The choice between local time and UTC thus follows the file's own properties and
    // not the volume's type.
    EXPECT_EQ(st.st_mtim.tv_sec, wall);

    // The time zone belongs to the whole process, so it is put back for the tests that run after
    // this one.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The return value does not tell success: it is 1 for walks that end cancelled or failed too, and
// 0 for the unchecked folder. The outcome has to be read from args.nResult, and single refused
// files from args.dwFailedFiles.
int WalkInto(CFileNode* folder, IStorageDevice* dev, const std::string& dest, RecoverFolderArgs& args,
             IFileRecoverCallback* cb = nullptr, std::string* created = nullptr) {
    return RecoverFolder(cb, dev, folder, &args, dest.c_str(), created);
}

TEST(RecoveryWriterFolders, HostileNamesStayInsideAndNamesAreNumbered) {
    FailingMemoryDevice dev(256);
    FillPattern(dev, 0, 256);
    Tree tree(0, 1);
    TempDir dir;
    CFileNode* top = tree.Folder(tree.Root(), "Photos");
    // With the extension the name has 304 bytes, more than the 255 that common Linux file systems
    // accept, so the writer has to shorten it.
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "\xE6\x97\xA5";  // 300 bytes
    longName += ".jpg";
    const std::vector<std::string> names = {"..",       ".",        "a/b",       "",         "\n",
                                            longName,   "a.jpg",    "a.jpg",     "a.jpg",    "README",
                                            "README",   "../../x",  "A.JPG"};
    // Entry i has 100 + i bytes from sector i, so content and length tell which of several equal
    // names a file came from. The third "a.jpg" is entry 8: 108 bytes from sector 8, expected as
    // a_001.jpg.
    for (size_t i = 0; i < names.size(); ++i) tree.File(top, names[i], 100 + i, {{static_cast<i64>(i), 1}});
    CFileNode* sub = tree.Folder(top, "..");
    tree.File(sub, "inner.jpg", 5, {{3, 1}});
    CFileNode* sub2 = tree.Folder(top, "..");
    tree.File(sub2, "inner.jpg", 6, {{4, 1}});
    tree.File(top, "skipped.jpg", 5, {{3, 1}}, 0, CHECK_NONE);

    std::string dest = dir.Path() + "/out";
    RecoverFolderArgs args;
    RecordingCallback cb;
    std::string created;
    ASSERT_EQ(WalkInto(top, &dev, dest, args, &cb, &created), 1);
    EXPECT_EQ(args.nResult, RECOVER_OK);
    EXPECT_EQ(created, dest + "/Photos");
    EXPECT_EQ(cb.files, static_cast<int>(names.size()) + 2);

    // Lists the parent of the destination, so a file that climbed out of "out" by its name would
    // appear here as an extra entry.
    std::vector<std::string> files = ListFiles(dir.Path());
    std::string cutName = MakeSafeNameComponent(longName, NameForm::Plain);
    // "" and "\n" both become "_" and are numbered; the folders named ".." meet the file "__".
    std::vector<std::string> expected = {
        "out/Photos/__",           "out/Photos/_",          "out/Photos/a_b",       "out/Photos/__000",
        "out/Photos/__001",        "out/Photos/" + cutName, "out/Photos/a.jpg",     "out/Photos/a_000.jpg",
        "out/Photos/a_001.jpg",    "out/Photos/README",     "out/Photos/README_000", "out/Photos/.._.._x",
        "out/Photos/A.JPG",        "out/Photos/___000/inner.jpg", "out/Photos/___001/inner.jpg"};
    // The list above follows the order of the names array; sorting it gives the order in which
    // ListFiles returns its paths.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(ReadWholeFile(dest + "/Photos/a_001.jpg"), Bytes(dev, 8, 108));
    EXPECT_EQ(ReadWholeFile(dest + "/Photos/___001/inner.jpg"), Bytes(dev, 4, 6));

    // A second walk into the same destination makes Photos_000.
    RecoverFolderArgs again;
    ASSERT_EQ(WalkInto(top, &dev, dest, again, nullptr, &created), 1);
    EXPECT_EQ(created, dest + "/Photos_000");
    EXPECT_TRUE(Exists(dest + "/Photos_000/a_001.jpg"));
}

TEST(RecoveryWriterFolders, UncheckedFoldersAndRefusedFilesLeaveNothing) {
    FailingMemoryDevice dev(64);
    Tree tree(0, 16);  // 16 sectors per cluster: compressed files cannot be decoded
    TempDir dir;
    CFileNode* unchecked = tree.Folder(tree.Root(), "U", CHECK_NONE);
    tree.File(unchecked, "x.jpg", 5, {{0, 1}});
    RecoverFolderArgs args;
    EXPECT_EQ(WalkInto(unchecked, &dev, dir.Path() + "/d", args), 0);
    EXPECT_TRUE(ListFiles(dir.Path()).empty());

    CFileNode* top = tree.Folder(tree.Root(), "C");
    // One data cluster followed by 15 hole clusters makes up a compressed unit of 16 clusters.
    tree.File(top, "packed.jpg", 5000, {{0, 1}, {-1, 15}}, FILE_ATTR_COMPRESSED);
    tree.File(top, "plain.jpg", 5, {{0, 1}});
    tree.File(top, "forged\nFailed.jpg", 5000, {{0, 1}, {-1, 15}}, FILE_ATTR_COMPRESSED);
    RecoverFolderArgs args2;
    StartLogCapture();
    ASSERT_EQ(WalkInto(top, &dev, dir.Path() + "/d", args2), 1);
    std::vector<std::string> log = StopLogCapture();
    EXPECT_EQ(args2.nResult, RECOVER_OK);
    EXPECT_EQ(args2.dwFailedFiles, 2u);
    EXPECT_TRUE(HasLine(log, "Failed to recover file: packed.jpg"));
    // A name cannot break a log line.
    EXPECT_TRUE(HasLine(log, "Failed to recover file: forged?Failed.jpg"));
    // The refused file's reserved name is gone again; no empty file looks recovered.
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"d/C/plain.jpg"});

    // The single-file entry with the mutex logs its own line and leaves no file.
    RecoverFileArgs fileArgs;
    StartLogCapture();
    // The first child is packed.jpg, the first file added to the folder. Here a refused file makes
    // the call itself return 0, whereas the walk above counted it and went on.
    EXPECT_EQ(RecoverFile(nullptr, &dev, top->m_pFirstChild, &fileArgs, (dir.Path() + "/p.jpg").c_str(), 1), 0);
    log = StopLogCapture();
    EXPECT_EQ(fileArgs.nResult, RECOVER_FAILED);
    EXPECT_TRUE(HasLine(log, "Failed to recover file :" + dir.Path() + "/p.jpg"));
    EXPECT_FALSE(Exists(dir.Path() + "/p.jpg"));
}

TEST(RecoveryWriterFolders, CancelStopsTheWalkAndRemovesThePartialFile) {
    FailingMemoryDevice dev(4096);
    FillPattern(dev, 0, 4096);
    Tree tree(0, 1);
    TempDir dir;
    CFileNode* top = tree.Folder(tree.Root(), "T");
    tree.File(top, "first.bin", 200 * 512, {{0, 200}});
    tree.File(top, "second.bin", 1000 * 512, {{200, 1000}});
    tree.File(top, "third.bin", 10, {{0, 1}});
    RecordingCallback cb;
    // The limit is 256,000 bytes. The first file takes 102,400 of them, so the cancel comes about
    // 300 sectors into the 1,000 of the second file.
    cb.cancelAfterBytes = 200 * 512 + 300 * 512;  // inside the second file
    RecoverFolderArgs args;
    int pumps = 0;
    args.pump = [&pumps] { ++pumps; };
    ASSERT_EQ(WalkInto(top, &dev, dir.Path(), args, &cb), 1);
    EXPECT_EQ(args.nResult, RECOVER_CANCELLED);
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"T/first.bin"});
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/T/first.bin"), Bytes(dev, 0, 200 * 512));
    // The second file was announced before it was cancelled and so is listed; the third was not
    // reached.
    EXPECT_EQ(cb.names, (std::vector<std::string>{"first.bin", "second.bin"}));

    // Cancelled when a file has just been finished: that file stays whole, the walk ends there.
    struct StopAfterFirstFile : RecordingCallback {
        int AddFiles(int n) override {
            RecordingCallback::AddFiles(n);
            // A negative result from the callback asks the writer to cancel. AddFiles is called
            // when a file is complete, so there is no partial file to remove at that point.
            return -1;
        }
    } stopAfterFirst;
    TempDir second;
    RecoverFolderArgs args2;
    ASSERT_EQ(WalkInto(top, &dev, second.Path(), args2, &stopAfterFirst), 1);
    EXPECT_EQ(args2.nResult, RECOVER_CANCELLED);
    EXPECT_EQ(ListFiles(second.Path()), std::vector<std::string>{"T/first.bin"});
    EXPECT_EQ(ReadWholeFile(second.Path() + "/T/first.bin"), Bytes(dev, 0, 200 * 512));

    // Cancelled before its data: the same, through the single-file entry.
    RecordingCallback stopAtOnce;
    stopAtOnce.cancelAfterBytes = 1;
    EXPECT_EQ(RecoverOne(top->m_pFirstChild, &dev, dir.Path() + "/c.bin", &stopAtOnce), RECOVER_CANCELLED);
    EXPECT_FALSE(Exists(dir.Path() + "/c.bin"));
}

TEST(RecoveryWriterFolders, AFullDestinationIsAFailure) {
    TempDir dir;
    std::string mnt = dir.Path() + "/small";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    FailingMemoryDevice dev(2048);
    FillPattern(dev, 0, 2048);
    Tree tree(0, 1);
    CFileNode* top = tree.Folder(tree.Root(), "F");
    // The file system holds 262,144 bytes. This file takes 65,536 and fits, while huge.bin needs
    // 460,800 and runs out of space partway. after.bin can then be written just because the
    // partial huge.bin has been removed and its space is free again.
    tree.File(top, "fits.bin", 64 * 1024, {{0, 128}});
    tree.File(top, "huge.bin", 900 * 512, {{0, 900}});
    tree.File(top, "after.bin", 1000, {{0, 2}});
    RecoverFolderArgs args;
    RecordingCallback cb;
    StartLogCapture();
    int ret = WalkInto(top, &dev, mnt, args, &cb);
    std::vector<std::string> log = StopLogCapture();
    std::vector<std::string> files = ListFiles(mnt);
    // The mount is released before the first assertion on the results, since a failing ASSERT
    // would leave the test with it still in place. The file list is therefore taken beforehand.
    umount(mnt.c_str());
    ASSERT_EQ(ret, 1);
    EXPECT_EQ(args.nResult, RECOVER_OK);
    EXPECT_EQ(args.dwFailedFiles, 1u);
    EXPECT_TRUE(HasLine(log, "Failed to recover file: huge.bin"));
    EXPECT_EQ(files, (std::vector<std::string>{"F/after.bin", "F/fits.bin"}));
    // A file that failed partway is not reported through AddFiles, so the callback counts the two
    // complete ones.
    EXPECT_EQ(cb.files, 2);
}

TEST(RecoveryWriterFolders, FilesOfAFolderThatCannotBeMadeGoToTheDestination) {
    FailingMemoryDevice dev(64);
    FillPattern(dev, 0, 64);
    Tree tree(0, 1);
    TempDir dir;
    // The top folder's name is taken by a file we cannot replace; numbering finds Top_000.
    std::string dest = dir.Path();
    ASSERT_TRUE(Shell("touch '" + dest + "/Top'"));
    CFileNode* top = tree.Folder(tree.Root(), "Top");
    CFileNode* deep = top;
    // 205 levels below Top exceed the depth to which the writer makes folders. The file at the
    // bottom must still be recovered.
    for (int i = 0; i < 205; ++i) deep = tree.Folder(deep, "d");
    tree.File(deep, "deep.jpg", 10, {{1, 1}});
    RecoverFolderArgs args;
    std::string created;
    ASSERT_EQ(WalkInto(top, &dev, dest, args, nullptr, &created), 1);
    EXPECT_EQ(created, dest + "/Top_000");
    // Folders nested too deeply are not made; the file lands in the destination itself.
    EXPECT_EQ(ReadWholeFile(dest + "/deep.jpg"), Bytes(dev, 1, 10));
}

TEST(RecoveryWriterFolders, AnUncreatableDestinationIsAFailure) {
    FailingMemoryDevice dev(8);
    Tree tree(0, 1);
    TempDir dir;
    ASSERT_TRUE(Shell("touch '" + dir.Path() + "/file'"));
    CFileNode* top = tree.Folder(tree.Root(), "T");
    tree.File(top, "a.jpg", 5, {{0, 1}});
    RecoverFolderArgs args;
    // "file" is a regular file, so no folder can be made below it. Unlike a single refused file,
    // which leaves nResult at RECOVER_OK, this fails the walk as a whole.
    ASSERT_EQ(WalkInto(top, &dev, dir.Path() + "/file/below", args), 1);
    EXPECT_EQ(args.nResult, RECOVER_FAILED);
}

TEST(RecoveryWriterLocks, ExtractionOfOneNodeIsSerialised) {
    FailingMemoryDevice dev(512);
    FillPattern(dev, 0, 512);
    Tree tree(0, 1);
    TempDir dir;
    CFileNode* node = tree.File(tree.Root(), "same.jpg", 256 * 512, {{0, 256}});
    char expectedName[32];
    // The lock name is "File" and the node's address in upper-case hexadecimal without padding, so
    // a node at 0x7F12 gives File7F12. Threads that extract the same node meet on one name, and
    // different live nodes have different names.
    std::snprintf(expectedName, sizeof expectedName, "File%" PRIxPTR, reinterpret_cast<uintptr_t>(node));
    EXPECT_EQ(FileMutexName(node), expectedName);

    // The first extraction holds the node: once it is inside, the other threads start theirs, and
    // it waits until one of them is inside too, or long enough that one would surely be without the
    // lock. Without the lock the overlap is certain, not left to the scheduler.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<bool> held{false};
    std::atomic<bool> holding{false};
    struct Counting : RecordingCallback {
        std::atomic<int>* inside;
        std::atomic<int>* most;
        std::atomic<bool>* held;
        std::atomic<bool>* holding;
        int SetCurrentFile(const char*) override {
            int now = ++*inside;
            int seen = *most;
            // Raises most to now unless another thread has already stored a higher value. A failed
            // exchange loads the current value into seen, so the condition is tested again with
            // fresh data.
            while (now > seen && !most->compare_exchange_weak(seen, now)) {
            }
            // exchange returns the earlier value, so just one call among all threads enters. It
            // waits up to 100 * 5 ms, half a second, and with a working lock it uses the whole
            // time because nobody else gets inside.
            if (!held->exchange(true)) {
                *holding = true;
                for (int i = 0; i < 100 && inside->load() < 2; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return 0;
        }
        // Ends the span opened by SetCurrentFile. This has to happen while the lock is still held,
        // or the next thread could raise inside to 2 without a real overlap.
        int AddFiles(int) override {
            --*inside;
            return 0;
        }
    };
    std::vector<std::thread> threads;
    // Each thread has its own callback, but the four pointers lead to the shared counters. A
    // thread writes the same path ten times, so an existing file there must not make the
    // extraction fail.
    auto extract = [&](int t) {
        Counting cb;
        cb.inside = &inside;
        cb.most = &most;
        cb.held = &held;
        cb.holding = &holding;
        for (int i = 0; i < 10; ++i) {
            RecoverFileArgs args;
            std::string path = dir.Path() + "/copy" + std::to_string(t);
            EXPECT_EQ(RecoverFile(&cb, &dev, node, &args, path.c_str(), 0), 1);
        }
    };
    threads.emplace_back(extract, 0);
    // Gives the first thread about ten seconds to get inside. Starting the other five earlier
    // could let one of them become the holder.
    for (int i = 0; i < 10000 && !holding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(holding) << "the first extraction never reached the file";
    for (int t = 1; t < 6; ++t) threads.emplace_back(extract, t);
    for (auto& th : threads) th.join();
    EXPECT_EQ(most.load(), 1);
    // Lock names must not pile up: once the last user of a name is gone, the name has to be
    // dropped from the table.
    EXPECT_EQ(CNamedMutexLock::ActiveNameCount(), 0u);
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/copy3"), Bytes(dev, 0, 256 * 512));
}

TEST(EfsRawStream, HeadersHoldTheirFields) {
    u8 h[kEfsStreamHeaderSize];
    BuildEfsStreamHeader(h, 700);
    // The bytes 0xCC 0x02 at offset 50 are the one part here that depends on the argument: 0x2CC
    // is 716, the key stream's 700 bytes plus 16. The names are stored as UTF-16, low byte first.
    const u8 expectedStream[kEfsStreamHeaderSize] = {
        0x00, 0x01, 0, 0, 'R', 0, 'O', 0, 'B', 0, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E, 0, 0, 0,
        'N',  0,    'T', 0, 'F', 0, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
        0x10, 0x19, 0xCC, 0x02, 0, 0, 'G', 0, 'U', 0, 'R', 0, 'E', 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(h, expectedStream, sizeof h));

    u8 d[kEfsDataStreamHeaderSize];
    BuildEfsDataStreamHeader(d);
    // The leading 42 is the length of all bytes listed here. The 14 counts the bytes of the name
    // after it, seven UTF-16 characters.
    const u8 expectedData[kEfsDataStreamHeaderSize] = {
        42, 0, 0, 0, 'N', 0, 'T', 0, 'F', 0, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        14, 0, 0, 0, ':', 0, ':', 0, '$', 0, 'D', 0, 'A', 0, 'T', 0, 'A', 0};
    EXPECT_EQ(0, std::memcmp(d, expectedData, sizeof d));

    u8 b[kEfsBlockHeaderSize];
    BuildEfsBlockHeader(b, 1024, 3, 700);
    // The first field covers header and data together: 512 + 1,024 = 1,536.
    EXPECT_EQ(LoadLE32(b + 0), 1024u + 512);
    // The text contains zero bytes, so it is compared by length; a string comparison would stop
    // after the G.
    EXPECT_EQ(0, std::memcmp(b + 4, "G\0U\0R\0E\0", 8));
    EXPECT_EQ(LoadLE16(b + 18), 3u);
    EXPECT_EQ(LoadLE32(b + 24), 0x1F0u);
    // The valid length, 700, is stored twice, while offset 44 holds the 1,024 bytes the block
    // really carries. The difference of 324 is padding.
    EXPECT_EQ(LoadLE32(b + 28), 700u);
    EXPECT_EQ(LoadLE32(b + 32), 700u);
    EXPECT_EQ(LoadLE32(b + 36), 0x10100000u);
    EXPECT_EQ(LoadLE32(b + 40), 0x1010Bu);
    EXPECT_EQ(LoadLE32(b + 44), 1024u);
    EXPECT_TRUE(std::all_of(b + 48, b + 512, [](u8 v) { return v == 0; }));
    // Lengths go up to the next multiple of 512, and an exact multiple stays as it is.
    EXPECT_EQ(EfsRoundedLength(700), 1024u);
    EXPECT_EQ(EfsRoundedLength(1024), 1024u);
}

}  // namespace

namespace {

// A destination that keeps Windows' name rules: an NTFS volume mounted by ntfs-3g with
// windows_names refuses \ : * ? " < > |, control characters, device names and trailing dots with
// EINVAL, and bytes that are not UTF-8 with EILSEQ.
TEST(RecoveryWriterFolders, ADestinationThatRefusesNamesLosesNoFile) {
    if (geteuid() != 0 || !Shell("command -v mkntfs") || !Shell("command -v ntfs-3g"))
        GTEST_SKIP() << "needs root, mkntfs and ntfs-3g";
    TempDir dir;
    const std::string img = dir.Path() + "/w.img";
    const std::string mnt = dir.Path() + "/mnt";
    ASSERT_TRUE(Shell("truncate -s 16M '" + img + "' && mkntfs -F -f -q '" + img + "'"));
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    if (!Shell("ntfs-3g -o windows_names '" + img + "' '" + mnt + "'")) GTEST_SKIP() << "FUSE mount failed";

    FailingMemoryDevice dev(64);
    FillPattern(dev, 0, 64);
    Tree tree(0, 1);
    CFileNode* top = tree.Folder(tree.Root(), "Pics:2024");
    const std::vector<std::string> names = {"a:b.jpg", "q?.jpg", "t.", "con.jpg", "x\\y.jpg", "bad\xFF.jpg",
                                            "A.jpg",   "a.jpg",  "AUX"};
    // Entry i has 10 + i bytes from sector i, as a mark of where each file came from.
    for (size_t i = 0; i < names.size(); ++i) tree.File(top, names[i], 10 + i, {{static_cast<i64>(i), 1}});
    RecoverFolderArgs args;
    RecordingCallback cb;
    int ret = RecoverFolder(&cb, &dev, top, &args, mnt.c_str(), nullptr);
    std::vector<std::string> files = ListFiles(mnt);
    // Has to be read while the volume is still mounted. "t." is entry 2, so its 12 bytes from
    // sector 2 are expected under the name t_.
    std::string third = ReadWholeFile(mnt + "/Pics_2024/t_");
    Shell("umount '" + mnt + "'");
    ASSERT_EQ(ret, 1);
    EXPECT_EQ(args.nResult, RECOVER_OK);
    EXPECT_EQ(args.dwFailedFiles, 0u);
    EXPECT_EQ(cb.files, static_cast<int>(names.size()));
    // Refused characters and the bad byte become "_", as does the trailing dot, and device names
    // get a "_" in front, with or without an extension. A.jpg and a.jpg both keep their names,
    // because this mount tells upper and lower case apart.
    std::vector<std::string> expected = {"Pics_2024/a_b.jpg", "Pics_2024/q_.jpg",    "Pics_2024/t_",
                                         "Pics_2024/_con.jpg", "Pics_2024/x_y.jpg",  "Pics_2024/bad_.jpg",
                                         "Pics_2024/A.jpg",    "Pics_2024/a.jpg",    "Pics_2024/_AUX"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(third, Bytes(dev, 2, 12));
}

}  // namespace
