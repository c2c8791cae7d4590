// The sections of a scan-state file, written to a real state file and read back: the searchers,
// candidates and carved files of a FAT scan made with mkfs.vfat and mtools, found-file trees,
// the lost-partition list, the disk fingerprint and the source records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "scan/FatSearchController.h"
#include "scan/IntelligentSearchController.h"
#include "scan/StateSections.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "state/RSDataFile.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageOpener.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/MemoryDevice.h"

namespace {

// Returns the error code of an IRSException, or 0 when the operation finishes. Exceptions of other
// types pass through and fail the test in the framework.
u32 CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const IRSException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

// A state file in a scratch folder: write it with one function, read it with another.
class StateFile {
public:
    StateFile() : m_path(m_dir.File("state.rdf")) {}
    // Tests call this repeatedly on one object and count on the new file replacing the old one. A
    // failed ASSERT leaves only this method, so the calling test carries on.
    void Write(const std::function<void(IRSData*)>& write) {
        CRSDataEx writer(RS_MODE_WRITE);
        ASSERT_TRUE(writer.Open(m_path.c_str(), true));
        writer.SetVersion(1);
        write(&writer);
        writer.Close();
    }
    void Read(const std::function<void(IRSData*)>& read) {
        CRSDataEx reader(RS_MODE_READ);
        ASSERT_TRUE(reader.Open(m_path.c_str(), false));
        read(&reader);
    }
    const std::string& Path() const { return m_path; }
    FatTempDir& Dir() { return m_dir; }

private:
    // Must stay declared before m_path: members are initialised in declaration order, and m_path
    // is built from this folder.
    FatTempDir m_dir;
    std::string m_path;
};

// Names of a subtree breadth first, children in sibling order, "/" closing each folder.
std::string Shape(CFileNode* root) {
    std::string out;
    std::vector<CFileNode*> queue{root};
    // Walks by index because the loop appends to the vector it is reading, which could invalidate
    // iterators. Each node adds its own closing slash, even when it has no children.
    for (size_t i = 0; i < queue.size(); ++i) {
        for (CFileNode* c = queue[i]->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
            out += c->m_pProperties != nullptr ? c->m_pProperties->GetName() : "?";
            // The star marks file system nodes, so a node restored as an ordinary one changes the
            // text even if its name is right.
            out += c->IsFileSystemNode() ? "*" : "";
            out += " ";
            queue.push_back(c);
        }
        out += "/";
    }
    return out;
}

// Builds properties of the kind that the tree writer stores. The name length counts the terminator
// and is held in 8 bits, so names must stay short. The size follows from the name: "a1" has length
// 3 and gets 300 bytes, while folders get 0.
CRAWFileProperties* RawProperties(const char* name, bool folder) {
    auto* p = new CRAWFileProperties();
    const size_t n = std::strlen(name) + 1;
    p->m_pszName.reset(new char[n]);
    std::memcpy(p->m_pszName.get(), name, n);
    p->m_bNameLength = static_cast<u8>(n);
    p->m_wAttributes = folder ? FILE_ATTR_DIRECTORY : 0;
    p->m_u64Size = folder ? 0 : n * 100;
    return p;
}

CFileNode* AddChild(CFileNode* parent, const char* name, bool folder, bool fileSystem = false) {
    CFileNode* node = fileSystem ? static_cast<CFileNode*>(CreateFileSystemNode()) : CreateFileNode();
    node->m_pProperties = RawProperties(name, folder);
    AttachChildNode(parent, node);
    return node;
}

// Differs from AddChild in its property class, CMyFileProperties. That class is what makes the
// tree writer leave the node and everything below it out.
CFileNode* AddVirtualChild(CFileNode* parent, const char* name) {
    CFileNode* node = CreateFileSystemNode();
    auto* p = new CMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    node->m_pProperties = p;
    AttachChildNode(parent, node);
    return node;
}

// A FAT16 volume of photos, made with mkfs.vfat and mtools.
bool MakePhotoVolume(FatTempDir& dir, std::string* image, int photos) {
    // A missing tool and a failing one both end in false, and the calling test then skips itself
    // rather than failing.
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy"})) return false;
    *image = dir.File("card.img");
    if (!RunTool({"truncate", "-s", "24M", *image})) return false;
    if (!RunTool({"mkfs.vfat", "-F", "16", "-n", "CARD", *image})) return false;
    if (!RunTool({"mmd", "-i", *image, "::/DCIM"})) return false;
    for (int i = 0; i < photos; ++i) {
        const std::string local = dir.File("p" + std::to_string(i) + ".jpg");
        // Size and seed change with each photo: 20000, 23000 and 26000 bytes for the first three,
        // with seeds 1, 2 and 3.
        WriteWholeFile(local, PhotoBytes(20000 + 3000 * i, static_cast<u32>(i + 1)));
        // One digit after IMG_000 keeps the name at the eight characters of a short FAT name,
        // which holds for up to ten photos.
        if (!RunTool({"mcopy", "-i", *image, local, "::/DCIM/IMG_000" + std::to_string(i) + ".JPG"})) return false;
    }
    return true;
}

// Recomputes the totals before reading them, so the result reflects the tree as it is now. A null
// root gives default statistics.
NodeStatistics TreeStatistics(CFileSystemNode* root) {
    NodeStatistics s;
    if (root != nullptr) {
        root->RecomputeStatistics();
        root->GetStatistics(&s);
    }
    return s;
}

// A scan of a real FAT volume: its searchers, candidates and carved files come back from the
// state file equal, and the restored searcher builds the same tree from the restored candidate.
TEST(StateSections, SearchersCandidatesAndCarvedFilesOfAFatScan) {
    StateFile file;
    std::string image;
    if (!MakePhotoVolume(file.Dir(), &image, 3)) GTEST_SKIP() << "dosfstools or mtools are missing";
    CImageFileDevice device(image.c_str());
    ASSERT_TRUE(device.IsOpen());

    std::vector<IFileSystemSearchController*> controllers{new CFATSearchController(), new CRAWSearchController()};
    CRawFileInfoContainer carved;
    // The container is handed over before the scan runs, because the carved files counted below
    // are collected in it during the run.
    SetControllersRawFileInfoContainer(controllers, &carved);
    std::vector<CSearchedPartitionInfo*> candidates;
    {
        // The scan object lives only in this block. The controllers added to it outlive it and are
        // deleted at the end of the test, so it must not own them.
        CIntelligentSearchController scan;
        scan.m_pStorageDevice = &device;
        for (IFileSystemSearchController* c : controllers) scan.AddController(c);
        ASSERT_TRUE(scan.Run(nullptr));
    }
    // Every searcher appends to the same list. Scoring has to come before sorting, and sorting
    // puts the best candidate first, which is why candidates[0] is used for the trees further
    // down.
    for (IFileSystemSearchController* c : controllers) c->GetSearchedPartitions(candidates);
    ScoreSearchedPartitions(candidates);
    SortSearchedPartitionsByScore(candidates);
    SelectSearchedPartitions(candidates, device.GetSectorCount());
    ASSERT_FALSE(candidates.empty());
    ASSERT_GE(carved.GetCount(), 3u);

    file.Write([&](IRSData* w) {
        SaveSearchControllers(w, controllers);
        // SaveRawFileInfos writes into a section that its caller opens, unlike the two calls
        // around it, which are made without one. LoadRawFileInfos, in contrast, finds the section
        // by itself.
        w->BeginSection(kSectionRawFileInfos);
        SaveRawFileInfos(&carved, w);
        w->EndSection();
        SaveSearchedPartitions(w, candidates);
    });

    std::vector<IFileSystemSearchController*> restored;
    std::vector<CSearchedPartitionInfo*> restoredCandidates;
    std::unique_ptr<CRawFileInfoContainer> restoredCarved;
    file.Read([&](IRSData* r) {
        // Any order, any subset.
        LoadSearchedPartitions(restoredCandidates, r);
        // The caller owns the returned container. It has to stay alive while the restored
        // searchers use it.
        restoredCarved.reset(LoadRawFileInfos(r));
        LoadSearchControllers(restored, r);
    });
    ASSERT_EQ(restored.size(), controllers.size());
    for (size_t i = 0; i < restored.size(); ++i) EXPECT_EQ(restored[i]->GetKind(), controllers[i]->GetKind());
    ASSERT_EQ(restoredCandidates.size(), candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(restoredCandidates[i]->GetKind(), candidates[i]->GetKind());
        EXPECT_EQ(restoredCandidates[i]->m_u64StartSect, candidates[i]->m_u64StartSect);
        EXPECT_EQ(restoredCandidates[i]->GetTotalSectors(), candidates[i]->GetTotalSectors());
        EXPECT_EQ(restoredCandidates[i]->m_dwChosen, candidates[i]->m_dwChosen);
    }
    ASSERT_TRUE(restoredCarved);
    ASSERT_EQ(restoredCarved->GetCount(), carved.GetCount());
    IIterator<CRawFileInfo*>* a = carved.GetIterator();
    IIterator<CRawFileInfo*>* b = restoredCarved->GetIterator();
    // Only the first iterator is tested for the end. That is enough because the two counts were
    // asserted equal just above.
    for (a->First(), b->First(); !a->IsDone(); a->Next(), b->Next()) {
        EXPECT_EQ(a->CurrentItem()->m_u64StartSector, b->CurrentItem()->m_u64StartSector);
        EXPECT_EQ(a->CurrentItem()->m_u64Length, b->CurrentItem()->m_u64Length);
        EXPECT_EQ(a->CurrentItem()->m_dwTypeId, b->CurrentItem()->m_dwTypeId);
        EXPECT_EQ(a->CurrentItem()->m_dwAnalyserTypeId, b->CurrentItem()->m_dwAnalyserTypeId);
        // The analyser object is not stored. Only its type id comes back, so a restored entry has
        // a null pointer here.
        EXPECT_EQ(b->CurrentItem()->m_pAnalyser, nullptr);
    }

    // The trees of the best candidate, built by the scan's searcher and by the restored one.
    for (IFileSystemSearchController* c : restored) {
        // Device and carved files are not part of a searcher's stored state. Both have to be
        // supplied before the searcher can build a tree.
        c->SetDevice(&device);
        c->SetRawFileInfoContainer(restoredCarved.get());
    }
    // Index 0 names the same candidate in both lists, since the loop above found their order
    // unchanged.
    FileTree original(BuildSearchedPartitionTree(controllers, candidates[0], &device, 0, nullptr));
    FileTree again(BuildSearchedPartitionTree(restored, restoredCandidates[0], &device, 0, nullptr));
    ASSERT_TRUE(original && again);
    EXPECT_EQ(TreeStatistics(again.get()), TreeStatistics(original.get()));
    EXPECT_GE(TreeStatistics(again.get()).dwFiles, 3u);

    // The two trees are local objects and are destroyed after these deletes, so freeing a tree
    // must not touch a searcher or a candidate.
    for (auto* c : candidates) delete c;
    for (auto* c : restoredCandidates) delete c;
    for (auto* c : controllers) delete c;
    for (auto* c : restored) delete c;
}

// Counts from the file never size anything: a huge count over a short section ends in error 5,
// and what was read before is freed or left to its owner.
TEST(StateSections, HugeCountsEndInErrorFive) {
    StateFile file;
    file.Write([](IRSData* w) {
        // These three sections start with a 64-bit count. With the 4 bytes after it each section
        // is 12 bytes long, so the first record already runs out of data.
        for (const GUID* id : {&kSectionSearchControllers, &kSectionSearchedPartitions, &kSectionRawFileInfos}) {
            w->BeginSection(*id);
            RSWrite<u64>(w, ~0ull);
            RSWrite<u32>(w, 1);  // the kind or tag of a first record, cut short
            w->EndSection();
        }
        // The lost-partition list has a 32-bit count. Nothing follows it, so the read fails at the
        // very first field of a record.
        w->BeginSection(kSectionLostPartitions);
        RSWrite<u32>(w, 0xFFFFFFFF);
        w->EndSection();
    });
    file.Read([](IRSData* r) {
        std::vector<IFileSystemSearchController*> controllers;
        EXPECT_EQ(CodeOf([&] { LoadSearchControllers(controllers, r); }), RS_ERROR_SHORT_SECTION);
        EXPECT_TRUE(controllers.empty());
        std::vector<CSearchedPartitionInfo*> candidates;
        EXPECT_EQ(CodeOf([&] { LoadSearchedPartitions(candidates, r); }), RS_ERROR_SHORT_SECTION);
        EXPECT_TRUE(candidates.empty());
        // The delete matters only if the load returns after all. On the expected path the
        // exception leaves before it, and the loader has to free its partial container.
        EXPECT_EQ(CodeOf([&] { delete LoadRawFileInfos(r); }), RS_ERROR_SHORT_SECTION);
        std::vector<LostPartitionRecord*> lost;
        LostPartitionRecord* selected = nullptr;
        MemoryDevice disk(100);
        EXPECT_EQ(CodeOf([&] { LoadLostPartitionList(lost, &selected, &disk, r); }), RS_ERROR_SHORT_SECTION);
        EXPECT_TRUE(lost.empty());
    });
    // A missing carved-file section is no failure.
    StateFile empty;
    empty.Write([](IRSData*) {});
    empty.Read([](IRSData* r) { EXPECT_EQ(LoadRawFileInfos(r), nullptr); });
}

// C, B, A written, A, B, C read, three levels deep; a child with the program's own virtual
// properties is left out with its subtree (so later groups stay in their folders); a root with
// them comes back without properties.
TEST(StateSections, FileTreesKeepOrderAndShape) {
    struct Case {
        const char* name;
        bool virtualRoot;
        bool virtualChild;
        // Read it group by group: the root holds A, B and C, then A holds a1 and a2, then B holds
        // b1. The five slashes at the end close B, C, a1, a2 and b1.
        const char* shape;
    } cases[] = {
        {"plain", false, false, "A* B C /a1 a2 /b1 /////"},
        {"virtual root", true, false, "A* B C /a1 a2 /b1 /////"},
        {"virtual child", false, true, "A* B C /a1 a2 /b1 /////"},
    };
    for (const Case& c : cases) {
        StateFile file;
        FileTree root(CreateFileSystemNode());
        if (c.virtualRoot) {
            auto* p = new CMyFileProperties();
            p->SetName("Root");
            p->m_wAttributes = FILE_ATTR_DIRECTORY;
            root->m_pProperties = p;
        } else {
            root->m_pProperties = RawProperties("Root", true);
        }
        // Children attach in front: C, B, A are attached, so the sibling order is A, B, C.
        CFileNode* cc = AddChild(root.get(), "C", false);
        // Attached after C and before B, the virtual folder ends up between B and C in sibling
        // order. Its child v1 would form a group of its own between those of B and C if the writer
        // kept it.
        if (c.virtualChild) {
            CFileNode* v = AddVirtualChild(root.get(), "V");
            AddChild(v, "v1", true);
        }
        CFileNode* b = AddChild(root.get(), "B", true);
        CFileNode* a = AddChild(root.get(), "A", true, true);
        AddChild(b, "b1", true);
        AddChild(a, "a2", false);
        AddChild(a, "a1", false);
        (void)cc;
        const std::string before = Shape(root.get());
        // The return value tells whether a tree was written: 1 here, 0 for the null root below.
        file.Write([&](IRSData* w) { EXPECT_EQ(SaveFileTree(w, root.get(), nullptr), 1); });
        FileTree loaded;
        file.Read([&](IRSData* r) { loaded.reset(LoadFileTree(r, nullptr)); });
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(Shape(loaded.get()), c.shape) << c.name << " (written from " << before << ")";
        EXPECT_EQ(loaded->m_pProperties == nullptr, c.virtualRoot) << c.name;
    }
    // A null root writes no tree; a tree cut short frees what it read and throws.
    StateFile file;
    file.Write([&](IRSData* w) { EXPECT_EQ(SaveFileTree(w, nullptr, nullptr), 0); });
    // Loading from that file does not give null but throws, so a caller has to remember from the
    // save whether there is a tree to load.
    file.Read([&](IRSData* r) { EXPECT_EQ(CodeOf([&] { LoadFileTree(r, nullptr); }), RS_ERROR_SHORT_SECTION); });
    FileTree root(CreateFileSystemNode());
    root->m_pProperties = RawProperties("Root", true);
    for (int i = 0; i < 50; ++i) AddChild(root.get(), "file", false);
    file.Write([&](IRSData* w) { SaveFileTree(w, root.get(), nullptr); });
    std::vector<u8> bytes = ReadWholeFile(file.Path());
    bytes.resize(bytes.size() - 40);
    // The file loses its last 40 bytes, and this 32-bit value behind the file header is lowered by
    // the same 40 to stay in step. The load therefore runs out of data in the middle of the tree,
    // after many of the 50 children have been read.
    StoreLE32(&bytes[kRSFileHeaderSize + 32], LoadLE32(&bytes[kRSFileHeaderSize + 32]) - 40);
    WriteWholeFile(file.Path(), bytes);
    file.Read([&](IRSData* r) { EXPECT_NE(CodeOf([&] { LoadFileTree(r, nullptr); }), 0u); });
}

TEST(StateSections, LostPartitionList) {
    MemoryDevice disk(10000);
    std::vector<LostPartitionRecord*> records;
    // The records start at sectors 63, 1063 and 2063. The first has a label longer than the file
    // keeps, and the third a device window reaching far past the end of the 10000-sector disk.
    for (int i = 0; i < 3; ++i) {
        auto* r = new LostPartitionRecord();
        r->firstSector = 63 + 1000 * i;
        r->sectorCount = 900;
        r->fileSystemType = FS_FAT32;
        std::string label(i == 0 ? 60 : 5, static_cast<char>('a' + i));
        // Copies no terminator. The label reads as a string only because the new record starts out
        // zeroed and has room beyond these characters.
        std::memcpy(r->label, label.data(), label.size());
        r->device = new CBasicPartitionDevice(&disk, r->firstSector, i == 2 ? 50000 : r->sectorCount);
        records.push_back(r);
    }
    struct Case {
        const char* name;
        i32 storedIndex;  // -2: save records[1] as the selection
        int expected;     // index restored, -1 none
    } cases[] = {{"selected 1", -2, 1}, {"none", -1, -1}, {"5 of 3", 5, -1}};
    for (const Case& c : cases) {
        StateFile file;
        file.Write([&](IRSData* w) { SaveLostPartitionList(w, records, c.storedIndex == -2 ? records[1] : nullptr); });
        // Runs only for the index 5. The list saved just before is replaced by a hand-written one
        // with the same layout: a count of 4 bytes, three records of 8 + 8 + 40 + 4 + 8 + 8 = 76
        // bytes, and the selected index, 236 bytes in all.
        if (c.storedIndex >= 0) {
            // The same records with an index the writer never makes.
            file.Write([&](IRSData* w) {
                w->BeginSection(kSectionLostPartitions);
                RSWrite<u32>(w, 3);
                for (LostPartitionRecord* r : records) {
                    RSWrite<u64>(w, r->firstSector);
                    RSWrite<u64>(w, r->sectorCount);
                    w->Write(r->label, 40);
                    RSWrite<u32>(w, r->fileSystemType);
                    RSWrite<u64>(w, r->device->GetStartSector());
                    RSWrite<u64>(w, r->device->GetSectorCount());
                }
                RSWrite<i32>(w, c.storedIndex);
                w->EndSection();
            });
        }
        std::vector<LostPartitionRecord*> loaded{new LostPartitionRecord()};  // freed by the load
        // Starts out pointing at a record so that the cases without a selection prove that the
        // load resets it to null.
        LostPartitionRecord* selected = records[0];
        file.Read([&](IRSData* r) { LoadLostPartitionList(loaded, &selected, &disk, r); });
        ASSERT_EQ(loaded.size(), 3u) << c.name;
        EXPECT_EQ(selected, c.expected < 0 ? nullptr : loaded[static_cast<size_t>(c.expected)]) << c.name;
        // The stored field is 40 bytes wide and here completely full, with no terminator of its
        // own. The loaded label must still end after the 40th character.
        EXPECT_EQ(std::string(loaded[0]->label), std::string(40, 'a')) << "a 60-character label comes back cut to 40";
        EXPECT_EQ(std::string(loaded[1]->label), "bbbbb");
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(loaded[i]->firstSector, records[i]->firstSector);
            EXPECT_EQ(loaded[i]->fileSystemType, static_cast<u32>(FS_FAT32));
            ASSERT_NE(loaded[i]->device, nullptr);
            // The parent comes from the disk passed to the load. The file holds only the start and
            // length of the window.
            EXPECT_EQ(loaded[i]->device->GetParent(), &disk);
            EXPECT_EQ(loaded[i]->device->GetStartSector(), records[i]->device->GetStartSector());
        }
        // The device asked for 50000 sectors from 2063 on, and 10000 - 2063 = 7937 remain on the
        // disk.
        EXPECT_EQ(loaded[2]->device->GetSectorCount(), 10000u - 2063u) << "a window ends with its disk";
        for (LostPartitionRecord* r : loaded) {
            // Deleting a record does not free its device, so the device goes first, while the
            // pointer to it can still be read.
            delete r->device;
            delete r;
        }
    }
    for (LostPartitionRecord* r : records) {
        delete r->device;
        delete r;
    }
}

