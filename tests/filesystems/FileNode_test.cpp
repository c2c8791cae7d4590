/*
 * Builds file trees in memory and checks how check marks and totals move through them, how nodes
 * answer from their ancestors, how they are saved and loaded, and how deleted files are copied
 * into a view. Nodes link to parent, first child and next sibling, while name, size, state and
 * check mark sit in a separate properties object. View nodes borrow the source's properties, so
 * marks are shared and the source must outlive the view. RecomputeStatistics sets the totals that
 * CheckNode then adjusts, so tests recompute before they check.
 */
#include "filesystems/FileNode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "filesystems/FileFilter.h"
#include "filesystems/FileProperties.h"
#include "tests/filesystems/TreeTestSupport.h"

namespace {

using Bytes = std::vector<u8>;

// A node with FAT properties, attached in front of parent's children.
template <typename Node = CFileNode>
Node* Add(CFileNode* parent, const char* name, u16 attributes, u64 size = 0, u8 state = 0, u8 check = 0) {
    // With a null parent the node stays a root, and the calling test has to see to its release.
    // The check value is stored as given, so a folder's mark may disagree with its children until
    // UpdateFolderCheckStates runs.
    Node* n = new Node();
    CFATFileProperties* p = CreateFATFileProperties();
    SetPropertiesName(name, p);
    p->m_wAttributes = attributes;
    p->m_u64Size = size;
    p->m_bState = state;
    p->m_bCheckState = check;
    n->m_pProperties = p;
    if (parent) AttachChildNode(parent, n);
    return n;
}

CFileSystemNode* Root(const char* name = "root") {
    CFileSystemNode* r = Add<CFileSystemNode>(nullptr, name, FILE_ATTR_DIRECTORY);
    // Descendants report this geometry and type as their own, and a deleted-files view takes them
    // over from its source.
    r->SetVolumeGeometry(63, 8);
    r->SetFileSystemType(FS_FAT32);
    return r;
}

u8 StateOf(const CFileNode* n) { return n->m_pProperties->GetCheckState(); }

// Goes from the first child to the last sibling, which is the reverse of the order in which the
// children were attached.
std::vector<std::string> ChildNames(const CFileNode* n) {
    std::vector<std::string> out;
    for (const CFileNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) out.push_back(c->m_pProperties->GetName());
    return out;
}

TEST(CheckNode, FolderOfTenTwentyThirty) {
    CFileSystemNode* root = Root();
    FileTree guard{root};
    CFileNode* folder = Add(root, "DCIM", FILE_ATTR_DIRECTORY);
    Add(folder, "a.jpg", FILE_ATTR_COMPRESSED, 10);
    Add(folder, "b.jpg", 0, 20, 0, CHECK_ALL);  // already checked
    Add(folder, "c.jpg", FILE_ATTR_ENCRYPTED, 30);
    UpdateFolderCheckStates(root);
    EXPECT_EQ(StateOf(folder), CHECK_PARTLY);
    root->RecomputeStatistics();
    NodeStatistics s;
    root->GetStatistics(&s);
    // The fields are pairs of total and checked: 3 files with 1 checked, 60 bytes with 20 checked,
    // then one compressed and one encrypted file, neither checked. Folders do not count as files.
    EXPECT_EQ(s, (NodeStatistics{3, 1, 60, 20, 1, 0, 1, 0}));

    // A partly checked folder becomes fully checked. b.jpg is counted already, so the change is 2
    // files and 40 bytes, not 3 and 60.
    root->CheckNode(folder, 0);
    root->GetStatistics(&s);
    EXPECT_EQ(s, (NodeStatistics{3, 3, 60, 60, 1, 1, 1, 1}));
    for (CFileNode* c = folder->m_pFirstChild; c; c = c->m_pNextSibling) EXPECT_EQ(StateOf(c), CHECK_ALL);
    EXPECT_EQ(StateOf(folder), CHECK_ALL);
    EXPECT_EQ(StateOf(root), CHECK_ALL);
    // A fresh count has to agree with the totals that CheckNode adjusted step by step.
    NodeStatistics recount = WalkSubtreeStatistics(root);
    EXPECT_EQ(recount, s);

    // The same call on a fully checked folder clears it and everything below it.
    root->CheckNode(folder, 0);
    root->GetStatistics(&s);
    EXPECT_EQ(s, (NodeStatistics{3, 0, 60, 0, 1, 0, 1, 0}));
    EXPECT_EQ(StateOf(folder), CHECK_NONE);
    EXPECT_EQ(StateOf(root), CHECK_NONE);

    // One file alone, then the only-this-node form that moves no counter.
    root->CheckNode(folder->m_pFirstChild, 0);
    root->GetStatistics(&s);
    EXPECT_EQ(s.dwCheckedFiles, 1u);
    EXPECT_EQ(s.u64CheckedBytes, 30u);
    EXPECT_EQ(StateOf(folder), CHECK_PARTLY);
    EXPECT_EQ(StateOf(root), CHECK_PARTLY);
    // This is b.jpg. With 1 as the second argument only its own mark changes, so totals and folder
    // marks no longer match the files until they are worked out again.
    root->CheckNode(folder->m_pFirstChild->m_pNextSibling, 1);
    EXPECT_EQ(StateOf(folder->m_pFirstChild->m_pNextSibling), CHECK_ALL);
    NodeStatistics after;
    root->GetStatistics(&after);
    EXPECT_EQ(after, s);
    EXPECT_EQ(StateOf(folder), CHECK_PARTLY);  // no ancestor update either
}

TEST(CheckNode, FolderStatesFromChildren) {
    // The numbers are check states: 0 none, 1 partly, 2 all. A folder gets 2 when it has children
    // and all are 2, 0 when all are 0 or there are none, and 1 otherwise.
    struct Case {
        std::vector<u8> children;
        u8 folder;
    } cases[] = {
        {{2, 0}, 1}, {{1, 0}, 1}, {{2, 2}, 2}, {{}, 0}, {{0, 0}, 0}, {{1}, 1}, {{2}, 2}, {{2, 1}, 1},
    };
    for (const Case& c : cases) {
        CFileSystemNode* root = Root();
        FileTree guard{root};
        // The folder starts as partly checked, so an expected 0 or 2 has to be written and cannot
        // be a leftover.
        CFileNode* folder = Add(root, "f", FILE_ATTR_DIRECTORY, 0, 0, CHECK_PARTLY);
        for (u8 st : c.children) Add(folder, st == 1 ? "sub" : "x", st == 1 ? FILE_ATTR_DIRECTORY : 0, 1, 0, st);
        // A partly-checked child folder needs children that explain it.
        for (CFileNode* ch = folder->m_pFirstChild; ch; ch = ch->m_pNextSibling)
            if (StateOf(ch) == CHECK_PARTLY) {
                // One checked and one unchecked file keep the subfolder at 1 when its state is
                // worked out from its own children; left empty, it would fall to 0.
                Add(ch, "on", 0, 1, 0, CHECK_ALL);
                Add(ch, "off", 0, 1, 0, CHECK_NONE);
            }
        EXPECT_EQ(UpdateFolderCheckStates(folder), 1);
        EXPECT_EQ(StateOf(folder), c.folder) << c.children.size();
    }
    EXPECT_EQ(UpdateFolderCheckStates(nullptr), 0);
}

TEST(CheckNode, EveryFileSystemAncestorFollows) {
    CFileSystemNode* outer = Root("disk");
    FileTree guard{outer};
    CFileSystemNode* volume = Add<CFileSystemNode>(outer, "vol", FILE_ATTR_DIRECTORY);
    CFileNode* file = Add(volume, "x.png", 0, 100);
    Add(outer, "y.png", 0, 5);
    // Each file-system node holds totals of its own, so both are counted before any mark moves.
    outer->RecomputeStatistics();
    volume->RecomputeStatistics();
    outer->CheckNode(file, 0);
    EXPECT_EQ(outer->m_Statistics.u64CheckedBytes, 100u);
    EXPECT_EQ(volume->m_Statistics.u64CheckedBytes, 100u);
    EXPECT_EQ(StateOf(outer), CHECK_PARTLY);
    // Checking the volume node itself applies the delta to it as well as to the disk.
    outer->CheckNode(volume, 0);  // volume was 2 (its one file checked): unchecks
    EXPECT_EQ(volume->m_Statistics.u64CheckedBytes, 0u);
    EXPECT_EQ(outer->m_Statistics.u64CheckedBytes, 0u);
    outer->CheckNode(volume, 0);
    // The file is added once to each node; a 2 in the disk would mean that the change was applied
    // twice on the way up.
    EXPECT_EQ(volume->m_Statistics.dwCheckedFiles, 1u);
    EXPECT_EQ(outer->m_Statistics.dwCheckedFiles, 1u);
    EXPECT_EQ(outer->SetNodeMark(file, 3), 1);  // FAT properties answer 1
    EXPECT_EQ(outer->SetNodeMark(nullptr, 3), 0);
}

TEST(FileSystemNode, GeometryTypeAndLabels) {
    CFileSystemNode* root = Root();
    FileTree guard{root};
    CFileNode* a = Add(root, "a", FILE_ATTR_DIRECTORY);
    CFileNode* b = Add(a, "b", 0);
    u64 start = 0;
    u32 spc = 0;
    // a and b are plain nodes, so the answer is found by going up the parents to the file-system
    // node.
    EXPECT_EQ(b->GetVolumeGeometry(&start, &spc), 1);
    EXPECT_EQ(start, 63u);
    EXPECT_EQ(spc, 8u);
    EXPECT_EQ(b->GetFileSystemType(), FS_FAT32);
    CFileNode orphan;
    // start and spc still hold 63 and 8 at this point, so the zeros show that a failed lookup
    // clears its outputs.
    EXPECT_EQ(orphan.GetVolumeGeometry(&start, &spc), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(spc, 0u);
    EXPECT_EQ(orphan.GetFileSystemType(), FS_NONE);
    CFileSystemNode fresh;
    EXPECT_EQ(fresh.GetFileSystemType(), FS_NONE);

    // A label keeps at most 40 bytes, and fewer when the limit would split a UTF-8 character: the
    // last case keeps 13 * 3 = 39.
    struct Case {
        const char* label;
        std::string kept;
    } cases[] = {
        {"01234567890123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
        {"VACATION", "VACATION"},
        {"", ""},
        // 14 three-byte characters are 42 bytes: the cut falls before the fourteenth.
        {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
         "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5",
         std::string(39, '?')},
    };
    for (const Case& c : cases) {
        root->SetLabel(c.label);
        // The 39 question marks are only a marker for the multi-byte case; the real expectation is
        // the first 39 bytes of the label.
        std::string expected = c.kept == std::string(39, '?') ? std::string(c.label, 39) : c.kept;
        EXPECT_EQ(std::string(root->GetLabel()), expected);
        EXPECT_EQ(root->m_dwLabelLength, expected.size());
    }
    // Null drops the label left by the last case, and pointer and length are reset together.
    root->SetLabel(nullptr);
    EXPECT_EQ(root->m_pszLabel, nullptr);
    EXPECT_EQ(root->m_dwLabelLength, 0u);
}

TEST(FileSystemNode, SaveWritesTotalsAndLoadRestoresThem) {
    CFileSystemNode node;
    node.m_Statistics = NodeStatistics{5, 4, 500, 400, 2, 1, 3, 2};
    node.SetVolumeGeometry(2048, 8);
    node.SetFileSystemType(FS_NTFS);
    node.SetLabel("DATA");
    node.SetDescriptorWord(1, 2);
    // Statistics take 40 bytes, with the four checked totals stored as 0, so a loaded node starts
    // with nothing checked. Start sector, sectors per cluster, type and the label's length and
    // bytes follow, without a closing NUL.
    Bytes expected;
    PutLE(expected, 5, 4);
    PutLE(expected, 0, 4);
    PutLE(expected, 500, 8);
    PutLE(expected, 0, 8);
    PutLE(expected, 2, 4);
    PutLE(expected, 0, 4);
    PutLE(expected, 3, 4);
    PutLE(expected, 0, 4);
    PutLE(expected, 2048, 8);
    PutLE(expected, 8, 4);
    PutLE(expected, FS_NTFS, 4);
    PutLE(expected, 4, 4);
    for (char c : std::string("DATA")) expected.push_back(static_cast<u8>(c));
    Bytes saved = BytesWrittenBy([&](IRSData* s) { node.Save(s); });
    EXPECT_EQ(saved, expected);

    CMemoryRSData reader = ReaderOver(saved);
    CFileSystemNode back;
    // Gives Load an existing label that it has to replace.
    back.SetLabel("old");
    back.Load(&reader);
    EXPECT_EQ(back.m_Statistics, (NodeStatistics{5, 0, 500, 0, 2, 0, 3, 0}));
    EXPECT_EQ(back.m_u64StartSector, 2048u);
    EXPECT_EQ(back.m_dwSectorsPerCluster, 8u);
    EXPECT_EQ(back.GetFileSystemType(), FS_NTFS);
    EXPECT_STREQ(back.GetLabel(), "DATA");
    EXPECT_EQ(back.GetDescriptorWord(1), 0u);  // the descriptor is not stored

    CFileNode plain;
    // A plain node has no saved form: Save answers 0 and leaves the stream untouched.
    EXPECT_TRUE(BytesWrittenBy([&](IRSData* s) { EXPECT_EQ(plain.Save(s), 0); }).empty());
}

TEST(FileSystemNode, HostileLabelLengths) {
    Bytes head;
    // These 56 zero bytes fill everything before the label length: 40 of statistics, 8 of start
    // sector, 4 of sectors per cluster and 4 of type.
    PutLE(head, 0, 40 + 8 + 4 + 4);
    // A 4 GiB label over a few bytes fails with the stream's error.
    {
        Bytes b = head;
        PutLE(b, 0xFFFFFFFF, 4);
        b.push_back('A');
        CMemoryRSData reader = ReaderOver(b);
        CFileSystemNode n;
        try {
            n.Load(&reader);
            // ADD_FAILURE records the failure and goes on, so the two blocks below still run; FAIL
            // would leave the test here.
            ADD_FAILURE() << "loaded";
        } catch (const IRSException& e) {
            EXPECT_EQ(e.GetErrorCode(), RS_ERROR_SHORT_SECTION);
        }
    }
    // A stored label of 50 bytes keeps its first 40 and the stream stays in step.
    {
        Bytes b = head;
        PutLE(b, 50, 4);
        for (int i = 0; i < 50; ++i) b.push_back(static_cast<u8>('a' + i % 26));
        b.push_back(0x5A);
        CMemoryRSData reader = ReaderOver(b);
        CFileSystemNode n;
        n.Load(&reader);
        EXPECT_EQ(n.m_dwLabelLength, 40u);
        EXPECT_EQ(std::string(n.GetLabel()).substr(0, 3), "abc");
        // 0x5A comes next only if Load consumed all 50 stored bytes, including the 10 it dropped.
        EXPECT_EQ(RSRead<u8>(&reader), 0x5A);
    }
    // A label with a NUL inside ends there.
    {
        Bytes b = head;
        PutLE(b, 4, 4);
        Bytes label = {'A', 0, 'B', 'C'};
        b.insert(b.end(), label.begin(), label.end());
        CMemoryRSData reader = ReaderOver(b);
        CFileSystemNode n;
        n.Load(&reader);
        EXPECT_STREQ(n.GetLabel(), "A");
        // Four bytes were stored, but the length stops at the NUL so that it agrees with the
        // string.
        EXPECT_EQ(n.m_dwLabelLength, 1u);
    }
}

TEST(TreeWalks, OrdersAndUnlinking) {
    CFileSystemNode* root = Root();
    FileTree guard{root};
    CFileNode* a = Add(root, "a", FILE_ATTR_DIRECTORY);
    Add(root, "b", 0);
    Add(a, "a1", 0);
    Add(a, "a2", 0);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b", "a"}));  // pushed in front
    std::vector<CFileNode*> order;
    CollectSubtreeNodes(root, order);
    std::vector<std::string> names;
    for (CFileNode* n : order) names.push_back(n->m_pProperties->GetName());
    // Children come before their parent, so work done in this order, such as deriving a folder's
    // state, finds the children finished.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a2", "a1", "a", "root"}));
    // Null adds nothing and does not clear what the vector already holds.
    CollectSubtreeNodes(nullptr, order);
    EXPECT_EQ(order.size(), 5u);

    CFileNode* a2 = a->m_pFirstChild;
    // a2 is a grandchild of root, and only a direct child can be unlinked.
    EXPECT_EQ(RemoveChildNode(root, a2), 0);  // not a child of root
    EXPECT_EQ(RemoveChildNode(a, a2), 1);
    EXPECT_EQ(a2->m_pParent, nullptr);
    EXPECT_EQ(a2->m_pNextSibling, nullptr);
    EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"a1"}));
    // Once unlinked, a2 can no longer be reached from root and has to be freed by itself.
    FreeFileTree(a2);
}

