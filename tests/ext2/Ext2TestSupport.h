// Helpers of the EXT2/EXT3 tests: volumes made by mke2fs and changed by debugfs at test time,
// small volumes laid out by hand in memory, readers of built trees, and the complete scan with
// the EXT2 and carving searchers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/ext2/Ext2SuperBlock.h"
#include "storage/MemoryDevice.h"
#include "tests/support/FatTestImage.h"

// The error log's folder: the tests point the state folder at a private temporary folder.
std::string TestStateFolder();
std::string ReadErrorLog();
void ClearErrorLog();

bool HaveExt2Tools();

// A folder tree to copy onto a volume: relative path -> bytes. Folders are made as needed.
using FileSet = std::map<std::string, std::vector<u8>>;

// mke2fs -q -F -t type -I 128 -b blockSize -L label -d <folder of files> image sizeKiB, with
// extra options (such as -E offset=...) before the image. False when a tool fails.
bool MakeExt2Image(const ScratchFolder& dir, const std::string& image, const std::string& type, u32 blockSize,
                   const std::string& label, const FileSet& files, u64 sizeKiB,
                   const std::vector<std::string>& extra = {});
// The same over a folder made by the caller.
bool MakeExt2ImageFromFolder(const std::string& image, const std::string& type, u32 blockSize,
                             const std::string& label, const std::string& folder, u64 sizeKiB,
                             const std::vector<std::string>& extra = {});
// A disk of diskMiB with an MBR (sfdisk) and one partition at startSector holding an EXT2/EXT3
// volume of volumeKiB (1 KiB blocks, label "scan me").
bool MakePartitionedDisk(const ScratchFolder& dir, const std::string& image, u64 diskMiB, u64 startSector,
                         u64 volumeKiB, const std::string& type, const FileSet& files);
// debugfs -w -f <commands> image.
bool RunDebugfs(const ScratchFolder& dir, const std::string& image, const std::vector<std::string>& commands);
// The inode number debugfs gives a path.
u32 InodeOf(const std::string& image, const std::string& path);

struct Ext2TreeGuard {
    CFileSystemNode* root = nullptr;
    explicit Ext2TreeGuard(CFileSystemNode* r = nullptr) : root(r) {}
    ~Ext2TreeGuard() {
        if (root) FreeFileTree(root);
    }
    Ext2TreeGuard(const Ext2TreeGuard&) = delete;
    Ext2TreeGuard& operator=(const Ext2TreeGuard&) = delete;
};

// Every node below root by path "a/b/name" (the root's own name left out), folders included.
std::map<std::string, CFileNode*> NodesOf(CFileNode* root);
// A direct child by name; null when there is none.
CFileNode* ChildNamed(CFileNode* parent, const std::string& name);
// The bytes of a file node: its runs read from the device with the geometry above it; empty
// when a run cannot be read.
std::vector<u8> NodeBytes(CFileNode* node, IStorageDevice* device);
size_t RunCount(CFileNode* node);
// Each node reached once from root and linked back to its parent.
bool TreeIsSound(CFileNode* root, size_t* nodeCount, size_t* depth);

// A one-group volume of 1 KiB blocks laid out by hand: 1024 blocks, 16 inodes, descriptors in
// block 2, bitmaps in 3 and 4, the inode table in 5 and 6, data from block 7. Inode 2 is an
// empty root directory whose entries live in block 7.
struct HandVolume {
    static constexpr u32 kBlocks = 1024;
    static constexpr u32 kInodes = 16;
    static constexpr u32 kFirstData = 8;
    std::vector<u8> bytes = std::vector<u8>(static_cast<size_t>(kBlocks) * 1024, 0);

    HandVolume();
    u8* Block(u32 b) { return &bytes[static_cast<size_t>(b) * 1024]; }
    u8* Inode(u32 n) { return Block(5) + (n - 1) * 128; }
    u8* SuperBlock() { return &bytes[1024]; }
    const u8* Descriptors() { return Block(2); }
    // Sets an inode: mode, size, i_blocks (512-byte units) and the 15 block pointers.
    void SetInode(u32 n, u16 mode, u32 size, u32 blocks512, const std::vector<u32>& pointers);
    // Writes directory entries (inode, name) into a block, the last record reaching the end.
    void SetDirectory(u32 block, const std::vector<std::pair<u32, std::string>>& entries);
};

// A superblock made from fields, the rest zero.
struct SuperFields {
    u32 inodes = 16, blocks = 1024, firstData = 1, logBlock = 0, blocksPerGroup = 8192, inodesPerGroup = 16;
    u16 magic = 0xEF53;
    u32 firstIno = 11;
    u16 inodeSize = 128, groupNr = 0;
};
void WriteSuperBlock(u8* at, const SuperFields& f);
