#include "filesystems/fat/FatTreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "filesystems/ExtensionSet.h"
#include "filesystems/FileTime.h"
#include "filesystems/fat/FATDirEntry.h"
#include "platform/Log.h"

namespace {

// One read covers at most this many sectors; a long-name run cut by the end of a read is carried
// into the next one when it is shorter than kMaxCarry bytes.
constexpr u32 kMaxReadSectors = 128;
constexpr u32 kMaxCarry = 1023;

CFATFileProperties* FatProps(CFileNode* node) {
    return node ? static_cast<CFATFileProperties*>(node->m_pProperties) : nullptr;
}

bool IsDirectoryNode(const CFileNode* node) {
    return node && node->m_pProperties && (node->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY);
}

void DeleteNode(CFileNode* node) {
    delete node->m_pProperties;
    node->m_pProperties = nullptr;
    delete node;
}

CFATFileProperties* MakeFolderProperties(const char* name, u8 state, u32 firstCluster, u32 parentCluster) {
    CFATFileProperties* p = CreateFATFileProperties();
    p->SetName(name, std::strlen(name));
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    p->m_bState = state;
    p->m_dwFirstCluster = firstCluster;
    p->m_dwParentCluster = parentCluster;
    return p;
}

// The folder that takes directories which cannot stay where the disk puts them.
CFileNode* LostFolders(FatTreeBuilder* b) {
    if (!b->lostFolders) {
        b->lostFolders = CreateFileNode();
        b->lostFolders->m_pProperties = MakeFolderProperties(
            "Lost Folders", FILE_STATE_TEMPORARY | FILE_STATE_DELETED, 0xFFFFFFFF, 0xFFFFFFFF);
        AttachChildNode(b->root, b->lostFolders);
    }
    return b->lostFolders;
}

// Whether candidate is node or one of its ancestors. Real paths are far shallower than the bound;
// a chain deeper than that is answered "yes", which only sends a folder to the lost folder, and
// keeps the test cheap however deep a crafted volume nests its folders.
constexpr int kMaxAncestorWalk = 1024;

bool MayBeSelfOrAncestor(const CFileNode* candidate, const CFileNode* node) {
    int steps = 0;
    for (const CFileNode* n = node; n; n = n->m_pParent) {
        if (n == candidate || ++steps > kMaxAncestorWalk) return true;
    }
    return false;
}

void AddDirectory(FatTreeBuilder* b, CFileNode* directory, CFileNode* node, int stopAtBad) {
    CFATFileProperties* np = FatProps(node);
    const u32 cluster = np->m_dwFirstCluster;
    DebugTrace("Find directory: %s at cluster :%x, parent :%x", np->GetName(), cluster, np->m_dwParentCluster);
    auto found = b->directories.find(cluster);
    if (found == b->directories.end()) {
        b->directories[cluster] = node;
        b->queue.push_back(node);
        AttachChildNode(directory, node);
        return;
    }
    CFileNode* existing = found->second;
    CFATFileProperties* ep = FatProps(existing);
    if (PickFatDirectory(np, ep) >= 0) {
        DebugTrace("Discard a directory named %s, cur:%x, parent:%x", np->GetName(), cluster, np->m_dwParentCluster);
        DeleteNode(node);
        return;
    }
    DebugTrace("Discard a directory named %s, cur: %x, parent:%x", ep->GetName(), ep->m_dwFirstCluster,
               ep->m_dwParentCluster);
    if (stopAtBad) {
        // The existing node keeps its place and its parent cluster and takes the new properties.
        np->m_dwParentCluster = ep->m_dwParentCluster;
        existing->m_pProperties = np;
        node->m_pProperties = nullptr;
        delete ep;
        delete node;
        return;
    }
    // The new entry takes the existing node's place in the map and the queue and its children: the
    // node stays and takes the new properties, then moves under the directory being read. When it
    // is that directory or one of its ancestors, the move would make the folder its own ancestor:
    // it goes to the lost folder instead.
    const bool wouldLoop = MayBeSelfOrAncestor(existing, directory);
    if (existing->m_pParent) RemoveChildNode(existing->m_pParent, existing);
    existing->m_pProperties = np;
    node->m_pProperties = nullptr;
    delete ep;
    delete node;
    AttachChildNode(wouldLoop ? LostFolders(b) : directory, existing);
}

// entryDeleted is the file's own entry's mark, not its state: a live entry in a folder marked
// deleted (a deleted folder, or a "DIR" folder found without its parent) still has its chain in
// the FAT. Taking the deleted-file runs for it would skip its own last cluster, which ends a live
// chain, and take the next file's cluster instead. Where the file's chain was freed after all,
// the chain ends at its first cluster and the file is one run from there, sized by its length.
void AddFile(FatTreeBuilder* b, CFileNode* directory, CFileNode* node, u32 size, bool entryDeleted) {
    CFATFileProperties* np = FatProps(node);
    DebugTrace("Found a File %s!", np->GetName());
    std::unique_ptr<CFATDataRunList> runs = BuildFatRunList(np->m_dwFirstCluster, b, size, entryDeleted);
    if (!runs) {
        DebugTrace("Failed build Datarun list!");
        DeleteNode(node);
        return;
    }
    np->m_pPackedRuns.reset(CreatePackedDataRuns(runs.get()));
    AttachChildNode(directory, node);
}

}  // namespace

