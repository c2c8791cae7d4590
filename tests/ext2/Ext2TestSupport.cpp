/*
 * Makes the volumes the EXT2/EXT3 tests read and gives them readers for the trees built from those
 * volumes. Images on disk come from mke2fs run over a source folder and can then be changed by a
 * debugfs script, while HandVolume writes the same structures byte by byte into memory. The tree
 * readers follow m_pFirstChild and m_pNextSibling, and NodeBytes goes back to the device for a
 * file's contents. A static object sets up the state folder before any test runs, and the log
 * helpers work in that folder.
 */
#include "tests/ext2/Ext2TestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "filesystems/FileProperties.h"
#include "filesystems/ext2/Ext2ErrorLog.h"
#include "platform/StateFolder.h"

namespace {

// Points the program's state folder at a private folder for the whole test program, so that
// the error log never lands in the user's own.
struct StateHome {
    std::string path;
    StateHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "svext2state.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        // mkdtemp writes the final name over the six X's, so it needs a writable, zero-terminated
        // copy of the pattern.
        buf.push_back(0);
        if (mkdtemp(buf.data())) path = buf.data();
        setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~StateHome() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
// Built during static initialization and destroyed at exit, so the folder exists for the whole run
// of the tests.
StateHome g_stateHome;

// Returns standard output only. The exit status is dropped, and a failed popen looks the same as a
// command that printed nothing.
std::string ToolOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    ::pclose(p);
    return out;
}

}  // namespace

std::string TestStateFolder() { return StateFolder(); }

std::string ReadErrorLog() {
    const std::vector<u8> bytes = ReadWholeFile(StateFilePath(kExt2ErrorLogName));
    return std::string(bytes.begin(), bytes.end());
}

// The result of unlink is ignored, so clearing a log that does not exist is fine.
void ClearErrorLog() { ::unlink(StateFilePath(kExt2ErrorLogName).c_str()); }

bool HaveExt2Tools() { return HaveTools({"mke2fs", "debugfs"}); }

bool MakeExt2Image(const ScratchFolder& dir, const std::string& image, const std::string& type, u32 blockSize,
                   const std::string& label, const FileSet& files, u64 sizeKiB, const std::vector<std::string>& extra) {
    // Each call gets a source folder of its own (src0, src1, ...), so a second image in the same
    // scratch folder does not pick up the files of the first.
    static int counter = 0;
    const std::string source = dir.File("src" + std::to_string(counter++));
    std::filesystem::create_directories(source);
    for (const auto& [path, bytes] : files) {
        const std::filesystem::path full = std::filesystem::path(source) / path;
        // For the key "empty/" the parent path is the folder "empty" itself, so this call already
        // makes it and nothing is left to write.
        std::filesystem::create_directories(full.parent_path());
        if (path.back() == '/') continue;  // a folder of its own
        WriteWholeFile(full.string(), bytes);
    }
    return MakeExt2ImageFromFolder(image, type, blockSize, label, source, sizeKiB, extra);
}

bool MakeExt2ImageFromFolder(const std::string& image, const std::string& type, u32 blockSize,
                             const std::string& label, const std::string& source, u64 sizeKiB,
                             const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"mke2fs", "-q", "-F", "-t", type, "-I", "128", "-b", std::to_string(blockSize),
                                     "-L", label, "-d", source};
    // The image and the size are positional arguments and come last, so extra options have to go
    // in before them.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    argv.push_back(std::to_string(sizeKiB));
    return RunTool(argv);
}

bool RunDebugfs(const ScratchFolder& dir, const std::string& image, const std::vector<std::string>& commands) {
    const std::string script = dir.File("debugfs.cmd");
    std::string text;
    // debugfs reads one command per line from the script.
    for (const std::string& c : commands) text += c + "\n";
    WriteWholeFile(script, std::vector<u8>(text.begin(), text.end()));
    return RunTool({"debugfs", "-w", "-f", script, image});
}

// Reads the decimal number after the 7 characters of "Inode: ". The result 0 means that the path
// was not found, since no inode has that number.
u32 InodeOf(const std::string& image, const std::string& path) {
    const std::string out = ToolOutput("debugfs -R 'stat \"" + path + "\"' '" + image + "' 2>/dev/null");
    const size_t at = out.find("Inode: ");
    return at == std::string::npos ? 0 : static_cast<u32>(std::strtoul(out.c_str() + at + 7, nullptr, 10));
}

