// Data the writer takes from FILE records, on an NTFS volume made by mkntfs and written by
// ntfs-3g. Encrypted files are written in ntfs-3g's raw encrypted mode (efs_raw): the key stream is
// set through its efsinfo attribute and the data written is kept as it is; the writer must store
// the raw import stream (stream header, key stream, data stream header, 64 KiB blocks with their
// headers). A small file that NTFS keeps inside its FILE record is copied from there.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "filesystems/EfsRawStream.h"
#include "platform/Log.h"
#include "storage/ImageFileDevice.h"
#include "tests/writer/WriterFixtures.h"

using namespace writer_test;

namespace {

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The single data run ntfsinfo shows for a small file: (LCN, length).
DataRun OnlyRun(const std::string& info) {
    size_t at = info.find("Runlist:");
    if (at == std::string::npos) return {};
    size_t row = info.find("0x0", info.find('\n', at));
    unsigned long long vcn = 0, lcn = 0, length = 0;
    if (row == std::string::npos || std::sscanf(info.c_str() + row, "%llx %llx %llx", &vcn, &lcn, &length) != 3)
        return {};
    return {static_cast<i64>(lcn), static_cast<i64>(length)};
}

// The sector of the FILE record whose name is `name` (ASCII), found by its UTF-16 name.
i64 FindRecordSector(const std::string& image, const std::string& name) {
    std::string data = ReadWholeFile(image);
    std::string wide;
    for (char c : name) {
        wide += c;
        wide += '\0';
    }
    for (size_t at = 0; at + 1024 <= data.size(); at += 1024) {
        if (data.compare(at, 4, "FILE") != 0) continue;
        if (data.substr(at, 1024).find(wide) != std::string::npos) return static_cast<i64>(at / 512);
    }
    return -1;
}

struct EncryptedCase {
    std::string name;
    size_t size;
};

TEST(EncryptedFiles, StoredAsTheRawImportStream) {
    if (geteuid() != 0 || !Shell("command -v mkntfs") || !Shell("command -v ntfs-3g") ||
        !Shell("command -v ntfsinfo"))
        GTEST_SKIP() << "needs root, mkntfs, ntfs-3g and ntfsinfo";
    TempDir dir;
    const std::string img = dir.Path() + "/e.img";
    const std::string mnt = dir.Path() + "/mnt";
    ASSERT_TRUE(Shell("truncate -s 16M '" + img + "' && mkntfs -F -f -q -c 4096 '" + img + "'"));
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    if (!Shell("ntfs-3g -o efs_raw '" + img + "' '" + mnt + "'")) GTEST_SKIP() << "FUSE mount failed";

    // A key stream states its own length in its first u32, then a zero u32.
    std::string key(300, '\0');
    for (size_t i = 8; i < key.size(); ++i) key[i] = static_cast<char>(i * 11);
    StoreLE32(key.data(), static_cast<u32>(key.size()));
    // 700 bytes: one short block; 131,072: two full blocks and an empty last one; 200,000: four.
    const std::vector<EncryptedCase> cases = {{"small.jpg", 700}, {"even.jpg", 131072}, {"large.jpg", 200000}};
    bool ok = true;
    for (const EncryptedCase& c : cases) {
        std::string path = mnt + "/" + c.name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ok = ok && fd >= 0;
        if (fd >= 0) ::close(fd);
        ok = ok && setxattr(path.c_str(), "user.ntfs.efsinfo", key.data(), key.size(), 0) == 0;
        std::string data(c.size, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31) ^ (i >> 9));
        fd = ::open(path.c_str(), O_WRONLY);
        ok = ok && fd >= 0 && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        if (fd >= 0) ::close(fd);
    }
    // A small plain file, which NTFS keeps inside its FILE record.
    const std::string tinyText = "kept inside the FILE record";
    {
        int fd = ::open((mnt + "/tiny.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ok = ok && fd >= 0 && ::write(fd, tinyText.data(), tinyText.size()) == static_cast<ssize_t>(tinyText.size());
        if (fd >= 0) ::close(fd);
    }
    Shell("umount '" + mnt + "'");
    ASSERT_TRUE(ok) << "ntfs-3g refused the raw encrypted writes";

    CImageFileDevice dev(img.c_str());
    Tree tree(0, 8);
    CFileNode* top = tree.Folder(tree.Root(), "E");
    for (const EncryptedCase& c : cases) {
        std::string info = Capture("ntfsinfo -v -F /" + c.name + " '" + img + "' 2>/dev/null");
        ASSERT_NE(info.find("$LOGGED_UTILITY_STREAM"), std::string::npos) << c.name;
        DataRun run = OnlyRun(info);
        ASSERT_GT(run.s64Length, 0) << c.name;
        CNTFSFileProperties* props = tree.NtfsProps(c.name, c.size, {run}, FILE_ATTR_ENCRYPTED);
        props->m_u64RecordSector = static_cast<u64>(FindRecordSector(img, c.name));
        tree.Attach(top, props);
    }

    RecoverFolderArgs args;
    RecordingCallback cb;
    StartLogCapture();
    ASSERT_EQ(RecoverFolder(&cb, &dev, top, &args, dir.Path().c_str(), nullptr), 1);
    std::vector<std::string> log = StopLogCapture();
    EXPECT_EQ(args.nResult, RECOVER_OK);
    EXPECT_EQ(args.dwEncryptedRawFiles, 3u);
    EXPECT_NE(std::find(log.begin(), log.end(), "3 encrypted files were written in their raw encrypted form"),
              log.end());
    EXPECT_EQ(cb.files, 3);
    // The data is counted in whole 512-byte blocks; the padding is taken back: 700 → 1,024 and 324.
    EXPECT_EQ(cb.bytes, 1024u + 131072u + 200192u);
    EXPECT_EQ(cb.subtracted, 324u + 0u + 192u);

    for (size_t k = 0; k < cases.size(); ++k) {
        const EncryptedCase& c = cases[k];
        SCOPED_TRACE(c.name);
        std::string got = ReadWholeFile(dir.Path() + "/E/" + c.name);
        const u64 rounded = EfsRoundedLength(c.size);
        // The data as the volume holds it, in whole 512-byte blocks.
        CFileNode* node = top->m_pFirstChild;
        for (size_t i = 0; i < k; ++i) node = node->m_pNextSibling;
        std::unique_ptr<IDataRunList> runs = node->m_pProperties->CreateDataRunList();
        std::string onDisk(rounded, '\0');
        ASSERT_TRUE(dev.ReadSectors(onDisk.data(), static_cast<u64>(runs->GetRun(0).s64Start) * 8, rounded / 512));

        std::string want;
        u8 header[kEfsStreamHeaderSize];
        BuildEfsStreamHeader(header, static_cast<u32>(key.size()));
        want.append(reinterpret_cast<char*>(header), sizeof header);
        want += key;
        u8 dataHeader[kEfsDataStreamHeaderSize];
        BuildEfsDataStreamHeader(dataHeader);
        want.append(reinterpret_cast<char*>(dataHeader), sizeof dataHeader);
        u64 at = 0;
        u64 validLeft = c.size;
        for (u16 block = 0;; ++block) {
            u32 bytes = static_cast<u32>(std::min<u64>(kEfsBlockDataSize, rounded - at));
            u32 valid = static_cast<u32>(std::min<u64>(bytes, validLeft));
            validLeft -= valid;
            u8 blockHeader[kEfsBlockHeaderSize];
            BuildEfsBlockHeader(blockHeader, bytes, block, valid);
            want.append(reinterpret_cast<char*>(blockHeader), sizeof blockHeader);
            want += onDisk.substr(at, bytes);
            at += bytes;
            if (bytes < kEfsBlockDataSize) break;
        }
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // The stream header names the key stream's length + 16, read back from the file itself.
        EXPECT_EQ(LoadLE32(got.data() + 50), key.size() + 16);
    }

    // Resident data is copied whole from the FILE record.
    auto* tiny = CreateNTFSFileProperties();
    tiny->SetName("tiny.txt", 8);
    tiny->m_u64Size = tinyText.size();
    tiny->m_u64RecordSector = static_cast<u64>(FindRecordSector(img, "tiny.txt"));
    CResidentNTFSDataRunList resident;
    resident.SetResidentRun({0, 1}, 0x98);
    tiny->m_pPackedRuns.reset(CreatePackedDataRuns(&resident));
    CFileNode* tinyNode = tree.Attach(tree.Root(), tiny);
    RecordingCallback tinyCb;
    RecoveryContext tinyCtx;
    tinyCtx.pDevice = &dev;
    tinyCtx.pCallback = &tinyCb;
    ASSERT_EQ(RecoverFileCore(tinyCtx, tinyNode, (dir.Path() + "/tiny.txt").c_str()), RECOVER_OK);
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/tiny.txt"), tinyText);
    EXPECT_EQ(tinyCb.bytes, tinyText.size());

    // Without a readable key stream (a record sector that holds no FILE record) the encrypted
    // data is written alone, as it lies on the volume.
    CNTFSFileProperties* lost = tree.NtfsProps("lost.jpg", 700, {{0xa00, 1}}, FILE_ATTR_ENCRYPTED);
    lost->m_u64RecordSector = 0;
    CFileNode* lostNode = tree.Attach(tree.Root(), lost);
    RecoveryContext ctx;
    ctx.pDevice = &dev;
    std::string out = dir.Path() + "/lost.jpg";
    ASSERT_EQ(RecoverFileCore(ctx, lostNode, out.c_str()), RECOVER_OK);
    EXPECT_EQ(ctx.dwEncryptedRawFiles, 0u);
    EXPECT_EQ(ReadWholeFile(out).size(), 700u);
}

}  // namespace