TEST(DeletedFilesView, CopiesOnlyAcceptedFilesInsideNonEmptyFolders) {
    CFileSystemNode* source = Root("C:");
    source->SetLabel("CAMERA");
    FileTree sourceGuard{source};
    Add(source, "empty", FILE_ATTR_DIRECTORY);
    CFileNode* live = Add(source, "live", FILE_ATTR_DIRECTORY);
    Add(live, "kept.jpg", 0, 10);
    Add(live, "kept2.jpg", 0, 10);
    CFileNode* gone = Add(source, "gone.jpg", 0, 30, FILE_STATE_DELETED);
    Add(source, "deleted dir", FILE_ATTR_DIRECTORY, 0, FILE_STATE_DELETED);  // empty: never copied
    CFileNode* deep = Add(source, "deep", FILE_ATTR_DIRECTORY);
    CFileNode* deeper = Add(deep, "deeper", FILE_ATTR_DIRECTORY);
    CFileNode* x = Add(deeper, "x.png", 0, 7, FILE_STATE_DELETED);
    CFileNode* y = Add(deeper, "y.png", 0, 8, FILE_STATE_DELETED);
    Add(deeper, "alive.png", 0, 8);

    CFileSystemNode* view = BuildDeletedFilesFolder();
    EXPECT_STREQ(view->m_pProperties->GetName(), "Deleted Files");
    EXPECT_EQ(view->m_pProperties->GetAttributes(), FILE_ATTR_DIRECTORY);
    EXPECT_EQ(view->GetDescriptorWord(1), 2u);
    EXPECT_EQ(view->GetFileSystemType(), FS_NONE);
    // The default filter accepts files in the deleted state. A folder is copied only when an
    // accepted file lies somewhere below it, so live, empty and the deleted folder all drop out.
    CFileStateFilter filter;
    EXPECT_EQ(FillDeletedFilesFolder(source, view, &filter), view);
    EXPECT_STREQ(view->m_pProperties->GetName(), "C:");
    EXPECT_STREQ(view->GetLabel(), "CAMERA");
    EXPECT_EQ(view->GetFileSystemType(), FS_FAT32);
    EXPECT_EQ(view->m_u64StartSector, 63u);
    EXPECT_EQ(view->m_dwSectorsPerCluster, 8u);

    // Source order is deep, deleted dir, gone.jpg, live, empty; the copy reverses it.
    EXPECT_EQ(ChildNames(view), (std::vector<std::string>{"gone.jpg", "deep"}));
    CFileNode* gonecopy = view->m_pFirstChild;
    EXPECT_EQ(gonecopy->m_pProperties, gone->m_pProperties);  // shared, not copied
    EXPECT_EQ(gonecopy->m_pParent, view);
    CFileNode* deepcopy = gonecopy->m_pNextSibling;
    ASSERT_NE(deepcopy->m_pFirstChild, nullptr);
    EXPECT_EQ(deepcopy->m_pFirstChild->m_pProperties, deeper->m_pProperties);
    // In the source y.png stands before x.png, since the later one went in front; copying turns
    // them round and leaves out alive.png.
    EXPECT_EQ(ChildNames(deepcopy->m_pFirstChild), (std::vector<std::string>{"x.png", "y.png"}));
    EXPECT_EQ(deepcopy->m_pFirstChild->m_pFirstChild->m_pProperties, x->m_pProperties);
    (void)y;

    // The controller's virtual root over it; freeing the view leaves the source intact.
    CFileSystemNode* top = CreateFileSystemNode();
    CMyFileProperties* rootProps = CreateMyFileProperties();
    rootProps->SetName("Root");
    rootProps->m_wAttributes = FILE_ATTR_DIRECTORY;
    top->m_pProperties = rootProps;
    top->SetDescriptorWord(1, 2);
    // From here the view belongs to this tree, so freeing top frees the view as well.
    AttachChildNode(top, view);
    top->RecomputeStatistics();
    // gone.jpg, x.png and y.png make 3 files and 30 + 7 + 8 = 45 bytes.
    EXPECT_EQ(top->m_Statistics.dwFiles, 3u);
    EXPECT_EQ(top->m_Statistics.u64Bytes, 45u);
    top->CheckNode(view, 0);
    EXPECT_EQ(top->m_Statistics.dwCheckedFiles, 3u);
    FreeFileTree(top);
    EXPECT_STREQ(gone->m_pProperties->GetName(), "gone.jpg");
    EXPECT_EQ(gone->m_pProperties->GetCheckState(), CHECK_ALL);  // the views share check states
}

