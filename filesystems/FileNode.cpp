#include "filesystems/FileNode.h"

#include <algorithm>
#include <mutex>

#include "filesystems/FileFilter.h"
#include "filesystems/FileProperties.h"
#include "filesystems/TextConvert.h"
#include "state/RSData.h"

namespace {

// Adds one node to the counters with the state it has now; directories count nothing.
void AccumulateNodeStatistics(const IFileProperties* p, NodeStatistics& s) {
    if (p == nullptr) return;
    u8 check = p->GetCheckState();
    u16 attributes = p->GetAttributes();
    if (attributes & FILE_ATTR_DIRECTORY) return;
    bool checked = check == CHECK_ALL;
    u64 size = p->GetSize();
    s.dwFiles += 1;
    s.u64Bytes += size;
    if (checked) {
        s.dwCheckedFiles += 1;
        s.u64CheckedBytes += size;
    }
    if (attributes & FILE_ATTR_COMPRESSED) {
        s.dwCompressedFiles += 1;
        if (checked) s.dwCheckedCompressedFiles += 1;
    }
    if (attributes & FILE_ATTR_ENCRYPTED) {
        s.dwEncryptedFiles += 1;
        if (checked) s.dwCheckedEncryptedFiles += 1;
    }
}

// Counts every node of the subtree once (node itself included). The counters are sums, so the
// visiting order does not show. Each folder's children are counted while its sibling list is
// walked, and only children that have children of their own wait on the explicit stack, so the
// walk passes over the memory once and needs no queue as large as the tree. With setState every
// node gets the new state after being counted with its old one.
NodeStatistics WalkSubtree(CFileNode* node, bool setState, u8 newState) {
    NodeStatistics s;
    if (node == nullptr) return s;
    auto visit = [&](CFileNode* n) {
        if (n->m_pProperties != nullptr) {
            AccumulateNodeStatistics(n->m_pProperties, s);
            if (setState) n->m_pProperties->SetCheckState(newState);
        }
    };
    visit(node);
    std::vector<CFileNode*> folders;
    folders.push_back(node);
    while (!folders.empty()) {
        CFileNode* folder = folders.back();
        folders.pop_back();
        for (CFileNode* c = folder->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
            // The next sibling's properties are a separate allocation: ask for them early.
            if (c->m_pNextSibling != nullptr) __builtin_prefetch(c->m_pNextSibling->m_pProperties);
            visit(c);
            if (c->m_pFirstChild != nullptr) folders.push_back(c);
        }
    }
    return s;
}

void ApplyDelta(NodeStatistics& s, const NodeStatistics& d, bool checking) {
    if (checking) {
        s.dwCheckedFiles += d.dwFiles - d.dwCheckedFiles;
        s.u64CheckedBytes += d.u64Bytes - d.u64CheckedBytes;
        s.dwCheckedCompressedFiles += d.dwCompressedFiles - d.dwCheckedCompressedFiles;
        s.dwCheckedEncryptedFiles += d.dwEncryptedFiles - d.dwCheckedEncryptedFiles;
    } else {
        s.dwCheckedFiles -= d.dwCheckedFiles;
        s.u64CheckedBytes -= d.u64CheckedBytes;
        s.dwCheckedCompressedFiles -= d.dwCheckedCompressedFiles;
        s.dwCheckedEncryptedFiles -= d.dwCheckedEncryptedFiles;
    }
}

// None checked and none partly (or no children): 0; all checked: 2; else 1.
u8 FolderStateFromChildren(const CFileNode* folder) {
    u32 all = 0, partly = 0, n = 0;
    for (const CFileNode* c = folder->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
        ++n;
        u8 state = c->m_pProperties ? c->m_pProperties->GetCheckState() : u8{CHECK_NONE};
        if (state == CHECK_ALL) ++all;
        else if (state == CHECK_PARTLY) ++partly;
    }
    if (n == 0 || (all == 0 && partly == 0)) return CHECK_NONE;
    if (all == n) return CHECK_ALL;
    return CHECK_PARTLY;
}

void WriteStatistics(IRSData* stream, const NodeStatistics& s) {
    RSWrite<u32>(stream, s.dwFiles);
    RSWrite<u32>(stream, 0);
    RSWrite<u64>(stream, s.u64Bytes);
    RSWrite<u64>(stream, 0);
    RSWrite<u32>(stream, s.dwCompressedFiles);
    RSWrite<u32>(stream, 0);
    RSWrite<u32>(stream, s.dwEncryptedFiles);
    RSWrite<u32>(stream, 0);
}

}  // namespace