// The fingerprint survives a rewritten partition table, not a changed boot code or signature.
TEST(StateSections, DiskIdentityBlockIgnoresOnlyThePartitionTable) {
    MemoryDevice disk(64);
    std::vector<u8> sector(512);
    // Gives neighbouring bytes different values, so that a fingerprint taken from the wrong range
    // would not match by chance.
    for (size_t i = 0; i < 512; ++i) sector[i] = static_cast<u8>(i * 7);
    auto put = [&](const std::vector<u8>& bytes) { std::memcpy(disk.Sector(0), bytes.data(), 512); };
    put(sector);
    DiskIdentityBlock saved;
    ASSERT_TRUE(GetDiskIdentityBlock(&disk, &saved));
    struct Case {
        const char* name;
        size_t offset;
        bool same;
    } cases[] = {{"table entry 1", 446, true}, {"table entry 4", 509, true}, {"boot code", 10, false},
                 {"disk signature", 440, false}, {"boot mark", 510, false}};
    for (const Case& c : cases) {
        // Each case starts again from the original sector, so exactly one byte differs from the
        // saved fingerprint. Flipping all its bits makes sure that it really changes.
        std::vector<u8> changed = sector;
        changed[c.offset] ^= 0xFF;
        put(changed);
        DiskIdentityBlock now;
        ASSERT_TRUE(GetDiskIdentityBlock(&disk, &now));
        EXPECT_EQ(now == saved, c.same) << c.name;
    }
    // A device without sectors has no first sector to read, so the function reports failure
    // instead of an empty fingerprint.
    MemoryDevice none(0);
    DiskIdentityBlock block;
    EXPECT_FALSE(GetDiskIdentityBlock(&none, &block));
}

