// Fixtures of the writer tests: a sector device over memory, hand-built trees, a
// temporary destination and a callback that records what the writer reports.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "storage/StorageDevice.h"

namespace writer_test {

// Sectors in memory; reads that touch a sector of the failing set fail, like a disk with bad
// sectors (a whole multi-sector read fails when one of its sectors does).
class FailingMemoryDevice : public IStorageDevice {
public:
    explicit FailingMemoryDevice(u64 sectors) : m_data(sectors * kSectorSize, 0) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        ++m_reads;
        m_sectorsRead += count;
        if (first > GetSectorCount() || count > GetSectorCount() - first) return FALSE;
        for (u64 s = first; s < first + count; ++s)
            if (m_bad.count(s)) return FALSE;
        std::memcpy(buffer, m_data.data() + first * kSectorSize, count * kSectorSize);
        return TRUE;
    }
    u64 GetSectorCount() override { return m_data.size() / kSectorSize; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    u8* Sector(u64 s) { return m_data.data() + s * kSectorSize; }
    std::vector<u8> m_data;
    std::set<u64> m_bad;
    u64 m_reads = 0;
    u64 m_sectorsRead = 0;
};

// Records the writer's reports; cancelAfterBytes makes AddBytes answer -1 once that many bytes
// were counted.
class RecordingCallback : public IFileRecoverCallback {
public:
    int Begin(int, u64) override { return 0; }
    int AddFiles(int n) override {
        files += n;
        return 0;
    }
    int AddBytes(u64 n) override {
        bytes += n;
        return cancelAfterBytes != 0 && bytes >= cancelAfterBytes ? -1 : 0;
    }
    int SubtractBytes(u32 n) override {
        subtracted += n;
        return 0;
    }
    int SetCurrentFile(const char* name) override {
        names.emplace_back(name);
        if (onSetCurrentFile) onSetCurrentFile();
        return 0;
    }
    int Poll() override {
        ++polls;
        return 0;
    }
    virtual ~RecordingCallback() = default;

    int files = 0;
    u64 bytes = 0;
    u64 subtracted = 0;
    int polls = 0;
    u64 cancelAfterBytes = 0;
    std::vector<std::string> names;
    std::function<void()> onSetCurrentFile;
};

// A tree whose nodes are freed together.
class Tree {
public:
    Tree(u64 startSector, u32 sectorsPerCluster, u32 type = FS_NTFS) : m_root(CreateFileSystemNode()) {
        m_root->SetVolumeGeometry(startSector, sectorsPerCluster);
        m_root->SetFileSystemType(type);
        auto* p = CreateMyFileProperties();
        p->SetName("Root");
        p->m_wAttributes = FILE_ATTR_DIRECTORY;
        p->m_dwValidFields = 0xFF;
        p->m_bCheckState = CHECK_ALL;
        m_root->m_pProperties = p;
    }
    CFileSystemNode* Root() { return m_root.get(); }

    // Children are pushed in front, like the builders do; Attach keeps the order of the calls.
    CFileNode* Folder(CFileNode* parent, const std::string& name, u8 check = CHECK_ALL) {
        auto* p = CreateNTFSFileProperties();
        p->SetName(name.c_str(), name.size());
        p->m_wAttributes = FILE_ATTR_DIRECTORY;
        p->m_bCheckState = check;
        return Attach(parent, p);
    }

    CNTFSFileProperties* NtfsProps(const std::string& name, u64 size, const std::vector<DataRun>& runs,
                                   u16 attributes = 0, u8 check = CHECK_ALL) {
        auto* p = CreateNTFSFileProperties();
        p->SetName(name.c_str(), name.size());
        p->m_u64Size = size;
        p->m_wAttributes = attributes;
        p->m_bCheckState = check;
        CNoneResidentNTFSDataRunList list;
        for (const DataRun& r : runs) list.AppendRun(r);
        p->m_pPackedRuns.reset(CreatePackedDataRuns(&list));
        return p;
    }

    CFileNode* File(CFileNode* parent, const std::string& name, u64 size, const std::vector<DataRun>& runs,
                    u16 attributes = 0, u8 check = CHECK_ALL) {
        return Attach(parent, NtfsProps(name, size, runs, attributes, check));
    }

    CFileNode* Attach(CFileNode* parent, IFileProperties* props) {
        CFileNode* node = CreateFileNode();
        node->m_pProperties = props;
        node->m_pParent = parent;
        // Append at the end so sibling order is the order of the calls.
        CFileNode** link = &parent->m_pFirstChild;
        while (*link) link = &(*link)->m_pNextSibling;
        *link = node;
        return node;
    }

private:
    FileTree m_root;
};

// A fresh folder under the test temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = ::testing::TempDir() + "/sv_writer_XXXXXX";
        char* made = mkdtemp(tmpl.data());
        if (made) m_path = made;
    }
    ~TempDir() {
        if (!m_path.empty()) std::system(("chmod -R u+w '" + m_path + "' 2>/dev/null; rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Every regular file below root, as paths relative to it, sorted.
inline std::vector<std::string> ListFiles(const std::string& root) {
    std::vector<std::string> out;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string rel = pending.back();
        pending.pop_back();
        std::string dirPath = rel.empty() ? root : root + "/" + rel;
        DIR* d = opendir(dirPath.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string child = rel.empty() ? n : rel + "/" + n;
            struct stat st;
            if (lstat((root + "/" + child).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                pending.push_back(child);
            else
                out.push_back(child);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs a shell command quietly; true when it succeeded.
inline bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace writer_test