// ---- the node pool ----

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolNodes = false;  // let the address checker see every node's lifetime
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolNodes = false;
#else
constexpr bool kPoolNodes = true;
#endif
#else
constexpr bool kPoolNodes = true;
#endif

// Fixed-size slots carved from blocks of 4096 nodes. Freed slots are kept for the next tree
// rather than handed back to the system. Trees are built on workers and freed on the user
// interface thread, so the pool is locked.
class NodePool {
public:
    void* Allocate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free == nullptr) Grow();
        FreeSlot* slot = m_free;
        m_free = slot->next;
        return slot;
    }

    void Release(void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        FreeSlot* slot = static_cast<FreeSlot*>(p);
        slot->next = m_free;
        m_free = slot;
    }

private:
    struct FreeSlot {
        FreeSlot* next;
    };
    static constexpr size_t kSlotsPerBlock = 4096;
    static constexpr size_t kSlotSize = sizeof(CFileNode);
    static_assert(kSlotSize >= sizeof(FreeSlot) && kSlotSize % alignof(CFileNode) == 0);

    void Grow() {
        // Blocks live until exit; their slots are reused by later trees.
        u8* block = static_cast<u8*>(::operator new(kSlotsPerBlock * kSlotSize));
        // Thread the slots so the lowest address is handed out first: nodes then lie in order
        // of creation, which is the order walks meet them in.
        for (size_t i = kSlotsPerBlock; i-- > 0;) {
            FreeSlot* slot = reinterpret_cast<FreeSlot*>(block + i * kSlotSize);
            slot->next = m_free;
            m_free = slot;
        }
    }

    std::mutex m_mutex;
    FreeSlot* m_free = nullptr;
};

NodePool& Pool() {
    static NodePool* pool = new NodePool();  // never destroyed: nodes may be freed during exit
    return *pool;
}

}  // namespace

void* CFileNode::operator new(size_t size) {
    if (kPoolNodes && size == sizeof(CFileNode)) return Pool().Allocate();
    return ::operator new(size);
}

void CFileNode::operator delete(void* node, size_t size) {
    if (node == nullptr) return;
    if (kPoolNodes && size == sizeof(CFileNode)) {
        Pool().Release(node);
        return;
    }
    ::operator delete(node);
}

// ---- CFileNode ----

CFileNode::~CFileNode() {
    m_pParent = nullptr;
    m_pFirstChild = nullptr;
    m_pNextSibling = nullptr;
    m_pProperties = nullptr;
    m_pBuildInfo = nullptr;
}

int CFileNode::GetVolumeGeometry(u64* startSector, u32* sectorsPerCluster) const {
    for (const CFileNode* n = m_pParent; n != nullptr; n = n->m_pParent) {
        if (n->IsFileSystemNode()) return n->GetVolumeGeometry(startSector, sectorsPerCluster);
    }
    if (startSector) *startSector = 0;
    if (sectorsPerCluster) *sectorsPerCluster = 0;
    return 0;
}

u32 CFileNode::GetFileSystemType() const {
    for (const CFileNode* n = m_pParent; n != nullptr; n = n->m_pParent) {
        if (n->IsFileSystemNode()) return n->GetFileSystemType();
    }
    return FS_NONE;
}

// ---- CFileSystemNode ----

CFileSystemNode::CFileSystemNode() = default;

CFileSystemNode::~CFileSystemNode() { delete[] m_pszLabel; }

