/*
 * Builds a directory tree from a volume's inode tables rather than by descending from the root
 * directory. Run passes the work to RunOnWorker: BuildTree creates the root with its list of
 * names, ReadExt2Inodes turns valid inodes into loose nodes and marks the blocks of their runs,
 * and LinkExt2Tree joins the nodes by inode number. On success the used-block bits outlive
 * BuildTree, because BuildExt2FreeBlockTree hands them to the free-block function next. Until
 * linking is done the maps hold the loose nodes, so a cancel or failure has to go through
 * FreeExt2Maps.
 */
#include "filesystems/ext2/Ext2TreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "filesystems/ext2/Ext2DirEntry.h"
#include "filesystems/ext2/Ext2ErrorLog.h"
#include "platform/WorkerEntry.h"

namespace {

constexpr u32 kRootInode = 2;
constexpr u32 kMaxLabel = 16;

void Begin(IDIRBuildCallback* cb, const char* text, u64 total) {
    if (cb) cb->Begin(text, static_cast<int>(std::min<u64>(total, 0x7FFFFFFF)));
}
int StepBy(IDIRBuildCallback* cb, int n) { return cb ? cb->StepBy(n) : 0; }
int Poll(IDIRBuildCallback* cb) { return cb ? cb->Poll() : 0; }

CExt2FileProperties* Ext2Props(CFileNode* node) { return static_cast<CExt2FileProperties*>(node->m_pProperties); }

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
i64 DaysFromCivil(i64 y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the year's end. For 1970-01-01 that gives y = 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<i64>(doe) - 719468;
}

// The sets of directories linked so far, each knowing the directory at its top: a directory
// that has no parent yet lies above another exactly when both are in one set.
class LinkSets {
public:
    explicit LinkSets(size_t n) : m_parent(n), m_top(n), m_size(n, 1) {
        std::iota(m_parent.begin(), m_parent.end(), size_t{0});
        std::iota(m_top.begin(), m_top.end(), size_t{0});
    }
    size_t Find(size_t x) {
        size_t root = x;
        while (m_parent[root] != root) root = m_parent[root];
        while (m_parent[x] != root) x = std::exchange(m_parent[x], root);
        return root;
    }
    // child, a top, now hangs below parent.
    void Attach(size_t child, size_t parent) {
        size_t a = Find(child), b = Find(parent);
        const size_t top = m_top[b];
        // The smaller set goes under the larger, which together with the path shortening in Find
        // keeps lookups short even for a long chain of nested directories.
        if (m_size[a] > m_size[b]) std::swap(a, b);
        m_parent[a] = b;
        m_size[b] += m_size[a];
        m_top[b] = top;
    }

private:
    std::vector<size_t> m_parent, m_top, m_size;
};

}  // namespace

// The result is wall-clock time in the local zone, not UTC. The seconds are read as signed, so 0
// and values from 0x80000000 up are all converted as second 0 of 1970.
FILETIME Ext2TimeToFileTime(u32 seconds) {
    const i32 signedSeconds = static_cast<i32>(seconds);
    const time_t t = signedSeconds > 0 ? static_cast<time_t>(signedSeconds) : 0;
    struct tm local;
    if (localtime_r(&t, &local) == nullptr) return 0;
    const i64 days = DaysFromCivil(static_cast<i64>(local.tm_year) + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                   static_cast<unsigned>(local.tm_mday));
    const i64 wall = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    const i64 ticks = wall * 10000000 + static_cast<i64>(kFileTimeUnixEpoch);
    return ticks > 0 ? static_cast<FILETIME>(ticks) : 0;
}

std::string Ext2RootName(const CExt2SuperBlock& sb) {
    std::string name = sb.JournalInum() != 0 ? "Ext3" : "Ext2";
    std::string label;
    const u8* raw = sb.VolumeName();
    // A full 16-byte label has no terminator, so the length bound ends it. The label "my disk" on
    // a volume with a journal inode gives "Ext3(my_disk)".
    for (u32 i = 0; i < kMaxLabel && raw[i] != 0; ++i) {
        const u8 c = raw[i];
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        label += plain ? static_cast<char>(c) : '_';
    }
    if (!label.empty()) name += "(" + label + ")";
    return name;
}

