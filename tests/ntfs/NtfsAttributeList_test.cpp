// $ATTRIBUTE_LIST and extension records, built by hand: the references read from resident and
// non-resident lists, the cap on what a list may claim, attribute look-ups that continue into the
// extension records, and a $MFT whose own runs are spread over extension records.
#include <gtest/gtest.h>

#include "filesystems/FileNode.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecordSet.h"
#include "filesystems/ntfs/NtfsQuickTree.h"
#include "platform/Log.h"
#include "tests/ntfs/NtfsHandRecord.h"
#include "tests/ntfs/NtfsTestVolume.h"

using namespace ntfs_test;

namespace {

// One attribute-list entry: type, 32 bytes long, starting VCN, MFT reference (sequence 1).
std::vector<u8> ListEntry(u32 type, u64 record, u64 firstVcn = 0, u16 length = 32) {
    std::vector<u8> e(length >= 26 ? length : 26, 0);
    StoreLE32(e.data(), type);
    StoreLE16(e.data() + 4, length);
    StoreLE64(e.data() + 8, firstVcn);
    StoreLE64(e.data() + 16, record | (u64{1} << 48));
    return e;
}

std::vector<u8> Concat(const std::vector<std::vector<u8>>& parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<u8> StandardInfo(u32 attributes) {
    std::vector<u8> c(48, 0);
    StoreLE32(c.data() + 32, attributes);
    return ResidentAttr(kNtfsAttrStandardInformation, c);
}

// A non-resident attribute whose extent starts at firstVcn.
std::vector<u8> Extent(u32 type, const std::vector<u8>& pairs, u64 firstVcn, u64 lastVcn, u64 realSize) {
    std::vector<u8> a = NonResidentAttr(type, pairs, realSize, lastVcn);
    StoreLE64(a.data() + 16, firstVcn);
    return a;
}

// An extension record of base record 0.
std::vector<u8> ExtensionRecord(const std::vector<std::vector<u8>>& attributes) {
    std::vector<u8> r = HandRecord(attributes);
    StoreLE64(r.data() + 32, u64{1} << 48);
    return r;
}

}  // namespace

TEST(NtfsAttributeList, ReferencesFromResidentAndNonResidentLists) {
    MemDevice device(2048);
    // Resident: entries naming records 0, 7, 7 again and 9; then a short entry ends the walk.
    std::vector<u8> list = Concat({ListEntry(0x10, 0), ListEntry(0x80, 7), ListEntry(0x80, 7, 16), ListEntry(0x80, 9),
                                   ListEntry(0x80, 11, 0, 20), ListEntry(0x80, 12)});
    std::vector<u8> rec = HandRecord({FileNameAttr(u"a.jpg", 5), ResidentAttr(kNtfsAttrAttributeList, list)});
    const std::vector<u8> before = rec;
    std::unique_ptr<ExtensionRecordList> refs = ReadAttributeListRefs(rec.data(), 1024, 0, 8, &device);
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->size(), 3u);
    EXPECT_EQ((*refs)[0].s64MftReference, 0);
    EXPECT_EQ((*refs)[1].s64MftReference, 7);
    EXPECT_EQ((*refs)[2].s64MftReference, 9);
    EXPECT_EQ((*refs)[1].s64RecordSector, -1);
    EXPECT_EQ(rec, before);

    // Resolved through the $MFT runs (records of 2 sectors from LCN 100, 8 sectors per cluster);
    // the reference to the record's own sector and one past the runs are dropped.
    NtfsRunList mft;
    const u8 pairs[] = {0x11, 0x02, 0x64, 0x00};  // 2 clusters: records 0..7
    mft.AppendMappingPairs(pairs, sizeof pairs, 0);
    refs = ReadExtensionRecordRefs(rec.data(), 1024, 800, 8, 0, &device, mft, 2);
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->size(), 1u);
    EXPECT_EQ((*refs)[0].s64MftReference, 7);
    EXPECT_EQ((*refs)[0].s64RecordSector, 814);

    // Non-resident: the list is read from its clusters and covers the initialised size.
    const std::vector<u8> onDisk = Concat({ListEntry(0x80, 21), ListEntry(0x80, 22)});
    device.Put(50 * 4096, onDisk);
    std::vector<u8> nr = NonResidentAttr(kNtfsAttrAttributeList, {0x11, 0x01, 0x32, 0x00}, onDisk.size(), 0);
    rec = HandRecord({FileNameAttr(u"a.jpg", 5), nr});
    refs = ReadAttributeListRefs(rec.data(), 1024, 0, 8, &device);
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->size(), 2u);

    // A list claiming more than it may (allocated size of 1 TiB, or an initialised size past the
    // allocated one) is not read: no reference, and no buffer of that size.
    struct Bad {
        u64 allocated, initialised;
    } bad[] = {{u64{1} << 40, 64}, {4096, 8192}, {4096, 0}};
    for (const Bad& b : bad) {
        std::vector<u8> a = nr;
        StoreLE64(a.data() + 40, b.allocated);
        StoreLE64(a.data() + 56, b.initialised);
        rec = HandRecord({FileNameAttr(u"a.jpg", 5), a});
        EXPECT_FALSE(ReadAttributeListRefs(rec.data(), 1024, 0, 8, &device)) << b.allocated << " " << b.initialised;
    }
}

