// carve IMAGE OUTDIR: the complete scan of an image file with carving only and the default
// carving types, the carved-file tree, and every carved file written below OUTDIR in the tree's
// folders. Last line: "files N bytes B scan_ms S tree_ms T recover_ms R".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/sv-drive/Roads.h"
#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ScanOptions.h"
#include "scan/IntelligentSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/ImageFileDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

u64 Milliseconds(Clock::time_point since) {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The tree's names are the program's own ("FILE001.JPG", type descriptions, "1-300"); a name
// that could leave its folder is refused all the same.
bool SafeComponent(const char* name) {
    const std::string s = name;
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

// Writes one carved file from its runs; true when every byte was read and written.
bool WriteCarvedFile(int folder, CFileNode* node, IStorageDevice* device, std::vector<u8>& buffer, u64* bytes) {
    IFileProperties* properties = node->m_pProperties;
    const int fd = openat(folder, properties->GetName(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    u64 left = properties->GetSize();
    bool ok = true;
    std::unique_ptr<IDataRunList> runs = properties->CreateDataRunList();
    for (size_t r = 0; ok && runs && r < runs->GetRunCount() && left > 0; ++r) {
        const DataRun& run = runs->GetRun(r);
        u64 sector = static_cast<u64>(run.s64Start);
        u64 count = static_cast<u64>(run.s64Length);
        while (ok && count > 0 && left > 0) {
            const u64 chunk = std::min<u64>(count, buffer.size() / kSectorSize);
            ok = device->ReadSectors(buffer.data(), sector, chunk) != FALSE;
            const u64 take = std::min<u64>(left, chunk * kSectorSize);
            ok = ok && ::write(fd, buffer.data(), take) == static_cast<ssize_t>(take);
            left -= take;
            *bytes += take;
            sector += chunk;
            count -= chunk;
        }
    }
    ok = ::close(fd) == 0 && ok;
    return ok && left == 0;
}

}  // namespace

int CarveRoad(const std::vector<const char*>& args) {
    if (args.size() != 2) return kBadArguments;
    CImageFileDevice image(args[0]);
    if (!image.IsOpen()) {
        std::fprintf(stderr, "cannot read %s\n", args[0]);
        return 1;
    }
    if (::mkdir(args[1], 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "cannot make %s\n", args[1]);
        return 1;
    }
    RawScanOptions& options = GetScanOptions().m_raw;
    options.m_bRecoverRawFiles = 1;
    options.m_bRawFilesOnly = 1;

    Clock::time_point t = Clock::now();
    CRawFileInfoContainer container;
    CRAWSearchController raw;
    CIntelligentSearchController scan;
    scan.m_pStorageDevice = &image;
    scan.AddController(&raw);
    SetControllersRawFileInfoContainer(scan.m_controllers, &container);
    if (!scan.Run(nullptr)) {
        std::fprintf(stderr, "the scan could not start\n");
        return 1;
    }
    const u64 scanMs = Milliseconds(t);

    t = Clock::now();
    CRawFileTreeBuilder builder;
    CFileSystemNode* root = builder.Run(nullptr, nullptr, container.GetIterator(), &image, true);
    const u64 treeMs = Milliseconds(t);

    t = Clock::now();
    u64 files = 0, bytes = 0, failed = 0;
    std::vector<u8> buffer(1 << 20);
    const int out = ::open(args[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out < 0) {
        std::fprintf(stderr, "cannot open %s\n", args[1]);
        FreeFileTree(root);
        return 1;
    }
    // Folders below the root, each written into the folder made for its parent.
    std::vector<std::pair<CFileNode*, int>> stack;
    if (root != nullptr) {
        for (CFileNode* c = root->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) stack.emplace_back(c, ::dup(out));
    }
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        const char* name = node->m_pProperties != nullptr ? node->m_pProperties->GetName() : "";
        if (!SafeComponent(name)) {
            ++failed;
        } else if (node->m_pProperties->GetAttributes() & 0x10) {
            ::mkdirat(parent, name, 0755);
            const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder >= 0) {
                for (CFileNode* c = node->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) stack.emplace_back(c, ::dup(folder));
                ::close(folder);
            } else {
                ++failed;
            }
        } else if (WriteCarvedFile(parent, node, &image, buffer, &bytes)) {
            ++files;
        } else {
            ++failed;
        }
        ::close(parent);
    }
    ::close(out);
    const u64 recoverMs = Milliseconds(t);
    FreeFileTree(root);
    if (failed != 0) std::fprintf(stderr, "%" PRIu64 " files or folders could not be written\n", failed);
    std::printf("files %" PRIu64 " bytes %" PRIu64 " scan_ms %" PRIu64 " tree_ms %" PRIu64 " recover_ms %" PRIu64 "\n", files,
                bytes, scanMs, treeMs, recoverMs);
    return failed == 0 ? 0 : 1;
}