int CFileSystemNode::GetVolumeGeometry(u64* startSector, u32* sectorsPerCluster) const {
    if (startSector) *startSector = m_u64StartSector;
    if (sectorsPerCluster) *sectorsPerCluster = m_dwSectorsPerCluster;
    return 1;
}

int CFileSystemNode::Save(IRSData* stream) const {
    WriteStatistics(stream, m_Statistics);
    RSWrite<u64>(stream, m_u64StartSector);
    RSWrite<u32>(stream, m_dwSectorsPerCluster);
    RSWrite<u32>(stream, m_dwFileSystemType);
    RSWrite<u32>(stream, m_dwLabelLength);
    if (m_dwLabelLength != 0) stream->Write(m_pszLabel, m_dwLabelLength);
    return 1;
}

int CFileSystemNode::Load(IRSData* stream) {
    NodeStatistics s;
    s.dwFiles = RSRead<u32>(stream);
    s.dwCheckedFiles = RSRead<u32>(stream);
    s.u64Bytes = RSRead<u64>(stream);
    s.u64CheckedBytes = RSRead<u64>(stream);
    s.dwCompressedFiles = RSRead<u32>(stream);
    s.dwCheckedCompressedFiles = RSRead<u32>(stream);
    s.dwEncryptedFiles = RSRead<u32>(stream);
    s.dwCheckedEncryptedFiles = RSRead<u32>(stream);
    // A restored tree has nothing checked (its properties come back unchecked).
    s.dwCheckedFiles = 0;
    s.u64CheckedBytes = 0;
    s.dwCheckedCompressedFiles = 0;
    s.dwCheckedEncryptedFiles = 0;
    u64 start = RSRead<u64>(stream);
    u32 spc = RSRead<u32>(stream);
    u32 type = RSRead<u32>(stream);
    u32 length = RSRead<u32>(stream);
    // The label is at most 40 bytes; a longer stored one keeps its first 40 and the rest is read
    // past in small pieces, so a hostile length never becomes an allocation.
    if (length > stream->GetSectionLength()) throw CRSException(RS_ERROR_SHORT_SECTION);
    char kept[kMaxLabelLength + 1] = {};
    u32 keep = std::min<u32>(length, kMaxLabelLength);
    if (keep != 0) stream->Read(kept, keep);
    for (u32 rest = length - keep; rest != 0;) {
        u8 skip[512];
        u32 piece = std::min<u32>(rest, sizeof skip);
        stream->Read(skip, piece);
        rest -= piece;
    }
    m_Statistics = s;
    m_u64StartSector = start;
    m_dwSectorsPerCluster = spc;
    m_dwFileSystemType = type;
    if (length == 0) {
        SetLabel(nullptr);
    } else {
        kept[keep] = '\0';
        // Keep what the stored bytes hold up to a NUL, cut at a character boundary.
        SetLabel(kept);
    }
    return 1;
}

void CFileSystemNode::SetVolumeGeometry(u64 startSector, u32 sectorsPerCluster) {
    m_u64StartSector = startSector;
    m_dwSectorsPerCluster = sectorsPerCluster;
}

void CFileSystemNode::SetFileSystemType(u32 type) { m_dwFileSystemType = type; }

int CFileSystemNode::GetDescriptor(u8* out) const {
    if (out) std::memcpy(out, m_Descriptor, kNodeDescriptorSize);
    return 1;
}

int CFileSystemNode::SetDescriptor(const u8* in) {
    if (in) std::memcpy(m_Descriptor, in, kNodeDescriptorSize);
    return 1;
}

u32 CFileSystemNode::GetDescriptorWord(size_t index) const {
    return index < kNodeDescriptorSize / 4 ? LoadLE32(m_Descriptor + 4 * index) : 0;
}

void CFileSystemNode::SetDescriptorWord(size_t index, u32 value) {
    if (index < kNodeDescriptorSize / 4) StoreLE32(m_Descriptor + 4 * index, value);
}