TEST(DeletedFilesView, FreeingTheFolderAloneKeepsBorrowedProperties) {
    // The "Deleted Files" folder freed without its virtual root: its first child is a copy that
    // borrows the source's properties, which must survive.
    CFileSystemNode* source = Root();
    FileTree sourceGuard{source};
    CFileNode* dir = Add(source, "dir", FILE_ATTR_DIRECTORY);
    CFileNode* file = Add(dir, "a.jpg", 0, 1, FILE_STATE_DELETED);
    CFileSystemNode* view = BuildDeletedFilesFolder();
    CFileStateFilter filter;
    FillDeletedFilesFolder(source, view, &filter);
    ASSERT_NE(view->m_pFirstChild, nullptr);
    EXPECT_EQ(view->m_pFirstChild->m_pProperties, dir->m_pProperties);
    FreeFileTree(view);
    EXPECT_STREQ(dir->m_pProperties->GetName(), "dir");
    EXPECT_STREQ(file->m_pProperties->GetName(), "a.jpg");
}

TEST(DeletedFilesView, NothingDeletedCopiesNothing) {
    CFileSystemNode* source = Root();
    FileTree sourceGuard{source};
    CFileNode* live = Add(source, "live", FILE_ATTR_DIRECTORY);
    Add(live, "a.jpg", 0, 1);
    Add(source, "empty", FILE_ATTR_DIRECTORY);
    CFileSystemNode* view = BuildDeletedFilesFolder();
    // Declared after sourceGuard and so destroyed before it, while the source that a view may
    // borrow from still exists.
    FileTree viewGuard{view};
    CFileStateFilter filter;
    FillDeletedFilesFolder(source, view, &filter);
    EXPECT_EQ(view->m_pFirstChild, nullptr);
    CFileNode target;
    // The result tells whether any file was accepted below the folder, here none.
    EXPECT_FALSE(CopyFilteredSubtree(source, &target, &filter));
}

