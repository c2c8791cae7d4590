// The found-file tree. Every scan, tree build and restore produces a tree of CFileNode objects whose
// roots, and the roots of scanned volumes inside a tree, are CFileSystemNode objects. A node holds
// only links; what is known about the file is in its IFileProperties. Children form a singly
// linked list; builders push a new child in front, so sibling order is the reverse of attachment.
//
// Every walk here is iterative: a tree of millions of nodes, or a folder chain hundreds of
// thousands deep, never deepens the call stack.
#pragma once

#include <memory>
#include <vector>

#include "storage/FileSystemType.h"
#include "platform/Types.h"

class IFileProperties;
class IFileFilter;
class IRSData;

class CFileNode {
public:
    // Plain nodes come from a pool of contiguous blocks: a tree of a million files is walked far
    // faster when its nodes lie side by side than when each is a separate heap allocation. Nodes
    // of any other size (CFileSystemNode) go to the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* node, size_t size);

    virtual ~CFileNode();  // clears the links; frees neither children nor properties
    virtual int IsFileSystemNode() const { return 0; }
    // Geometry of the nearest file-system node at or above this node; 0 and zeros when none.
    virtual int GetVolumeGeometry(u64* startSector, u32* sectorsPerCluster) const;
    // Type of the nearest file-system node at or above this node; FS_NONE when none.
    virtual u32 GetFileSystemType() const;
    // A plain node writes and reads nothing (its properties are written by the tree's section).
    virtual int Save(IRSData* /*stream*/) const { return 0; }
    virtual int Load(IRSData* /*stream*/) { return 0; }

    CFileNode* m_pParent = nullptr;
    CFileNode* m_pFirstChild = nullptr;
    CFileNode* m_pNextSibling = nullptr;
    IFileProperties* m_pProperties = nullptr;  // owned by the tree (see FreeFileTree)
    void* m_pBuildInfo = nullptr;              // a builder's own record while it builds; not owned
};

// Counters of a subtree (also part of the saved root record, 40 bytes in this order).
struct NodeStatistics {
    u32 dwFiles = 0;
    u32 dwCheckedFiles = 0;
    u64 u64Bytes = 0;
    u64 u64CheckedBytes = 0;
    u32 dwCompressedFiles = 0;
    u32 dwCheckedCompressedFiles = 0;
    u32 dwEncryptedFiles = 0;
    u32 dwCheckedEncryptedFiles = 0;

    friend bool operator==(const NodeStatistics&, const NodeStatistics&) = default;
};

constexpr size_t kNodeDescriptorSize = 264;
constexpr u32 kDescriptorSharedProperties = 2;  // second descriptor word of a view over another tree
constexpr size_t kMaxLabelLength = 40;

class CFileSystemNode : public CFileNode {
public:
    CFileSystemNode();
    ~CFileSystemNode() override;

    int IsFileSystemNode() const override { return 1; }
    int GetVolumeGeometry(u64* startSector, u32* sectorsPerCluster) const override;
    u32 GetFileSystemType() const override { return m_dwFileSystemType; }
    // Statistics (checked counters written as 0), u64 start sector, u32 sectors per cluster, u32
    // type, u32 label length, the label bytes without NUL. 1.
    int Save(IRSData* stream) const override;
    // Reads what Save wrote. A label longer than 40 bytes keeps its first 40 (the rest is read and
    // dropped); a length past the end of the stream ends in the stream's exception. 1.
    int Load(IRSData* stream) override;

    virtual void SetVolumeGeometry(u64 startSector, u32 sectorsPerCluster);
    virtual void SetFileSystemType(u32 type);
    virtual int GetDescriptor(u8* out) const;        // kNodeDescriptorSize bytes; 1
    virtual int SetDescriptor(const u8* in);         // kNodeDescriptorSize bytes; 1
    // Toggles the check state of node, a node of this tree: 2 becomes 0, anything else 2. With
    // onlyThisNode only that node's state changes. Otherwise its whole subtree takes the new state,
    // every ancestor's folder state is recomputed, and the checked counters of this node (when it
    // is the node) and of every file-system ancestor follow. 1.
    virtual int CheckNode(CFileNode* node, int onlyThisNode);
    // The properties' SetMark result; 0 when the node or its properties are missing.
    virtual int SetNodeMark(CFileNode* node, int value);
    virtual int GetStatistics(NodeStatistics* out) const;  // 1
    // Recounts m_Statistics over the subtree from scratch, checked counters included. 1.
    virtual int RecomputeStatistics();

