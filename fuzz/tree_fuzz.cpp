// Hostile bytes against the tree's decoders: mapping-pair strings, stored properties of every
// kind, stored volume roots and run lists, and a sequence of check toggles over a small tree whose
// counters must always equal a fresh recount. The first byte chooses what the rest is fed to.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "state/MemoryRSData.h"

namespace {

// The readers below open a section with the same id that the writers gave it, so both sides have
// to use this one constant.
const GUID kSection{0xD208F26C, 0x078C, 0x4E34, {0x9D, 0x71, 0xD9, 0x1F, 0x53, 0x5F, 0x7B, 0x57}};

// Wraps the raw bytes in one section and hands back a reader already positioned inside it, so that
// a Load method meets the input as it would meet stored data.
CMemoryRSData ReaderOver(const u8* data, size_t size) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kSection);
    // Empty input still produces a section, only one with nothing in it, so the loaders are tried
    // on that case too.
    if (size != 0) writer.Write(data, static_cast<u32>(size));
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kSection);
    return reader;
}

// Returns just the bytes that Save wrote, read back through the section. FuzzProperties compares
// two of these to tell whether two records store alike.
std::vector<u8> Saved(const IFileProperties& p) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kSection);
    p.Save(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(kSection);
    std::vector<u8> bytes(reader.GetSectionLength());
    if (!bytes.empty()) reader.Read(bytes.data(), static_cast<u32>(bytes.size()));
    return bytes;
}

// Unlike assert, this stays active when NDEBUG is defined, and the abort is what the fuzzer
// records as a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

void FuzzUnpack(const u8* data, size_t size) {
    CNoneResidentNTFSDataRunList list;
    // The result is kept rather than acted on: the round trip below runs on whatever the list
    // holds even after a failed decode, and the last check needs the answer.
    bool ok = UnpackDataRuns(&list, data, static_cast<i64>(size));
    // Whatever decoded must pack and decode back to the same runs.
    std::vector<u8> packed = PackDataRuns(list);
    CNoneResidentNTFSDataRunList again;
    Check(UnpackDataRuns(&again, packed.data(), static_cast<i64>(packed.size())));
    Check(again.GetRunCount() == list.GetRunCount());
    for (size_t i = 0; i < list.GetRunCount(); ++i) Check(again.GetRun(i) == list.GetRun(i));
    PackedDataRunsPtr p(PackedDataRuns::Make(0, data, static_cast<u32>(size)));
    Check(GetPackedRunsLength(p.get()) <= size);
    auto rebuilt = CreateDataRunListFromPacked(p.get());
    // Both decoding routes must agree: the packed route returns a list exactly when the direct
    // decode of the same bytes succeeded.
    Check(ok == (rebuilt != nullptr));
}

IFileProperties* Create(u8 kind) {
    switch (kind % 4) {
        case 0: return CreateNTFSFileProperties();
        case 1: return CreateFATFileProperties();
        case 2: return CreateExt2FileProperties();
        default: return CreateRAWFileProperties();
    }
}

void FuzzProperties(u8 kind, const u8* data, size_t size) {
    CMemoryRSData reader = ReaderOver(data, size);
    std::unique_ptr<IFileProperties> p(Create(kind));
    try {
        // Refusing bad input with IRSException is a normal outcome and ends the run quietly. Any
        // other exception type escapes and counts as a crash.
        p->Load(&reader);
    } catch (const IRSException&) {
        return;
    }
    // RAW properties report a name length one greater than the string length, the other kinds the
    // string length itself: "abc" must give 4 for RAW and 3 otherwise.
    Check(std::strlen(p->GetName()) + (p->GetPropertiesType() == PROPERTIES_RAW ? 1 : 0) == p->GetNameLength());
    auto list = p->CreateDataRunList();
    (void)list;
    // A loaded record saves into a form that loads back to the same record.
    std::vector<u8> once = Saved(*p);
    CMemoryRSData again = ReaderOver(once.data(), once.size());
    std::unique_ptr<IFileProperties> q(Create(kind));
    // This load stands outside a try block on purpose of the test: bytes that Save produced have
    // to be accepted, so an exception here is a failure.
    q->Load(&again);
    Check(Saved(*q) == once);
}