TEST(DeepTrees, FolderChainOfHundredThousandNeedsNoStack) {
    constexpr int kDepth = 100000;
    CFileSystemNode* root = Root();
    CFileNode* bottom = root;
    // Each folder goes inside the one before. A walk that called itself for each level would nest
    // 100,000 calls deep and risk exhausting the stack.
    for (int i = 0; i < kDepth; ++i) bottom = Add(bottom, "d", FILE_ATTR_DIRECTORY);
    Add(bottom, "z.jpg", 0, 9, FILE_STATE_DELETED);
    root->RecomputeStatistics();
    EXPECT_EQ(root->m_Statistics.dwFiles, 1u);
    // The node that CheckNode is called on may also be its target.
    root->CheckNode(root, 0);
    EXPECT_EQ(root->m_Statistics.dwCheckedFiles, 1u);
    EXPECT_EQ(StateOf(bottom), CHECK_ALL);
    root->CheckNode(bottom->m_pFirstChild, 0);  // ancestors recomputed all the way up
    EXPECT_EQ(StateOf(root), CHECK_NONE);
    EXPECT_EQ(UpdateFolderCheckStates(root), 1);
    u64 start = 0;
    u32 spc = 0;
    EXPECT_EQ(bottom->GetVolumeGeometry(&start, &spc), 1);
    EXPECT_EQ(spc, 8u);
    std::vector<CFileNode*> all;
    CollectSubtreeNodes(root, all);
    // The root, 100,000 folders and one file.
    EXPECT_EQ(all.size(), static_cast<size_t>(kDepth + 2));
    EXPECT_EQ(all.back(), root);

    CFileSystemNode* view = BuildDeletedFilesFolder();
    CFileStateFilter filter;
    FillDeletedFilesFolder(root, view, &filter);
    size_t depth = 0;
    // Counts the steps down from the view: 100,000 folders and the file. The view takes the place
    // of the source root, so the root adds no level.
    for (CFileNode* n = view; n->m_pFirstChild; n = n->m_pFirstChild) ++depth;
    EXPECT_EQ(depth, static_cast<size_t>(kDepth + 1));
    // The view goes first, because its nodes borrow properties that belong to the source tree.
    FreeFileTree(view);
    FreeFileTree(root);
}