void FatBuildTask::Clear() {
    callback = nullptr;
    partition = nullptr;
    device = nullptr;
    includeLiveOrIndex = 0;
    result = nullptr;
    foundDirectories = nullptr;
    rawFiles = nullptr;
}

void FatTreeBuilder::Init(IDIRBuildCallback* cb, IStorageDevice* dev, u32 type, u32 spc, u32 sectorsPerFat) {
    callback = cb;
    device = dev;
    fatType = type;
    sectorsPerCluster = spc ? spc : 1;
    status = kFatBuildRunning;
    const u64 end = partitionStart + totalSectors;
    clusterCount = dataStart < end ? (end - dataStart) / sectorsPerCluster : 0;
    // No cluster lies beyond the last FAT entry; this also bounds the bit map when the size fields
    // are damaged.
    u64 fatEntries = type == FS_FAT12   ? static_cast<u64>(sectorsPerFat) * 512 * 2 / 3
                     : type == FS_FAT16 ? static_cast<u64>(sectorsPerFat) * 256
                                        : static_cast<u64>(sectorsPerFat) * 128;
    fatEntries = std::min<u64>(fatEntries, 0x0FFFFFF6);
    clusterCount = std::min<u64>(clusterCount, fatEntries > 2 ? fatEntries - 2 : 0);
    usedBits.assign((clusterCount + 3 + 63) / 64, 0);
}

void FatTreeBuilder::MarkUsed(u64 cluster) {
    if (cluster < 2 || cluster - 2 >= clusterCount + 3) return;
    usedBits[(cluster - 2) / 64] |= 1ULL << ((cluster - 2) % 64);
}

bool FatTreeBuilder::IsUsed(u64 cluster) const {
    if (cluster < 2 || cluster - 2 >= clusterCount + 3) return false;
    return (usedBits[(cluster - 2) / 64] >> ((cluster - 2) % 64)) & 1;
}

CFileSystemNode* CreateFatRootNode(FatTreeBuilder* b, int index) {
    const char* kind = b->fatType == FS_FAT12   ? "FAT12"
                       : b->fatType == FS_FAT16 ? "FAT16"
                       : b->fatType == FS_FAT32 ? "FAT32"
                                                : "UNKNOWN";
    char name[32];
    std::snprintf(name, sizeof name, "%d %s", index + 1, kind);
    CFileSystemNode* root = CreateFileSystemNode();
    root->m_pProperties = MakeFolderProperties(name, 0, 0, 0xFFFFFFFF);
    root->SetVolumeGeometry(b->dataStart, b->sectorsPerCluster);
    root->SetFileSystemType(b->fatType);
    b->root = root;
    return root;
}

CFATFileProperties* MakeFatEntryProperties(const std::string& name, const u8* shortEntry) {
    CFATDirEntry e(shortEntry);
    CFATFileProperties* p = CreateFATFileProperties();
    p->SetName(name.c_str(), name.size());
    p->m_u64Size = e.GetFileSize();
    p->m_wAttributes = e.Attributes();
    SetFatCreationTime(e.CreationDate(), p, e.CreationTime());
    SetFatModificationTime(e.LastWriteDate(), p, e.LastWriteTime());
    DosDateTimeToFileTime(e.LastAccessDate(), 0, &p->m_ftAccess);
    p->m_bState = e.IsDeleted() ? FILE_STATE_DELETED : 0;
    p->m_bCheckState = 0;
    p->m_bMark = 0;
    if (e.IsDirectory()) return p;
    char16_t extension[8] = {};
    u8 extensionLength = 0;
    EnsurePhotoExtensionsLoaded();
    if (GetNameExtensionA(static_cast<u32>(name.size()), extension, name.c_str(), &extensionLength) &&
        IsPhotoExtension(extensionLength, extension))
        return p;
    delete p;
    return nullptr;
}