// A disk record finds its disk again by the fingerprint; an image record its open item by path,
// else the image reopened; an image whose slices are gone gives no device.
TEST(StateSections, SourceRecordsFindTheirDevicesAgain) {
    StateFile file;
    MemoryDevice diskA(64), diskB(64);
    std::vector<u8> sector(512, 0x11);
    std::memcpy(diskA.Sector(0), sector.data(), 512);
    // The disks have the same size and differ in one byte of the boot code. Only the fingerprint
    // can tell them apart.
    sector[5] = 0x22;
    std::memcpy(diskB.Sector(0), sector.data(), 512);
    DiskDeviceRecord a, b;
    a.device = &diskA;
    b.device = &diskB;
    // The disk being looked for comes second, so a lookup that simply took the first entry would
    // fail.
    std::vector<DiskDeviceRecord*> live{&a, &b};
    std::vector<DiskDeviceRecord*> images;
    file.Write([&](IRSData* w) { WriteDiskRecord(&b, w); });
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadDiskRecord(r, live, images, nullptr), &b); });
    std::vector<DiskDeviceRecord*> onlyA{&a};
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadDiskRecord(r, onlyA, images, nullptr), nullptr); });

    // An image item: found among the open items by path, or reopened.
    DiskDeviceRecord image;
    image.kind = kDiskRecordImage;
    image.device = &diskA;
    SetRecordText(image.caption, "Card");
    image.imageSectors = 64;
    const std::string path = file.Dir().File("card.vmk");
    SetRecordText(image.imagePath, path.c_str());
    file.Write([&](IRSData* w) { WriteDiskRecord(&image, w); });
    std::vector<DiskDeviceRecord*> open{&image};
    // No reopen function is passed, which shows that an image already in the open list is found
    // without one. The result is that list's own entry, not a copy.
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadDiskRecord(r, live, open, nullptr), &image); });
    int reopened = 0;
    auto reopen = [&](const std::string& p, u64 sectors) -> std::unique_ptr<IStorageDevice> {
        ++reopened;
        EXPECT_EQ(p, path);
        EXPECT_EQ(sectors, 64u);
        return std::make_unique<MemoryDevice>(sectors);
    };
    file.Read([&](IRSData* r) {
        // The images list is empty, so the record has to be rebuilt through the callback, which
        // receives the stored path and sector count. The new record is appended to the list, and
        // the test frees it and its device afterwards.
        DiskDeviceRecord* found = ReadDiskRecord(r, live, images, reopen);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(images.size(), 1u);
        EXPECT_STREQ(found->caption, "Card");
        EXPECT_NE(found->device, nullptr);
    });
    EXPECT_EQ(reopened, 1);
    for (DiskDeviceRecord* r : images) {
        delete r->device;
        delete r;
    }
    images.clear();
    // A sliced image whose index names slices that are not there: no device, nothing appended.
    WriteWholeFile(path, std::vector<u8>(4096, 0));
    auto throughOpener = [](const std::string& p, u64) { return OpenImageDevice(p); };
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadDiskRecord(r, live, images, throughOpener), nullptr); });
    EXPECT_TRUE(images.empty());

    // A volume: the same flags, extents and member disks.
    PartitionDeviceRecord volume;
    volume.driveLetter = 'C';
    volume.fileSystemType = FS_FAT32;
    volume.extents[0] = RecordExtent{63, 1000, &diskA, 0};
    file.Write([&](IRSData* w) {
        w->BeginSection(kSectionSourceVolume);
        u8 bytes[kPartitionDeviceRecordSize];
        WritePartitionDeviceRecord(volume, bytes);
        w->Write(bytes, sizeof bytes);
        WritePartitionMemberDisks(&volume, w);
        w->EndSection();
    });
    // Three copies of the volume, of which two are then altered: one lies on another disk, one has
    // an extent shorter by a sector. Only the third still matches, and without it the lookup gives
    // null.
    PartitionDeviceList volumes(3, volume);
    volumes[0].extents[0].disk = &diskB;  // another disk
    volumes[1].extents[0].sectorCount = 999;
    std::vector<PartitionDeviceRecord*> volumeImages;
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadPartitionRecord(r, volumeImages, volumes, nullptr), &volumes[2]); });
    volumes.pop_back();
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadPartitionRecord(r, volumeImages, volumes, nullptr), nullptr); });
}

