// Helpers of the NTFS complete-scan tests: NTFS volumes made with mkntfs and filled through an
// ntfs-3g mount at test time, disks laid out with sfdisk, the complete scan with the NTFS searcher
// (and the carving one) over a device, and readers of the built trees.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "scan/IntelligentSearchController.h"
#include "scan/NtfsPartitionTree.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/TreeFiles.h"

namespace ntfsscan_test {

using ntfs_test::Pattern;
using ntfs_test::Run;

// path on the volume ("a/b/c.jpg") -> content.
using FileSet = std::map<std::string, std::vector<u8>>;

// Bytes that start like a JPEG file.
inline std::vector<u8> Jpeg(size_t n, u32 seed) {
    std::vector<u8> v = Pattern(n, seed);
    const u8 head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    for (size_t i = 0; i < sizeof head && i < n; ++i) v[i] = head[i];
    return v;
}

// A scratch folder, removed at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/sv-ntfsscan-XXXXXX";
        if (const char* d = ::mkdtemp(tmpl)) m_dir = d;
    }
    ~TempDir() {
        if (!m_dir.empty()) Run("rm -rf '" + m_dir + "'");
    }
    std::string File(const std::string& name) const { return m_dir + "/" + name; }
    bool Ok() const { return !m_dir.empty(); }

private:
    std::string m_dir;
};

// mkntfs -F -Q -s 512 -c 4096 over an image of sizeMiB (recreated when fresh), with the partition
// start written into the boot sector.
inline bool FormatNtfs(const std::string& image, u32 sizeMiB, u64 partitionStart = 0, bool fresh = true) {
    if (fresh && Run("rm -f '" + image + "' && truncate -s " + std::to_string(sizeMiB) + "M '" + image + "'") != 0)
        return false;
    return Run("mkntfs -F -Q -q -s 512 -c 4096 -L PHOTOS -p " + std::to_string(partitionStart) + " '" + image + "'") == 0;
}

// Writes the files through an ntfs-3g mount; false when the mount does not work here.
inline bool FillNtfs(const TempDir& dir, const std::string& image, const FileSet& files) {
    const std::string mnt = dir.File("mnt");
    if (Run("mkdir -p '" + mnt + "'") != 0) return false;
    if (Run("ntfs-3g '" + image + "' '" + mnt + "'") != 0) return false;
    bool ok = true;
    for (const auto& [path, bytes] : files) {
        const std::string full = mnt + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        ntfs_test::WriteFileBytes(full, bytes);
        ok = ok && std::filesystem::file_size(full) == bytes.size();
    }
    Run("umount '" + mnt + "'");
    return ok;
}

inline bool HaveNtfsTools() {
    return ntfs_test::HaveTool("mkntfs") && ntfs_test::HaveTool("ntfs-3g") && ntfs_test::HaveTool("umount");
}

#define SV_REQUIRE_NTFS_VOLUMES()                                                                 \
    do {                                                                                          \
        if (!ntfsscan_test::HaveNtfsTools()) GTEST_SKIP() << "mkntfs and ntfs-3g are needed";     \
    } while (0)

// Zeroes count sectors of an image at sector.
inline void ZeroSectors(const std::string& image, u64 sector, u64 count) {
    std::vector<u8> zeros(count * kSectorSize, 0);
    ntfs_test::PatchImage(image, sector * kSectorSize, zeros.data(), zeros.size());
}