    // Frees the old label; null leaves none. Keeps at most the first 40 bytes, cut at a character
    // boundary.
    void SetLabel(const char* label);
    const char* GetLabel() const { return m_pszLabel ? m_pszLabel : ""; }

    u32 GetDescriptorWord(size_t index) const;
    void SetDescriptorWord(size_t index, u32 value);

    NodeStatistics m_Statistics;
    u8 m_Descriptor[kNodeDescriptorSize] = {};
    u64 m_u64StartSector = 0;
    u32 m_dwSectorsPerCluster = 0;
    u32 m_dwFileSystemType = FS_NONE;
    char* m_pszLabel = nullptr;
    u32 m_dwLabelLength = 0;
};

CFileNode* CreateFileNode();
CFileSystemNode* CreateFileSystemNode();

// Pushes child in front of parent's children.
void AttachChildNode(CFileNode* parent, CFileNode* child);

// Unlinks child from parent's list and clears its parent and sibling links; 0 when it is not there.
int RemoveChildNode(CFileNode* parent, CFileNode* child);

// Recomputes bottom-up the state of folder and of every folder below it from their children: no
// children, or none checked and none partly → 0; all checked → 2; else 1. Nodes without children
// keep theirs unless they are directories (then 0). 0 for a null node, else 1.
int UpdateFolderCheckStates(CFileNode* folder);

// Appends every node of the subtree in post-order: each child's subtree in sibling order, then the
// node itself. Nothing for a null node.
void CollectSubtreeNodes(CFileNode* node, std::vector<CFileNode*>& out);

// The counters of a subtree, the node itself included; nodes without properties count nothing.
NodeStatistics WalkSubtreeStatistics(CFileNode* node);

// Frees a whole tree. A root whose second descriptor word is 2 (a view sharing properties with
// another tree) frees its own properties, its first child's when that child is a view root marked
// the same way (the "Deleted Files" folder under the virtual root), and then every node alone; any
// other root frees every node with its properties.
void FreeFileTree(CFileNode* root);

// The deleter of FileTreeHandle: FreeFileTree.
struct FileTreeDeleter {
    void operator()(CFileNode* root) const { FreeFileTree(root); }
};

// The one owner of a whole found-file tree: frees it, once, by FreeFileTree's rules when the
// handle goes or is reset. Code that holds a tree across calls that may fail or throw keeps it in
// a handle and calls release() only where the tree passes to an owner that frees it itself (the
// found-files page, a parent node it is attached to).
template <class Root>
using FileTreeHandle = std::unique_ptr<Root, FileTreeDeleter>;
// A tree under a volume or virtual root, as the builders and the restore hand it out.
using FileTree = FileTreeHandle<CFileSystemNode>;

// The "Deleted Files" view. BuildDeletedFilesFolder makes its root R (a file-system node with RAW
// properties named "Deleted Files", a directory, one hole run of 0 sectors, geometry 0/1, type
// none, descriptor word 2). FillDeletedFilesFolder gives R the source root's name, label,
// geometry and type and a copy of every file of the source's subtree that the filter accepts,
// within copies of the folders that lead to them (new nodes sharing the source's properties; empty
// folders are never copied; copied siblings come out in reverse order). It answers R.
CFileSystemNode* BuildDeletedFilesFolder();
CFileSystemNode* FillDeletedFilesFolder(CFileNode* source, CFileSystemNode* target, IFileFilter* filter);

// Copies into target what FillDeletedFilesFolder copies from source's children; true when anything
// was copied.
bool CopyFilteredSubtree(CFileNode* source, CFileNode* target, IFileFilter* filter);

// Progress of tree builds and state saving, called on the builder's worker thread. A caller may
// hold a null callback and then skips every call. -1 from StepBy, SetPos, End or Poll asks the
// caller to stop at once.
class IDIRBuildCallback {
public:
    virtual ~IDIRBuildCallback() = default;
    virtual void Begin(const char* text, int total) = 0;
    virtual int StepBy(int n) = 0;
    virtual int SetPos(int pos) = 0;
    virtual int End() = 0;
    virtual int Poll() = 0;
};