void NameExt2Root(CFileSystemNode* root, int partitionIndex) {
    if (root == nullptr || root->m_pProperties == nullptr) return;
    CExt2FileProperties* p = Ext2Props(root);
    p->m_strName = std::to_string(partitionIndex + 1) + " " + p->m_strName;
}

Ext2TreeBuilder::~Ext2TreeBuilder() = default;

bool Ext2TreeBuilder::IsBlockUsed(u64 block) const {
    // Block 70 is bit 6 of word 1. Blocks at or past m_usedBlockCount read as unused and MarkBlock
    // ignores them, which keeps both methods inside m_usedBits.
    return block < m_usedBlockCount && (m_usedBits[block / 64] >> (block % 64)) & 1;
}

void Ext2TreeBuilder::MarkBlock(u64 block) {
    if (block < m_usedBlockCount) m_usedBits[block / 64] |= 1ull << (block % 64);
}

CFileSystemNode* Ext2TreeBuilder::Run(CExt2FileSystem* fs, IDIRBuildCallback* callback,
                                      Ext2FreeBlockTreeFunction freeBlocks, int partitionIndex,
                                      const Ext2BuildWaitFunction& wait) {
    if (fs == nullptr) return nullptr;
    m_cancel.store(0);
    CFileSystemNode* result = nullptr;
    auto work = [&] {
        EnsureExt2GcThread();
        CFileSystemNode* root = nullptr;
        try {
            root = BuildTree(fs, callback, 1);
            if (root != nullptr) {
                NameExt2Root(root, partitionIndex);
                try {
                    if (CFileSystemNode* carved = BuildExt2FreeBlockTree(freeBlocks, callback))
                        AttachChildNode(root, carved);
                } catch (...) {
                    // The tree has to be freed here, because the outer handlers only rethrow or
                    // drop the pointer.
                    FreeFileTree(root);
                    throw;
                }
                if (Poll(callback) == -1) {  // cancelled while the carved files were measured
                    FreeFileTree(root);
                    root = nullptr;
                }
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            AppendExt2ExceptionLog(error);
            root = nullptr;
        }
        result = root;
    };
    if (!RunOnWorker(work, wait)) return nullptr;
    return result;
}

CFileSystemNode* Ext2TreeBuilder::CreateExt2RootNode() {
    const CExt2SuperBlock& sb = m_pFileSystem->SuperBlock();
    CFileSystemNode* root = CreateFileSystemNode();
    CExt2FileProperties* p = CreateExt2FileProperties();
    p->m_strName = Ext2RootName(sb);
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    root->m_pProperties = p;
    root->SetFileSystemType(sb.JournalInum() != 0 ? FS_EXT3 : FS_EXT2);
    root->SetVolumeGeometry(m_pFileSystem->GetPartitionStartSector(), sb.SectorsPerBlock());
    try {
        Ext2Inode inode(m_pFileSystem);
        inode.Load(kRootInode);
        if (inode.IsValid()) ReadDirectoryNames(inode, p);
    } catch (const std::exception&) {
        // the root keeps no names
    }
    return root;
}

// Sets only the number and the raw bytes, so a name already put into out survives; out needs its
// file system set for a later IsValid. An inode of the cursor's loaded group costs no read.
void Ext2TreeBuilder::LookupInode(u32 n, Ext2Inode* out) {
    if (m_pCursor != nullptr && m_pCursor->Peek(n, out)) return;
    std::memset(out->m_raw, 0, sizeof out->m_raw);
    out->m_dwNumber = n;
    u32 block = 0, offset = 0;
    if (!m_pFileSystem->GetInodeLocation(n, &block, &offset)) return;
    if (!m_lookupBlockValid || m_lookupBlockNumber != block) {
        m_lookupBlock.resize(m_pFileSystem->BlockSize());
        // The flag is down during the read, so a throw cannot leave a half-filled buffer that a
        // later call takes for a cached block.
        m_lookupBlockValid = false;
        m_pFileSystem->ReadBlocks(m_lookupBlock.data(), block, 1);
        m_lookupBlockNumber = block;
        m_lookupBlockValid = true;
    }
    std::memcpy(out->m_raw, m_lookupBlock.data() + offset, kExt2InodeSize);
}

// Stores the names of valid inodes in properties and returns the parent's inode number. An entry
// that throws is skipped; a failure of the walk itself ends it, with the names found so far kept
// and the root as parent.
u32 Ext2TreeBuilder::ReadDirectoryNames(const Ext2Inode& directory, CExt2FileProperties* properties) {
    u32 parent = kRootInode;
    try {
        u32 index = 0;
        for (CExt2DirEntry entry(&directory); !entry.AtEnd(); entry.Next(), ++index) {
            try {
                Ext2Inode named(m_pFileSystem);
                entry.GetEntryName(&named);
                LookupInode(named.m_dwNumber, &named);
                const bool valid = named.IsValid();
                // The second entry is "..": the parent, when it names a used inode.
                if (index == 1) parent = valid ? named.m_dwNumber : kRootInode;
                const char* name = named.m_szName;
                if (valid && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    properties->SetChildName(named.m_dwNumber, std::string(name, named.m_dwNameLength));
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                if (index == 1) parent = kRootInode;
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        parent = kRootInode;
    }
    return parent;
}

CExt2FileProperties* Ext2TreeBuilder::CreateExt2InodeProperties(const Ext2Inode& inode) {
    CExt2FileProperties* p = CreateExt2FileProperties();
    char name[32];
    std::snprintf(name, sizeof name, "Inode_%x", inode.m_dwNumber);
    p->m_strName = name;
    p->m_u64Size = inode.Size();
    const bool directory = inode.IsDirectory();
    if (directory) {
        p->m_wAttributes = FILE_ATTR_DIRECTORY;
    } else if (inode.IsSparse()) {
        p->m_wAttributes = FILE_ATTR_SPARSE;
    }
    p->m_ftCreation = Ext2TimeToFileTime(inode.ChangeTime());
    p->m_ftModification = Ext2TimeToFileTime(inode.ModificationTime());
    p->m_ftAccess = Ext2TimeToFileTime(inode.AccessTime());
    p->m_bState = inode.DeletionTime() != 0 ? FILE_STATE_DELETED : 0;
    if (!directory) BuildExt2RunList(inode, p);
    return p;
}

// Collects blocks up to the first block number 0, so a file cut short by a bad pointer keeps the
// part before it. Blocks are marked as used only as they enter the run list.
void Ext2TreeBuilder::BuildExt2RunList(const Ext2Inode& inode, CExt2FileProperties* properties) {
    if (inode.IsSparse()) return;  // a file with holes keeps no runs
    auto* list = new CExt2DataRunList();
    Ext2BlockIterator blocks(&inode);
    for (; !blocks.AtEnd(); blocks.Next()) {
        const u32 block = blocks.GetBlockNumber();
        if (block == 0) break;
        list->AppendExt2Run(DataRun{static_cast<i64>(block), 1});
        MarkBlock(block);
    }
    SetExt2DataRuns(list, properties);
}

void Ext2TreeBuilder::AddExt2Inode(const Ext2Inode& inode) {
    if (inode.IsDirectory()) {
        CFileNode* node = CreateFileNode();
        CExt2FileProperties* p = CreateExt2InodeProperties(inode);
        node->m_pProperties = p;
        const u32 parent = ReadDirectoryNames(inode, p);
        m_directories.push_back(DirectoryRecord{node, inode.m_dwNumber, parent});
        // The map is keyed by the parent's inode and holds an index, which stays valid when
        // m_directories grows; a pointer to the record would not.
        m_directoryMap.emplace(parent, m_directories.size() - 1);
        return;
    }
    if (inode.Mode() == 0 || m_files.count(inode.m_dwNumber)) return;
    CFileNode* node = CreateFileNode();
    node->m_pProperties = CreateExt2InodeProperties(inode);
    m_files.emplace(inode.m_dwNumber, node);
}

void Ext2TreeBuilder::ReadExt2Inodes() {
    const CExt2SuperBlock& sb = m_pFileSystem->SuperBlock();
    Begin(m_pCallback, "Reading files", m_pFileSystem->GroupCount());
    const u64 perGroup = sb.InodesPerGroup();
    // The inodes below the first ordinary one are reserved, so the scan starts at 11, or lower if
    // the superblock says so. A first inode of 0 is raised to 1 in the loop, since n - 1 would
    // wrap.
    const u32 first = std::min<u32>(sb.FirstIno(), 11);
    const u64 last = sb.InodesCount();
    Ext2InodeTableCursor cursor(m_pFileSystem, first);
    m_pCursor = &cursor;
    // The cursor is a local object. The guard clears m_pCursor on every way out, exceptions
    // included, so LookupInode cannot follow it to a dead cursor.
    struct CursorReset {
        Ext2InodeTableCursor*& cursor;
        ~CursorReset() { cursor = nullptr; }
    } reset{m_pCursor};
    u64 lastGroup = ~0ull;
    // The 64-bit counter lets the loop end when last is 0xFFFFFFFF; a 32-bit one would wrap to 0.
    for (u64 n = std::max<u32>(first, 1); n <= last; ++n) {
        const u64 group = (n - 1) / perGroup;
        if (group != lastGroup) {
            lastGroup = group;
            StepBy(m_pCallback, 1);
        }
        if (Poll(m_pCallback) == -1) m_cancel.store(1);
        if (m_cancel.load()) break;
        cursor.SetCurrent(static_cast<u32>(n));
        Ext2Inode inode;
        try {
            inode = cursor.GetInode();
        } catch (const std::out_of_range&) {
            throw;  // the tables lie past the device's end: nothing further can be read
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            // The group's table could not be read; its inodes are skipped.
            AppendExt2ExceptionLog(error);
            // The cursor now holds zeros for this group, so its remaining inodes fail IsValid
            // without another log entry.
            continue;
        }
        if (inode.IsValid()) AddExt2Inode(inode);
    }
}

// Returns 1 when all is linked, or 0 on a cancel, which leaves the nodes for the caller to free.
// Given directories 12 (parent 2) and 15 (parent 12), visiting 12 attaches 15 below it; with no
// record for inode 2, 12 itself goes to the root in the later pass.
int Ext2TreeBuilder::LinkExt2Tree() {
    Begin(m_pCallback, "Building directory tree...", m_directories.size());
    CExt2FileProperties* rootProps = Ext2Props(m_pRoot);
    LinkSets sets(m_directories.size());
    auto nameFrom = [](CExt2FileProperties* parent, CFileNode* child, u32 inode) {
        if (!parent->m_pChildNames) return;
        auto found = parent->m_pChildNames->find(inode);
        if (found != parent->m_pChildNames->end()) Ext2Props(child)->m_strName = found->second;
    };
    for (const auto& [parentKey, index] : m_directoryMap) {
        StepBy(m_pCallback, 1);
        if (Poll(m_pCallback) == -1) {
            m_cancel.store(1);
            return 0;
        }
        DirectoryRecord& d = m_directories[index];
        CExt2FileProperties* dp = Ext2Props(d.node);
        auto [lo, hi] = m_directoryMap.equal_range(d.inode);
        for (auto it = lo; it != hi; ++it) {
            // If 20 and 21 name each other as parent and 20 is visited first, 21 goes below 20. At
            // 21 both are then in one set, so 20 is skipped here and ends up below the root.
            DirectoryRecord& c = m_directories[it->second];
            // Not itself, and not a directory that lies above it: that would close a loop.
            if (it->second == index || c.node->m_pParent != nullptr || sets.Find(it->second) == sets.Find(index))
                continue;
            AttachChildNode(d.node, c.node);
            sets.Attach(it->second, index);
            nameFrom(dp, c.node, c.inode);
        }
        if (dp->m_pChildNames) {
            for (const auto& [inode, name] : *dp->m_pChildNames) {
                auto file = m_files.find(inode);
                if (file == m_files.end()) continue;
                CFileNode* node = file->second;
                // A file named by several directories goes to the first one visited; erasing it
                // from the map makes the later ones pass over it.
                m_files.erase(file);
                AttachChildNode(d.node, node);
                Ext2Props(node)->m_strName = name;
            }
            dp->m_pChildNames.reset();
        }
    }
    // These are the directories whose parent is the root, was not found or would have closed a
    // loop. One that the root does not list keeps its "Inode_" name.
    for (DirectoryRecord& d : m_directories) {
        if (d.node->m_pParent != nullptr) continue;
        AttachChildNode(m_pRoot, d.node);
        nameFrom(rootProps, d.node, d.inode);
    }
    for (auto& [inode, node] : m_files) {
        AttachChildNode(m_pRoot, node);
        nameFrom(rootProps, node, inode);
    }
    m_files.clear();
    m_directories.clear();
    m_directoryMap.clear();
    rootProps->m_pChildNames.reset();
    return 1;
}

void Ext2TreeBuilder::FreeExt2Maps(CFileSystemNode* root) {
    // Hanging the loose nodes below the root first lets the single FreeFileTree call release them
    // with the part already linked.
    for (DirectoryRecord& d : m_directories)
        if (d.node->m_pParent == nullptr) AttachChildNode(root, d.node);
    for (auto& [inode, node] : m_files) AttachChildNode(root, node);
    m_files.clear();
    m_directories.clear();
    m_directoryMap.clear();
    FreeFileTree(root);
}

CFileSystemNode* Ext2TreeBuilder::BuildTree(CExt2FileSystem* fs, IDIRBuildCallback* callback, int collectBlocks) {
    m_pFileSystem = fs;
    m_pCallback = callback;
    m_files.clear();
    m_directories.clear();
    m_directoryMap.clear();
    m_usedBits.clear();
    m_usedBlockCount = 0;
    // The cache is keyed by block number alone, so a block kept from another volume would pass for
    // one of this volume. CreateExt2RootNode already looks inodes up, so the reset has to come
    // before it.
    m_lookupBlockValid = false;
    m_pRoot = CreateExt2RootNode();
    CFileSystemNode* root = m_pRoot;
    try {
        if (collectBlocks) {
            // One bit per block of the volume, as far as the device holds it.
            const CExt2SuperBlock& sb = fs->SuperBlock();
            const u64 start = fs->GetPartitionStartSector();
            const u64 deviceSectors = fs->Device()->GetSectorCount();
            // With 8 sectors per block, a start at sector 2048 and 10048 sectors on the device,
            // 8000 / 8 = 1000 blocks fit, which take (1000 + 63) / 64 = 16 words. SectorsPerBlock
            // must not be 0 here.
            const u64 onDevice = deviceSectors > start ? (deviceSectors - start) / sb.SectorsPerBlock() : 0;
            m_usedBlockCount = std::min<u64>(sb.BlocksCount(), onDevice);
            m_usedBits.assign((m_usedBlockCount + 63) / 64, 0);
        }
        try {
            ReadExt2Inodes();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            AppendExt2ExceptionLog(error);  // what was read so far is still linked
        }
        if (!m_cancel.load() && LinkExt2Tree()) {
            // The tree now belongs to the caller, and the used-block bits stay set for
            // BuildExt2FreeBlockTree. The other ways out clear them.
            m_pRoot = nullptr;
            return root;
        }
    } catch (...) {
        FreeExt2Maps(root);
        m_usedBits.clear();
        m_usedBlockCount = 0;
        m_pRoot = nullptr;
        throw;
    }
    FreeExt2Maps(root);
    m_usedBits.clear();
    m_usedBlockCount = 0;
    m_pRoot = nullptr;
    return nullptr;
}

CFileSystemNode* Ext2TreeBuilder::BuildExt2FreeBlockTree(const Ext2FreeBlockTreeFunction& freeBlocks,
                                                         IDIRBuildCallback* callback) {
    if (!freeBlocks || m_pFileSystem == nullptr || m_usedBits.empty()) return nullptr;
    const CExt2SuperBlock& sb = m_pFileSystem->SuperBlock();
    CClusterUseBitMap used(m_pFileSystem->GetPartitionStartSector(), sb.SectorsPerBlock(), m_usedBlockCount);
    for (size_t w = 0; w < m_usedBits.size(); ++w) {
        u64 bits = m_usedBits[w];
        // Each round takes the lowest set bit and then clears it, so words without used blocks
        // cost one test. Bit 5 of word 2 marks block 2 * 64 + 5 = 133.
        while (bits) {
            const int bit = __builtin_ctzll(bits);
            used.SetClusterUsed(static_cast<u64>(w) * 64 + static_cast<u64>(bit));
            bits &= bits - 1;
        }
    }
    // The bitmap is a local object, so freeBlocks must not keep its address after returning.
    return freeBlocks(m_pFileSystem->Device(), &used, callback);
}