void FuzzRoot(const u8* data, size_t size) {
    CMemoryRSData reader = ReaderOver(data, size);
    CFileSystemNode node;
    try {
        node.Load(&reader);
    } catch (const IRSException&) {
        return;
    }
    Check(node.m_dwLabelLength <= kMaxLabelLength);
    Check(std::strlen(node.GetLabel()) == node.m_dwLabelLength);
}

void FuzzRunList(u8 kind, const u8* data, size_t size) {
    CMemoryRSData reader = ReaderOver(data, size);
    std::unique_ptr<IDataRunList> list;
    if (kind & 1) list = std::make_unique<CResidentNTFSDataRunList>();
    else list = std::make_unique<CFATDataRunList>();
    try {
        list->Load(&reader);
    } catch (const IRSException&) {
        return;
    }
    // Ties the run count to the input at 16 bytes a run: 48 bytes allow at most 3 runs, so a
    // stored count cannot exceed the data behind it.
    Check(list->GetRunCount() * 16 <= size);
    PackedDataRunsPtr p(CreatePackedDataRuns(list.get()));
    (void)p;
}

// Bytes build a tree of up to 64 nodes, then toggle checks; the root's counters must always
// equal a recount.
void FuzzChecks(const u8* data, size_t size) {
    CFileSystemNode* root = CreateFileSystemNode();
    CFATFileProperties* rp = CreateFATFileProperties();
    rp->m_wAttributes = FILE_ATTR_DIRECTORY;
    root->m_pProperties = rp;
    // Both lists borrow pointers from the tree and start with the root, so neither modulo below
    // can divide by zero.
    std::vector<CFileNode*> nodes{root};
    std::vector<CFileNode*> folders{root};
    size_t i = 0;
    for (; i + 1 < size && nodes.size() < 64; i += 2) {
        u8 op = data[i], arg = data[i + 1];
        // The index stays on the 0xFF byte, so that byte also serves as the first toggle below.
        if (op == 0xFF) break;
        CFileNode* parent = folders[arg % folders.size()];
        // Bit 0 makes a folder, bit 1 turns a folder into a file system node, bits 2 and 3 set
        // compressed and encrypted, and the high half is the size. For example 0x35 is a
        // compressed plain folder of size 3.
        bool folder = op & 1;
        CFileNode* n = (op & 2) && folder ? CreateFileSystemNode() : CreateFileNode();
        CFATFileProperties* p = CreateFATFileProperties();
        p->m_wAttributes = static_cast<u16>((folder ? FILE_ATTR_DIRECTORY : 0) | ((op & 4) ? FILE_ATTR_COMPRESSED : 0) |
                                            ((op & 8) ? FILE_ATTR_ENCRYPTED : 0));
        p->m_u64Size = op >> 4;
        n->m_pProperties = p;
        AttachChildNode(parent, n);
        nodes.push_back(n);
        if (folder) folders.push_back(n);
    }
    std::vector<CFileNode*> all;
    CollectSubtreeNodes(root, all);
    // Nested file system nodes keep counters as well, so each one gets its starting values before
    // the first toggle.
    for (CFileNode* n : all)
        if (n->IsFileSystemNode()) static_cast<CFileSystemNode*>(n)->RecomputeStatistics();
    for (; i < size; ++i) {
        // The same node may come up repeatedly, which exercises checking and unchecking in any
        // order. Comparing after every step pins a mismatch to the toggle that caused it.
        root->CheckNode(nodes[data[i] % nodes.size()], 0);
        Check(root->m_Statistics == WalkSubtreeStatistics(root));
    }
    FreeFileTree(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    u8 mode = data[0];
    const u8* rest = data + 1;
    size_t n = size - 1;
    // The remainder picks the target and the quotient picks the kind within it: a first byte of 11
    // gives target 1 and kind 2, the Ext2 properties.
    switch (mode % 5) {
        case 0: FuzzUnpack(rest, n); break;
        case 1: FuzzProperties(mode / 5, rest, n); break;
        case 2: FuzzRoot(rest, n); break;
        case 3: FuzzRunList(mode / 5, rest, n); break;
        case 4: FuzzChecks(rest, n); break;
    }
    return 0;
}