TEST(NtfsAttributeList, LookupsContinueIntoExtensionRecords) {
    MemDevice device(2048);
    // The base holds one $FILE_NAME; records at sectors 300 and 302 hold more, the one at 304 is
    // not a FILE record and is skipped.
    device.Put(300 * 512, ExtensionRecord({FileNameAttr(u"B.JPG", 5, 2), FileNameAttr(u"c.jpg", 5)}));
    device.Put(302 * 512, ExtensionRecord({ResidentAttr(kNtfsAttrData, Pattern(10, 1))}));
    std::vector<u8> base = HandRecord({FileNameAttr(u"a.jpg", 5)});
    ExtensionRecordList ext = {{304, 9}, {300, 7}, {302, 8}};
    CNTFSFileRecordSet set(base.data(), 1024, 100, &device, &ext);
    ASSERT_TRUE(set.GetBaseRecord());
    u32 offset = 0;
    u64 sector = 0;
    const char* names[] = {"a.jpg", "B.JPG", "c.jpg"};
    const u64 sectors[] = {100, 300, 300};
    for (int n = 0; n < 3; ++n) {
        const u8* a = set.FindAttribute(kNtfsAttrFileName, n, &offset, &sector);
        ASSERT_NE(a, nullptr) << n;
        NtfsFileName fn;
        ASSERT_TRUE(ReadFileName(a, &fn));
        EXPECT_EQ(Utf16LeToUtf8(fn.name, fn.nameLength), names[n]);
        EXPECT_EQ(sector, sectors[n]);
    }
    EXPECT_EQ(set.FindAttribute(kNtfsAttrFileName, 3), nullptr);
    const u8* data = set.FindAttribute(kNtfsAttrData, 0, &offset, &sector);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(sector, 302u);
    EXPECT_EQ(offset, 56u);
    // The properties take the Win32 name, not the short one, and the data's own record.
    i64 parent = -1;
    std::unique_ptr<CNTFSFileProperties> p(CreateNtfsProperties(set, 100, &parent));
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->GetName(), "a.jpg");
    EXPECT_EQ(p->GetSize(), 10u);
    std::unique_ptr<IDataRunList> runs = p->CreateDataRunList();
    ASSERT_TRUE(runs && runs->IsResident());
    EXPECT_EQ(runs->GetRun(0).s64Start, 302);
}