// A disk of diskMiB with one partition per start (each of volumeMiB), laid in with dd from volumes
// made with mkntfs -p START.
inline bool MakeDisk(const TempDir& dir, const std::string& disk, u32 diskMiB, const std::vector<u64>& starts,
              u32 volumeMiB, const std::vector<FileSet>& files, bool* mounted) {
    *mounted = true;
    if (Run("truncate -s " + std::to_string(diskMiB) + "M '" + disk + "'") != 0) return false;
    std::string table = "label: dos\n";
    for (u64 s : starts) table += "start=" + std::to_string(s) + ", size=" + std::to_string(volumeMiB * 2048) + ", type=7\n";
    const std::string script = dir.File("table.sfdisk");
    ntfs_test::WriteFileBytes(script, std::vector<u8>(table.begin(), table.end()));
    if (Run("sfdisk -q '" + disk + "' < '" + script + "'") != 0) return false;
    for (size_t i = 0; i < starts.size(); ++i) {
        const std::string vol = dir.File("part" + std::to_string(i) + ".img");
        if (!FormatNtfs(vol, volumeMiB, starts[i])) return false;
        if (!FillNtfs(dir, vol, files[i])) {
            *mounted = false;
            return false;
        }
        if (Run("dd if='" + vol + "' of='" + disk + "' bs=512 seek=" + std::to_string(starts[i]) +
                " conv=notrunc,sparse status=none") != 0)
            return false;
    }
    return true;
}

// One complete scan with the NTFS searcher (and the carving one when asked), scored, sorted and
// chosen as the complete recovery does.
struct NtfsScan {
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    CRawFileInfoContainer carved;
    std::vector<CSearchedPartitionInfo*> candidates;
    std::vector<IFileSystemSearchController*> controllers;
    IStorageDevice* device;

    explicit NtfsScan(IStorageDevice* dev, bool carving = false) : device(dev) {
        controllers.push_back(&ntfs);
        if (carving) controllers.push_back(&raw);
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = device;
        for (IFileSystemSearchController* c : controllers) scan.AddController(c);
        SetControllersRawFileInfoContainer(controllers, &carved);
        scan.Run(nullptr);
        for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
        ScoreSearchedPartitions(candidates);
        SortSearchedPartitionsByScore(candidates);
        SelectSearchedPartitions(candidates, device->GetSectorCount());
    }
    ~NtfsScan() {
        for (CSearchedPartitionInfo* c : candidates) delete c;
    }
    std::vector<CSearchedNTFSPartitionInfo*> Chosen() const {
        std::vector<CSearchedNTFSPartitionInfo*> out;
        for (CSearchedPartitionInfo* c : candidates)
            if (c->m_dwChosen && c->GetKind() == SPI_KIND_NTFS) out.push_back(static_cast<CSearchedNTFSPartitionInfo*>(c));
        return out;
    }
    CSearchedNTFSPartitionInfo* At(u64 start) const {
        for (CSearchedPartitionInfo* c : candidates)
            if (c->GetKind() == SPI_KIND_NTFS && c->m_u64StartSect == start) return static_cast<CSearchedNTFSPartitionInfo*>(c);
        return nullptr;
    }
};

// The bytes the recovery writer writes for a file node.
inline std::vector<u8> RecoveredBytes(CFileNode* node, IStorageDevice* device, const TempDir& dir) {
    static int n = 0;
    const std::string path = dir.File("recovered" + std::to_string(n++));
    RecoverFileArgs args;
    RecoverFile(nullptr, device, node, &args, path.c_str(), 0);
    if (args.nResult != RECOVER_OK) return {};
    std::vector<u8> bytes = ntfs_test::ReadFileBytes(path);
    ::unlink(path.c_str());
    return bytes;
}

// Expects every file of the set below the tree's folder prefix, byte for byte.
inline void ExpectFiles(CFileNode* root, const std::string& prefix, const FileSet& files, IStorageDevice* device,
                        const TempDir& dir) {
    const std::map<std::string, CFileNode*> found = FilesOf(root);
    for (const auto& [path, bytes] : files) {
        auto it = found.find(prefix + path);
        if (it == found.end()) {
            ADD_FAILURE() << "missing " << prefix + path;
            continue;
        }
        EXPECT_EQ(RecoveredBytes(it->second, device, dir), bytes) << path;
    }
}

}  // namespace ntfsscan_test