// Walks breadth first, carrying each parent's path as a prefix. Two nodes with the same path share
// one key and the later one replaces the earlier, so the map can be smaller than the tree.
std::map<std::string, CFileNode*> NodesOf(CFileNode* root) {
    std::map<std::string, CFileNode*> out;
    std::deque<std::pair<CFileNode*, std::string>> todo;
    for (CFileNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back({c, ""});
    while (!todo.empty()) {
        auto [node, prefix] = todo.front();
        todo.pop_front();
        const std::string path = prefix + node->m_pProperties->GetName();
        out[path] = node;
        for (CFileNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) todo.push_back({c, path + "/"});
    }
    return out;
}

CFileNode* ChildNamed(CFileNode* parent, const std::string& name) {
    for (CFileNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling)
        if (c->m_pProperties && name == c->m_pProperties->GetName()) return c;
    return nullptr;
}

std::vector<u8> NodeBytes(CFileNode* node, IStorageDevice* device) {
    u64 start = 0;
    u32 spb = 0;
    node->GetVolumeGeometry(&start, &spb);
    std::vector<u8> bytes;
    std::unique_ptr<IDataRunList> runs = node->m_pProperties->CreateDataRunList();
    if (!runs) return bytes;
    for (size_t i = 0; i < runs->GetRunCount(); ++i) {
        const DataRun& r = runs->GetRun(i);
        if (r.s64Start <= 0) return {};
        // Runs count in blocks and the device in 512-byte sectors. With spb 2, a run of 3 blocks
        // at block 100 reads 6 sectors from start + 200, which is 3,072 bytes.
        std::vector<u8> part(static_cast<size_t>(r.s64Length) * spb * 512);
        if (!device->ReadSectors(part.data(), start + r.s64Start * spb, r.s64Length * spb)) return {};
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // Runs cover whole blocks, so the tail of the last one is cut off: a 700-byte file in a
    // 1,024-byte block ends at 700. Runs shorter than the file are not padded.
    if (bytes.size() > node->m_pProperties->GetSize()) bytes.resize(node->m_pProperties->GetSize());
    return bytes;
}

size_t RunCount(CFileNode* node) {
    std::unique_ptr<IDataRunList> runs = node->m_pProperties->CreateDataRunList();
    return runs ? runs->GetRunCount() : 0;
}

// The seen set also ends the walk on a cycle, because reaching a node twice returns false. The
// root counts as a node and has depth 0. The outputs are written only on success, and either may
// be null.
bool TreeIsSound(CFileNode* root, size_t* nodeCount, size_t* depth) {
    std::set<CFileNode*> seen{root};
    std::deque<std::pair<CFileNode*, size_t>> todo{{root, 0}};
    size_t deepest = 0;
    while (!todo.empty()) {
        auto [n, d] = todo.front();
        todo.pop_front();
        deepest = std::max(deepest, d);
        for (CFileNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) {
            if (c->m_pParent != n || !seen.insert(c).second) return false;
            todo.push_back({c, d + 1});
        }
    }
    if (nodeCount) *nodeCount = seen.size();
    if (depth) *depth = deepest;
    return true;
}

void WriteSuperBlock(u8* b, const SuperFields& f) {
    // Clears the whole superblock, so fields without a place in SuperFields must be stored after
    // this call.
    std::memset(b, 0, kExt2SuperBlockSize);
    StoreLE32(b + 0, f.inodes);
    StoreLE32(b + 4, f.blocks);
    StoreLE32(b + 20, f.firstData);
    StoreLE32(b + 24, f.logBlock);
    StoreLE32(b + 32, f.blocksPerGroup);
    StoreLE32(b + 40, f.inodesPerGroup);
    StoreLE16(b + 56, f.magic);
    StoreLE32(b + 84, f.firstIno);
    StoreLE16(b + 88, f.inodeSize);
    StoreLE16(b + 90, f.groupNr);
}

HandVolume::HandVolume() {
    WriteSuperBlock(SuperBlock(), SuperFields{});
    StoreLE32(Block(2) + 0, 3);
    StoreLE32(Block(2) + 4, 4);
    StoreLE32(Block(2) + 8, 5);
    // Mode 0x41ED is a directory (0x4000) with permissions 0755. Its one block of 1,024 bytes
    // counts as 2 units of 512.
    SetInode(2, 0x41ED, 1024, 2, {7});
    SetDirectory(7, {{2, "."}, {2, ".."}});
}

void HandVolume::SetInode(u32 n, u16 mode, u32 size, u32 blocks512, const std::vector<u32>& pointers) {
    u8* i = Inode(n);
    std::memset(i, 0, 128);
    StoreLE16(i + 0, mode);
    StoreLE32(i + 4, size);
    StoreLE32(i + 28, blocks512);
    // The pointers lie at offsets 40 to 99. Slots without a value stay zero, and values past the
    // fifteenth are dropped.
    for (size_t k = 0; k < pointers.size() && k < 15; ++k) StoreLE32(i + 40 + 4 * k, pointers[k]);
}

void HandVolume::SetDirectory(u32 block, const std::vector<std::pair<u32, std::string>>& entries) {
    u8* b = Block(block);
    std::memset(b, 0, 1024);
    u32 pos = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        const auto& [inode, name] = entries[k];
        // A record is an 8-byte header plus the name, rounded up to 4 bytes, and the last one
        // takes what is left. For "." and "..", that gives 12 and 1,012, together 1,024. The
        // entries must fit in the block, as nothing here checks it.
        const u32 length = k + 1 == entries.size() ? 1024 - pos : ((8 + static_cast<u32>(name.size()) + 3) & ~3u);
        StoreLE32(b + pos, inode);
        StoreLE16(b + pos + 4, static_cast<u16>(length));
        b[pos + 6] = static_cast<u8>(name.size());
        // File type 0 means unknown, so the kind of the entry has to come from its inode.
        b[pos + 7] = 0;
        std::memcpy(b + pos + 8, name.data(), name.size());
        pos += length;
    }
}

bool MakePartitionedDisk(const ScratchFolder& dir, const std::string& image, u64 diskMiB, u64 startSector,
                         u64 volumeKiB, const std::string& type, const FileSet& files) {
    // The file needs its full size before sfdisk can place a partition in it.
    if (!RunTool({"truncate", "-s", std::to_string(diskMiB) + "M", image})) return false;
    const std::string layout = dir.File("layout");
    // sfdisk counts in 512-byte sectors, two for each KiB: a volume of 4,096 KiB gives size=8192.
    const std::string text = "start=" + std::to_string(startSector) + ", size=" + std::to_string(volumeKiB * 2) +
                             ", type=83\n";
    WriteWholeFile(layout, std::vector<u8>(text.begin(), text.end()));
    // sfdisk takes the layout from standard input, so this runs through the shell for the
    // redirection.
    if (std::system(("sfdisk -q '" + image + "' < '" + layout + "' >/dev/null 2>&1").c_str()) != 0) return false;
    return MakeExt2Image(dir, image, type, 1024, "scan me", files, volumeKiB,
                         {"-E", "offset=" + std::to_string(startSector * 512)});
}