TEST(NtfsAttributeList, MftSpreadOverExtensionRecords) {
    // One sector per cluster. The $MFT's base extent (VCN 0-9 at LCN 10) holds records 0-4;
    // extension record 3 adds VCN 10-79 at LCN 100, which makes record 30 reachable; record 30
    // adds VCN 80-99 at LCN 300. Its list names 30 before 3, so two passes are needed.
    MemDevice device(1024);
    std::vector<u8> boot(512, 0);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    StoreLE16(boot.data() + 11, 512);
    boot[13] = 1;
    StoreLE64(boot.data() + 40, 1023);
    StoreLE64(boot.data() + 48, 10);
    StoreLE64(boot.data() + 56, 900);
    boot[64] = 0xF6;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    device.Put(0, boot);
    const std::vector<u8> list = Concat({ListEntry(0x10, 0), ListEntry(0x30, 0), ListEntry(0x80, 0), ListEntry(0x80, 30, 80),
                                         ListEntry(0x80, 3, 10)});
    device.Put(10 * 512, HandRecord({StandardInfo(0x06), ResidentAttr(kNtfsAttrAttributeList, list), FileNameAttr(u"$MFT", 5),
                                     Extent(kNtfsAttrData, {0x11, 0x0A, 0x0A, 0x00}, 0, 9, 100 * 1024)}));
    device.Put(14 * 512, HandRecord({FileNameAttr(u"near.gif", 5), ResidentAttr(kNtfsAttrData, Pattern(50, 1))}));
    device.Put(16 * 512, ExtensionRecord({Extent(kNtfsAttrData, {0x11, 0x46, 0x64, 0x00}, 10, 79, 0)}));
    device.Put(150 * 512, ExtensionRecord({Extent(kNtfsAttrData, {0x21, 0x14, 0x2C, 0x01, 0x00}, 80, 99, 0)}));
    device.Put(310 * 512, HandRecord({FileNameAttr(u"deep.jpg", 5), ResidentAttr(kNtfsAttrData, Pattern(60, 2))}));

    StartLogCapture();
    NtfsBuildParams params;
    InitNtfsBuildParams(&params, &device);
    FileTree tree(BuildNtfsTree(&params, &device, nullptr));
    CFileSystemNode* root = tree.get();
    const std::vector<std::string> log = StopLogCapture();
    ASSERT_TRUE(root);
    std::vector<std::string> names;
    for (CFileNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) names.push_back(c->m_pProperties->GetName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep.jpg", "near.gif"}));
    EXPECT_STREQ(root->GetLabel(), "");
    bool logged = false;
    for (const std::string& line : log) logged |= line.find("MFT file record has 0x20 attribute, MFT start sector is 10\n") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(NtfsLargeRecords, VolumeWith4096ByteRecords) {
    // 8 sectors per cluster and 4096-byte FILE records (one per cluster), $MFT at cluster 2.
    MemDevice device(2048);
    std::vector<u8> boot(512, 0);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    StoreLE16(boot.data() + 11, 512);
    boot[13] = 8;
    StoreLE64(boot.data() + 40, 2047);
    StoreLE64(boot.data() + 48, 2);
    StoreLE64(boot.data() + 56, 200);
    boot[64] = 0xF4;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    device.Put(0, boot);
    auto record = [](const std::vector<std::vector<u8>>& attributes) { return HandRecord(attributes, true, 4096, 9); };
    device.Put(16 * 512, record({StandardInfo(0x06), FileNameAttr(u"$MFT", 5),
                                 NonResidentAttr(kNtfsAttrData, {0x11, 0x10, 0x02, 0x00}, 16 * 4096, 15)}));
    device.Put(24 * 512, record({FileNameAttr(u"four.jpg", 5), ResidentAttr(kNtfsAttrData, Pattern(100, 4))}));
    device.Put(40 * 512, record({FileNameAttr(u"DCIM", 5, 1, 0x10000000)}));
    device.Put(48 * 512, record({FileNameAttr(u"in.png", 3 | (u64{1} << 48), 1), ResidentAttr(kNtfsAttrData, Pattern(10, 5))}));

    CNTFSDBR dbr;
    ASSERT_TRUE(ReadNtfsBootSector(&device, 0, &dbr));
    MftFileInfo mft;
    ASSERT_TRUE(LocateMft(&device, dbr, 0, &mft));
    NtfsBuildParams params;
    InitNtfsBuildParams(&params, &device);
    FileTree tree(BuildNtfsTree(&params, &device, nullptr));
    CFileSystemNode* root = tree.get();
    ASSERT_TRUE(root);
    std::vector<std::string> names;
    for (CFileNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) {
        names.push_back(c->m_pProperties->GetName());
        if (c->m_pFirstChild) names.push_back(std::string(c->m_pProperties->GetName()) + "/" + c->m_pFirstChild->m_pProperties->GetName());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DCIM", "DCIM/in.png", "four.jpg"}));
}

TEST(NtfsLargeRecords, RunsThatRepeatTheSameClustersAreReadOnce) {
    MemDevice device(1024);
    std::vector<u8> boot(512, 0);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    StoreLE16(boot.data() + 11, 512);
    boot[13] = 1;
    StoreLE64(boot.data() + 40, 1023);
    StoreLE64(boot.data() + 48, 10);
    StoreLE64(boot.data() + 56, 900);
    boot[64] = 0xF6;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    device.Put(0, boot);
    // 32 clusters at LCN 10, then the same 32 clusters twice more (a delta of 0).
    const std::vector<u8> pairs = {0x11, 0x20, 0x0A, 0x11, 0x20, 0x00, 0x11, 0x20, 0x00, 0x00};
    device.Put(10 * 512, HandRecord({StandardInfo(0x06), FileNameAttr(u"$MFT", 5),
                                     NonResidentAttr(kNtfsAttrData, pairs, 96 * 512, 95)}));
    device.Put(14 * 512, HandRecord({FileNameAttr(u"once.jpg", 5), ResidentAttr(kNtfsAttrData, Pattern(50, 1))}));
    NtfsBuildParams params;
    InitNtfsBuildParams(&params, &device);
    FileTree tree(BuildNtfsTree(&params, &device, nullptr));
    CFileSystemNode* root = tree.get();
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->m_pFirstChild);
    EXPECT_STREQ(root->m_pFirstChild->m_pProperties->GetName(), "once.jpg");
    EXPECT_EQ(root->m_pFirstChild->m_pNextSibling, nullptr);
}