CFATFileProperties* CreateFatEntryProperties(const u8* entries, u32 count) {
    if (count == 0) return nullptr;
    // The pieces lie on disk last piece first: each one goes in front of what is gathered. At most
    // kFatMaxLongNamePieces pieces reach here, so the name stays within 260 UTF-16 units.
    std::string longName, piece;
    u32 pieces = 0;
    for (u32 i = 0; i + 1 < count; ++i) {
        CFATDirEntry e(entries + i * kFatDirEntrySize);
        if (!e.GetLongNamePart(piece)) continue;
        longName.insert(0, piece);
        ++pieces;
    }
    const u8* shortEntry = entries + (count - 1) * kFatDirEntrySize;
    if (pieces > 0 && IsValidFileName(longName.c_str())) return MakeFatEntryProperties(longName, shortEntry);
    return MakeFatEntryProperties(CFATDirEntry(shortEntry).GetShortName(false), shortEntry);
}

int PickFatDirectory(const CFATFileProperties* candidate, const CFATFileProperties* existing) {
    const u8 es = existing->m_bState, ns = candidate->m_bState;
    if (es & FILE_STATE_TEMPORARY) return (ns & FILE_STATE_TEMPORARY) ? 0 : -1;
    if (es & FILE_STATE_DELETED) {
        if (ns & FILE_STATE_TEMPORARY) return 1;
        if (ns & FILE_STATE_DELETED) {
            // The later last-write time wins.
            const u64 nt = candidate->m_ftModification, et = existing->m_ftModification;
            if ((nt >> 32) > (et >> 32)) return -1;
            if ((nt >> 32) < (et >> 32)) return 1;
            return static_cast<i32>(static_cast<u32>(et) - static_cast<u32>(nt));
        }
        return -1;
    }
    if (ns & (FILE_STATE_TEMPORARY | FILE_STATE_DELETED)) return 1;
    ReleaseTrace("Some thing must be wrong! \t\t\t\t\t\t\tWe found two undeleted directory got the same first cluster "
                 "number!");
    return 0;
}

i64 ParseFatDirectoryBuffer(FatTreeBuilder* b, const u8* buffer, u32 length, CFileNode* directory, int stopAtBad,
                            int includeLive) {
    const CFATFileProperties* dp = FatProps(directory);
    const bool directoryDeleted = dp && (dp->m_bState & FILE_STATE_DELETED);
    const u32 directoryCluster = dp ? dp->m_dwFirstCluster : 0;
    i64 pending = -1;
    int dots = 0;
    const u32 whole = length - length % kFatDirEntrySize;
    for (u32 off = 0; off < whole; off += kFatDirEntrySize) {
        const u8* raw = buffer + off;
        CFATDirEntry e(raw);
        if (!e.IsPlausible(0)) {
            pending = -1;
            if (stopAtBad) return length;
            continue;
        }
        if (e.IsLongNameEntry()) {
            if (pending < 0) {
                pending = off;
            } else if ((off - pending) / kFatDirEntrySize >= kFatMaxLongNamePieces) {
                // Longer than any real name: keep the pieces nearest the short entry, which hold
                // the start of the name.
                pending = off - (kFatMaxLongNamePieces - 1) * kFatDirEntrySize;
            }
            continue;
        }
        if (e.IsVolumeLabel()) {
            if (!stopAtBad && b->root) b->root->SetLabel(e.GetShortName(true).c_str());
            pending = -1;
            continue;
        }
        if (raw[0] == '.') {
            pending = -1;
            if (dots >= 2) return -1;
            ++dots;
            continue;
        }
        if (!(includeLive || directoryDeleted || e.IsDirectory() || e.IsDeleted())) {
            pending = -1;
            continue;
        }
        const u32 cluster = e.GetFirstCluster();
        if (cluster > 2 && static_cast<u64>(cluster - 2) * b->sectorsPerCluster > b->totalSectors) {
            pending = -1;
            if (stopAtBad) return length;
            continue;
        }
        if (cluster == directoryCluster) {
            pending = -1;
            continue;
        }
        const u32 start = pending >= 0 ? static_cast<u32>(pending) : off;
        CFATFileProperties* np = CreateFatEntryProperties(buffer + start, (off - start) / kFatDirEntrySize + 1);
        pending = -1;
        if (!np) continue;
        if (directoryDeleted) np->m_bState = FILE_STATE_DELETED;
        np->m_dwFirstCluster = cluster;
        np->m_dwParentCluster = directoryCluster;
        CFileNode* node = CreateFileNode();
        node->m_pProperties = np;
        if (e.IsDirectory()) {
            AddDirectory(b, directory, node, stopAtBad);
        } else {
            AddFile(b, directory, node, e.GetFileSize(), e.IsDeleted());
        }
    }
    if (pending >= 0) {
        ReleaseTrace("Unporcessed long file name directory entry at %d", static_cast<int>(pending));
        return pending;
    }
    return length;
}