// All 32 extents in use are 32 members, each checked, not 0.
TEST(StateSections, AVolumeOfThirtyTwoMembersChecksEveryDisk) {
    StateFile file;
    std::vector<std::unique_ptr<MemoryDevice>> disks;
    PartitionDeviceRecord volume;
    volume.dynamic = 1;
    for (u32 i = 0; i < kMaxMemberExtents; ++i) {
        // Each disk gets a first sector filled with its own index, so all the fingerprints differ
        // and a mix-up of members would be noticed.
        disks.push_back(std::make_unique<MemoryDevice>(8));
        std::vector<u8> sector(512, static_cast<u8>(i));
        std::memcpy(disks.back()->Sector(0), sector.data(), 512);
        volume.extents[i] = RecordExtent{i * 10ull, 10, disks.back().get(), static_cast<i32>(i)};
    }
    file.Write([&](IRSData* w) {
        w->BeginSection(kSectionSourceVolume);
        u8 bytes[kPartitionDeviceRecordSize];
        WritePartitionDeviceRecord(volume, bytes);
        w->Write(bytes, sizeof bytes);
        WritePartitionMemberDisks(&volume, w);
        w->EndSection();
    });
    PartitionDeviceList volumes{volume};
    std::vector<PartitionDeviceRecord*> images;
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadPartitionRecord(r, images, volumes, nullptr), &volumes[0]); });
    // 0xEE is none of the values 0 to 31 used above. Only the last disk changes, while the stored
    // record and the volume list stay as they were, so the null result proves that the check
    // reaches member 32.
    std::vector<u8> other(512, 0xEE);
    std::memcpy(disks[31]->Sector(0), other.data(), 512);
    file.Read([&](IRSData* r) { EXPECT_EQ(ReadPartitionRecord(r, images, volumes, nullptr), nullptr); });
}

}  // namespace