int CFileSystemNode::CheckNode(CFileNode* node, int onlyThisNode) {
    if (node == nullptr) return 1;
    u8 oldState = node->m_pProperties ? node->m_pProperties->GetCheckState() : u8{CHECK_NONE};
    u8 newState = oldState == CHECK_ALL ? CHECK_NONE : CHECK_ALL;
    if (onlyThisNode) {
        if (node->m_pProperties) node->m_pProperties->SetCheckState(newState);
        return 1;
    }
    bool checking = newState == CHECK_ALL;
    NodeStatistics delta = WalkSubtree(node, true, newState);
    if (node->IsFileSystemNode()) ApplyDelta(static_cast<CFileSystemNode*>(node)->m_Statistics, delta, checking);
    for (CFileNode* a = node->m_pParent; a != nullptr; a = a->m_pParent) {
        if (a->m_pProperties) a->m_pProperties->SetCheckState(FolderStateFromChildren(a));
        if (a->IsFileSystemNode()) ApplyDelta(static_cast<CFileSystemNode*>(a)->m_Statistics, delta, checking);
    }
    return 1;
}

int CFileSystemNode::SetNodeMark(CFileNode* node, int value) {
    if (node == nullptr || node->m_pProperties == nullptr) return 0;
    return node->m_pProperties->SetMark(value);
}

int CFileSystemNode::GetStatistics(NodeStatistics* out) const {
    if (out) *out = m_Statistics;
    return 1;
}

int CFileSystemNode::RecomputeStatistics() {
    m_Statistics = WalkSubtree(this, false, 0);
    return 1;
}

void CFileSystemNode::SetLabel(const char* label) {
    delete[] m_pszLabel;
    m_pszLabel = nullptr;
    m_dwLabelLength = 0;
    if (label == nullptr) return;
    size_t length = Utf8PrefixLength(label, std::strlen(label), kMaxLabelLength);
    m_pszLabel = new char[length + 1];
    std::memcpy(m_pszLabel, label, length);
    m_pszLabel[length] = '\0';
    m_dwLabelLength = static_cast<u32>(length);
}

// ---- tree helpers ----

CFileNode* CreateFileNode() { return new CFileNode(); }

CFileSystemNode* CreateFileSystemNode() { return new CFileSystemNode(); }

void AttachChildNode(CFileNode* parent, CFileNode* child) {
    if (parent == nullptr || child == nullptr) return;
    child->m_pParent = parent;
    child->m_pNextSibling = parent->m_pFirstChild;
    parent->m_pFirstChild = child;
}

int RemoveChildNode(CFileNode* parent, CFileNode* child) {
    if (parent == nullptr || child == nullptr) return 0;
    for (CFileNode** link = &parent->m_pFirstChild; *link != nullptr; link = &(*link)->m_pNextSibling) {
        if (*link == child) {
            *link = child->m_pNextSibling;
            child->m_pParent = nullptr;
            child->m_pNextSibling = nullptr;
            return 1;
        }
    }
    return 0;
}

void CollectSubtreeNodes(CFileNode* node, std::vector<CFileNode*>& out) {
    if (node == nullptr) return;
    struct Frame {
        CFileNode* node;
        CFileNode* nextChild;
    };
    std::vector<Frame> stack;
    stack.push_back({node, node->m_pFirstChild});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild != nullptr) {
            CFileNode* child = top.nextChild;
            top.nextChild = child->m_pNextSibling;
            stack.push_back({child, child->m_pFirstChild});
        } else {
            out.push_back(top.node);
            stack.pop_back();
        }
    }
}

int UpdateFolderCheckStates(CFileNode* folder) {
    if (folder == nullptr) return 0;
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(folder, nodes);
    // Post-order: every child is settled before its parent.
    for (CFileNode* n : nodes) {
        IFileProperties* p = n->m_pProperties;
        if (p == nullptr) continue;
        if (n->m_pFirstChild != nullptr) p->SetCheckState(FolderStateFromChildren(n));
        else if (p->GetAttributes() & FILE_ATTR_DIRECTORY) p->SetCheckState(CHECK_NONE);
    }
    return 1;
}

NodeStatistics WalkSubtreeStatistics(CFileNode* node) { return WalkSubtree(node, false, 0); }