int ReadFatDirectoryChain(FatTreeBuilder* b, CFileNode* directory, u32 firstCluster, int checkDots,
                          int includeLive) {
    if (firstCluster == 0) return 1;
    std::vector<u8>& buffer = b->readBuffer;
    buffer.resize(static_cast<size_t>(kMaxReadSectors) * kSectorSize + kMaxCarry + 1);
    u32 carry = 0;
    bool first = true;
    u64 d = firstCluster;
    while (d <= 0x0FFFFFF7) {
        if (!b->IsUsableCluster(d)) return 1;  // a pointer outside the volume ends the directory
        // Clusters that follow each other in the FAT are read together.
        u64 last = d, group = 1;
        while ((group + 1) * b->sectorsPerCluster <= kMaxReadSectors) {
            const u64 n = b->fat ? b->fat->GetEntry(static_cast<u32>(last)) : 0;
            if (n != last + 1 || !b->IsUsableCluster(n)) break;
            last = n;
            ++group;
        }
        const u64 next = b->fat ? b->fat->GetEntry(static_cast<u32>(last)) : 0;
        if (b->callback && b->callback->Poll() == -1) {
            b->status = kFatBuildCancelled;
            return 0;
        }
        if (b->visitedClusters.count(static_cast<u32>(d))) return 0;  // a loop or a shared cluster
        for (u64 c = d; c <= last; ++c) b->visitedClusters.insert(static_cast<u32>(c));
        const u64 sectors = group * b->sectorsPerCluster;
        u8* at = buffer.data() + carry;
        if (!b->device->ReadSectors(at, b->dataStart + (d - 2) * b->sectorsPerCluster, sectors)) {
            // Nothing of a failed read is trusted: the directory ends here.
            return 1;
        }
        if (first) {
            first = false;
            const bool dots = IsDotEntry(at) && IsDotDotEntry(at + kFatDirEntrySize);
            const bool noDots = !IsDotEntry(at) && !IsDotDotEntry(at + kFatDirEntrySize);
            if (checkDots ? !noDots : !dots) return 0;
        }
        const u32 length = carry + static_cast<u32>(sectors * kSectorSize);
        const i64 parsed = ParseFatDirectoryBuffer(b, buffer.data(), length, directory, 0, includeLive);
        if (parsed == -1) return 1;
        carry = 0;
        if (parsed >= 0 && parsed < length) {
            const u32 rest = length - static_cast<u32>(parsed);
            if (rest >= 1 && rest <= kMaxCarry) {
                ReleaseTrace("Found unproessed buffer, lengh:%d bytes", static_cast<int>(rest));
                std::memmove(buffer.data(), buffer.data() + parsed, rest);
                carry = rest;
            }
        }
        if (next == 0) return 1;  // a free entry, as a deleted directory has
        d = next;
    }
    return 1;
}

int ReadFatRootDirectory(FatTreeBuilder* b, int includeLive) {
    if (!b->hasRoot) return 0;
    if (b->fatType == FS_FAT32) return ReadFatDirectoryChain(b, b->root, b->rootCluster, 1, includeLive);
    std::vector<u8> buffer(static_cast<size_t>(b->rootSectors) * kSectorSize);
    if (buffer.empty() || !b->device->ReadSectors(buffer.data(), b->rootStart, b->rootSectors)) return 0;
    ParseFatDirectoryBuffer(b, buffer.data(), static_cast<u32>(buffer.size()), b->root, 0, includeLive);
    return 1;
}

void PruneEmptyFolders(CFileNode* node) {
    if (!IsDirectoryNode(node)) return;
    std::vector<CFileNode*> order;
    CollectSubtreeNodes(node, order);  // children before their parents
    for (CFileNode* n : order) {
        if (!IsDirectoryNode(n)) continue;
        for (CFileNode* c = n->m_pFirstChild; c;) {
            CFileNode* next = c->m_pNextSibling;
            if (IsDirectoryNode(c) && !c->m_pFirstChild) {
                RemoveChildNode(n, c);
                DeleteNode(c);
            }
            c = next;
        }
    }
}

void FreeNodeTree(CFileNode* root) {
    if (root) FreeFileTree(root);
}

void FreeBuilderTree(FatTreeBuilder* b, CFileNode* root) {
    std::vector<CFileNode*> reached;
    if (root) CollectSubtreeNodes(root, reached);
    std::unordered_set<CFileNode*> seen(reached.begin(), reached.end());
    std::vector<CFileNode*> strays;
    for (auto& [cluster, node] : b->directories) {
        if (seen.count(node)) continue;
        // A node the walk did not reach: free it with whatever hangs below it, once.
        CFileNode* top = node;
        while (top->m_pParent && !seen.count(top->m_pParent)) top = top->m_pParent;
        std::vector<CFileNode*> below;
        CollectSubtreeNodes(top, below);
        for (CFileNode* n : below)
            if (seen.insert(n).second) strays.push_back(n);
    }
    b->directories.clear();
    b->queue.clear();
    for (CFileNode* n : strays) DeleteNode(n);
    FreeNodeTree(root);
    if (b->root == root) b->root = nullptr;
    b->lostFolders = nullptr;
}
