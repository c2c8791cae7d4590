// The found-file tree of an EXT2/EXT3 volume: the inode tables are walked group by group, every
// used inode becomes a node, directories give their entries' names and are linked by their ".."
// entries, files go to the first directory that lists them, and whatever no directory takes
// lands directly under the root ("Inode_" and the inode number in hexadecimal when no entry
// names it). Every file is kept whatever its extension. The blocks that no file uses are handed
// to the carved-file tree, whose subtree goes under the root.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ext2/Ext2Inode.h"
#include "platform/WorkerEntry.h"

// How Run waits for its worker (platform/WorkerEntry.h): it returns only once done is set.
// Without one Run joins.
using Ext2BuildWaitFunction = WorkerWait;
// Builds the subtree of carved files for the blocks that no file uses; null for none.
using Ext2FreeBlockTreeFunction =
    std::function<CFileSystemNode*(IStorageDevice* device, const IIsClusterUsed* usedBlocks, IDIRBuildCallback* callback)>;

class Ext2TreeBuilder {
public:
    Ext2TreeBuilder() = default;
    ~Ext2TreeBuilder();
    Ext2TreeBuilder(const Ext2TreeBuilder&) = delete;
    Ext2TreeBuilder& operator=(const Ext2TreeBuilder&) = delete;

    // The whole build on one worker thread: the tree, its root named after the partition index,
    // and the carved-file subtree from freeBlocks (none without one). Null when cancelled, when
    // the thread cannot start or when nothing could be read.
    CFileSystemNode* Run(CExt2FileSystem* fs, IDIRBuildCallback* callback, Ext2FreeBlockTreeFunction freeBlocks,
                         int partitionIndex, const Ext2BuildWaitFunction& wait = {});

    // The tree on the calling thread; with collectBlocks the blocks of the files are marked.
    CFileSystemNode* BuildTree(CExt2FileSystem* fs, IDIRBuildCallback* callback, int collectBlocks);
    // The subtree of carved files over the blocks left unmarked; none when the blocks were not
    // collected.
    CFileSystemNode* BuildExt2FreeBlockTree(const Ext2FreeBlockTreeFunction& freeBlocks, IDIRBuildCallback* callback);

    // Blocks marked as used by the files read (collectBlocks only).
    bool IsBlockUsed(u64 block) const;
    u64 CollectedBlocks() const { return m_usedBlockCount; }

private:
    struct DirectoryRecord {
        CFileNode* node;
        u32 inode;
        u32 parent;
    };

    CFileSystemNode* CreateExt2RootNode();
    void ReadExt2Inodes();
    void AddExt2Inode(const Ext2Inode& inode);
    CExt2FileProperties* CreateExt2InodeProperties(const Ext2Inode& inode);
    void BuildExt2RunList(const Ext2Inode& inode, CExt2FileProperties* properties);
    // Fills the inode-name map of a directory; answers the parent named by its second entry.
    u32 ReadDirectoryNames(const Ext2Inode& directory, CExt2FileProperties* properties);
    void LookupInode(u32 n, Ext2Inode* out);
    int LinkExt2Tree();
    // Hangs every node the maps still hold under the root and frees the whole tree.
    void FreeExt2Maps(CFileSystemNode* root);
    void MarkBlock(u64 block);

    std::atomic<int> m_cancel{0};
    std::vector<u64> m_usedBits;
    u64 m_usedBlockCount = 0;
    std::map<u32, CFileNode*> m_files;
    std::vector<DirectoryRecord> m_directories;
    std::multimap<u32, size_t> m_directoryMap;  // parent inode -> index in m_directories
    IDIRBuildCallback* m_pCallback = nullptr;
    CExt2FileSystem* m_pFileSystem = nullptr;
    CFileSystemNode* m_pRoot = nullptr;
    Ext2InodeTableCursor* m_pCursor = nullptr;
    std::vector<u8> m_lookupBlock;
    u32 m_lookupBlockNumber = 0;
    bool m_lookupBlockValid = false;
};

// "Ext3" for a volume with a journal, else "Ext2", then "(label)" when there is a label: at most
// 16 characters, each one other than 0-9, a-z and A-Z written '_'.
std::string Ext2RootName(const CExt2SuperBlock& superBlock);
// Puts the partition index + 1 and a blank in front of the root's name: "1 Ext3(home)".
void NameExt2Root(CFileSystemNode* root, int partitionIndex);
// Seconds since 1970 (0 or below counts as 0) as the local wall-clock time, in FILETIME form.
FILETIME Ext2TimeToFileTime(u32 seconds);