void FreeFileTree(CFileNode* root) {
    if (root == nullptr) return;
    bool shared = root->IsFileSystemNode() &&
                  static_cast<CFileSystemNode*>(root)->GetDescriptorWord(1) == kDescriptorSharedProperties;
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(root, nodes);
    if (shared) {
        // Only the view's own roots own their properties; every copied node below borrows them from
        // the tree it was copied from. The first child is a root of its own (the "Deleted Files"
        // folder under the virtual root) only when it is a file-system node marked the same way;
        // freeing the "Deleted Files" folder by itself must not free a borrowed first child's.
        CFileNode* first = root->m_pFirstChild;
        if (first != nullptr && first->IsFileSystemNode() &&
            static_cast<CFileSystemNode*>(first)->GetDescriptorWord(1) == kDescriptorSharedProperties &&
            first->m_pProperties != root->m_pProperties) {
            delete first->m_pProperties;
        }
        delete root->m_pProperties;
        for (CFileNode* n : nodes) delete n;
        return;
    }
    for (CFileNode* n : nodes) {
        delete n->m_pProperties;
        delete n;
    }
}

CFileSystemNode* BuildDeletedFilesFolder() {
    CFileSystemNode* root = CreateFileSystemNode();
    CRAWFileProperties* p = CreateRAWFileProperties();
    SetRawFileName("Deleted Files", p);
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    SetRawFileExtent(-1, 0, p);
    root->m_pProperties = p;
    root->SetVolumeGeometry(0, 1);
    root->SetFileSystemType(FS_NONE);
    root->SetDescriptorWord(1, kDescriptorSharedProperties);
    return root;
}

CFileSystemNode* FillDeletedFilesFolder(CFileNode* source, CFileSystemNode* target, IFileFilter* filter) {
    if (source == nullptr || target == nullptr) return target;
    if (source->m_pProperties != nullptr && target->m_pProperties != nullptr &&
        target->m_pProperties->GetPropertiesType() == PROPERTIES_RAW) {
        SetRawFileName(source->m_pProperties->GetName(), static_cast<CRAWFileProperties*>(target->m_pProperties));
    }
    if (source->IsFileSystemNode()) target->SetLabel(static_cast<CFileSystemNode*>(source)->m_pszLabel);
    CopyFilteredSubtree(source, target, filter);
    u64 start = 0;
    u32 spc = 0;
    source->GetVolumeGeometry(&start, &spc);
    target->SetVolumeGeometry(start, spc);
    target->SetFileSystemType(source->GetFileSystemType());
    return target;
}

bool CopyFilteredSubtree(CFileNode* source, CFileNode* target, IFileFilter* filter) {
    if (source == nullptr || target == nullptr) return false;
    struct Frame {
        CFileNode* source;
        CFileNode* copy;
        CFileNode* nextChild;
        bool copied;
    };
    std::vector<Frame> stack;
    stack.push_back({source, target, source->m_pFirstChild, false});
    for (;;) {
        Frame& top = stack.back();
        if (top.nextChild == nullptr) {
            bool copied = top.copied;
            CFileNode* copy = top.copy;
            stack.pop_back();
            if (stack.empty()) return copied;
            Frame& parent = stack.back();
            if (copied) {
                AttachChildNode(parent.copy, copy);
                parent.copied = true;
            } else {
                delete copy;
            }
            continue;
        }
        CFileNode* child = top.nextChild;
        top.nextChild = child->m_pNextSibling;
        IFileProperties* p = child->m_pProperties;
        if (child->m_pFirstChild != nullptr) {
            CFileNode* copy = CreateFileNode();
            copy->m_pProperties = p;
            stack.push_back({child, copy, child->m_pFirstChild, false});  // top is not used after this
        } else if (p != nullptr && (p->GetAttributes() & FILE_ATTR_DIRECTORY) == 0 &&
                   (filter == nullptr || filter->Accept(p))) {
            CFileNode* copy = CreateFileNode();
            copy->m_pProperties = p;
            AttachChildNode(top.copy, copy);
            top.copied = true;
        }
    }
}