TEST(DeepTrees, TreesBuiltOnWorkersAreFreedElsewhere) {
    // Builders make trees on a worker; the user interface frees them. Two workers build at once
    // and the main thread frees both: every node must come back whole.
    CFileSystemNode* roots[2] = {nullptr, nullptr};
    auto build = [&](int which) {
        CFileSystemNode* root = Root();
        for (int f = 0; f < 50; ++f) {
            CFileNode* folder = Add(root, "f", FILE_ATTR_DIRECTORY);
            for (int i = 0; i < 200; ++i) Add(folder, "x.jpg", 0, static_cast<u64>(i));
        }
        // Each worker writes only its own slot, and both are joined before the main thread reads
        // the array, so no lock is needed.
        roots[which] = root;
    };
    std::thread a(build, 0), b(build, 1);
    a.join();
    b.join();
    for (CFileSystemNode* root : roots) {
        root->RecomputeStatistics();
        // 50 folders of 200 files. The sizes 0 to 199 add up to 19,900 bytes per folder, 995,000
        // in all.
        EXPECT_EQ(root->m_Statistics.dwFiles, 10000u);
        EXPECT_EQ(root->m_Statistics.u64Bytes, 50u * (199u * 200u / 2));
        FreeFileTree(root);
    }
}

}  // namespace
