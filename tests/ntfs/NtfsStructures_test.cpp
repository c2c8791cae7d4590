// Boot sectors, FILE records, mapping pairs, index buffers and log pages: real records from a
// volume made by mkntfs, and hand-made damage to them.
#include <gtest/gtest.h>

#include <functional>

#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsFileRecordSet.h"
#include "filesystems/ntfs/NtfsIndex.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "state/MemoryRSData.h"
#include "tests/ntfs/NtfsHandRecord.h"
#include "tests/ntfs/NtfsTestVolume.h"

using namespace ntfs_test;

namespace {

// One mkntfs volume shared by the record tests.
class NtfsRecords : public ::testing::Test {
protected:
    // Runs once before the first test. When mkntfs is missing or Make fails, s_volume stays null,
    // which is the signal SetUp uses to skip each test instead of failing it.
    static void SetUpTestSuite() {
        if (!HaveTool("mkntfs")) return;
        s_volume = new NtfsVolume();
        if (!s_volume->Make(16, 4096, "PHOTOS")) {
            delete s_volume;
            s_volume = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // Deleting the volume also removes its scratch folder, and deleting a null pointer is
        // harmless, so this holds when setup gave up too.
        delete s_volume;
        s_volume = nullptr;
    }
    void SetUp() override {
        if (!s_volume) GTEST_SKIP() << "mkntfs is not installed";
        // Every test opens its own device and reads the boot sector anew. The image behind it is
        // shared, so tests must damage copies of m_boot or of a record, not the image.
        m_device = std::make_unique<ImageDevice>(s_volume->Image());
        ASSERT_TRUE(m_device->ReadSectors(m_boot, 0, 1));
        ASSERT_TRUE(m_dbr.Load(m_boot));
    }
    // The 1024-byte FILE record n of the $MFT (mkntfs keeps the first records contiguous).
    std::vector<u8> Record(u32 n) {
        std::vector<u8> r(1024);
        // A record is two 512-byte sectors, so record 5 starts 10 sectors after the first $MFT
        // sector. This is right only while the wanted records lie in the first run of the $MFT.
        const u64 sector = m_dbr.GetMftCluster() * m_dbr.GetSectorsPerCluster() + 2u * n;
        // EXPECT is used because the fatal ASSERT macros work only in functions returning void. A
        // failed read is reported, but the test goes on with the buffer.
        EXPECT_TRUE(m_device->ReadSectors(r.data(), sector, 2));
        return r;
    }

    static NtfsVolume* s_volume;
    std::unique_ptr<ImageDevice> m_device;
    u8 m_boot[512] = {};
    CNTFSDBR m_dbr;
};
NtfsVolume* NtfsRecords::s_volume = nullptr;

}  // namespace

TEST_F(NtfsRecords, BootSectorFieldsDecideValidity) {
    EXPECT_EQ(m_dbr.GetSectorsPerCluster(), 8);
    // 16 MiB is 32768 sectors. The count in the boot sector is one less, as the last sector holds
    // the backup boot sector.
    EXPECT_EQ(m_dbr.GetTotalSectors(), 16u * 2048 - 1);
    EXPECT_EQ(m_dbr.GetFileRecordSize(), 1024u);

    // Each case overwrites a few bytes of the real boot sector. The OEM id and the validity are
    // judged separately: a sector with reserved sectors set still has the NTFS id but is refused
    // as a whole.
    struct Case {
        const char* what;
        size_t offset;
        std::vector<u8> bytes;
        bool oem, valid;
    } cases[] = {
        {"lower-case OEM id", 3, {'n', 't', 'f', 's'}, true, true},
        {"1024 bytes per sector", 11, {0x00, 0x04}, true, false},
        {"a FAT field at 16", 16, {1}, true, false},
        {"a FAT field at 33", 33, {1}, true, false},
        {"the media byte at 21", 21, {0xF8}, true, true},
        {"reserved sectors", 14, {1, 0}, true, false},
        {"3 sectors per cluster", 13, {3}, true, false},
        {"no signature", 510, {0x55, 0x00}, true, false},
        {"another OEM id", 3, {'F', 'A', 'T', '3'}, false, false},
    };
    for (const Case& c : cases) {
        u8 s[512];
        // Starting from the real sector each time means only the named field can change the
        // verdict.
        std::memcpy(s, m_boot, 512);
        std::memcpy(s + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(HasNtfsOemId(s), c.oem) << c.what;
        EXPECT_EQ(IsValidNtfsBootSector(s), c.valid) << c.what;
        CNTFSDBR d;
        EXPECT_EQ(d.Load(s), c.valid) << c.what;
    }
}

TEST(NtfsBootSector, FileRecordSizesOutside1024To4096AreRefused) {
    // The byte at 64 is signed. A positive value counts clusters, so 1 with 2 sectors per cluster
    // gives 1024 bytes. A negative value is a power of two, so 0xF6 is -10 and gives 2^10 = 1024.
    // Zero falls back to 1024, and a result of 0 means the size is refused.
    struct Case {
        u8 perRecord, spc;
        u32 bytes;
    } cases[] = {
        {0xF6, 8, 1024}, {0x00, 8, 1024}, {0xF4, 8, 4096}, {0x01, 2, 1024}, {0x01, 8, 4096},
        {0x02, 8, 0},     // 8192 bytes would overrun the record buffers
        {0xF8, 8, 0},     // 256 bytes: zero sectors per record
        {0x80, 8, 0},     // -128: a shift past any width
        {0xF0, 8, 0},     // 65536 bytes
        {0x01, 1, 0},     // 512 bytes
        {0x7F, 128, 0},   // 127 clusters of 64 KiB
    };
    for (const Case& c : cases) {
        u8 s[512] = {};
        StoreLE16(s + 11, 512);
        s[13] = c.spc;
        s[64] = c.perRecord;
        EXPECT_EQ(DecodeFileRecordSize(s), c.bytes) << int(c.perRecord) << " " << int(c.spc);
    }
}

TEST(NtfsBootSector, TotalSectorsKeepAll64Bits) {
    u8 s[512] = {};
    // 32 bits of 512-byte sectors end at 2 TiB. This value needs a 33rd bit, so the 64-bit getter
    // must return it whole while the 32-bit one gives just the low half.
    StoreLE64(s + 40, 0x1'2345'6789ull);  // a volume of more than 2 TiB
    CNTFSDBR d;
    // The id, sector size, cluster size and signature are filled in because a wrong value in one
    // of them makes Load refuse the sector.
    std::memcpy(s + 3, "NTFS    ", 8);
    StoreLE16(s + 11, 512);
    s[13] = 8;
    s[510] = 0x55;
    s[511] = 0xAA;
    ASSERT_TRUE(d.Load(s));
    EXPECT_EQ(d.GetTotalSectors(), 0x1'2345'6789ull);
    EXPECT_EQ(d.GetTotalSectors32(), 0x2345'6789u);
}

TEST_F(NtfsRecords, SystemRecordsAreRecognisedAndLeftAsTheyCame) {
    const struct {
        u32 n;
        const char* name;
    } files[] = {{0, "$MFT"}, {1, "$MFTMirr"}, {2, "$LogFile"}, {3, "$Volume"}, {4, "$AttrDef"}, {10, "$UpCase"}};
    for (const auto& f : files) {
        std::vector<u8> r = Record(f.n);
        // The snapshot is compared after each group of checks, so a failure shows which group
        // altered the buffer.
        const std::vector<u8> before = r;
        EXPECT_TRUE(IsValidFileRecord(r.data(), 1024)) << f.name;
        EXPECT_EQ(r, before) << f.name;
        EXPECT_TRUE(IsHiddenSystemRecordBuffer(r.data(), 1024)) << f.name;
        EXPECT_TRUE(IsSystemRecordBuffer(r.data(), 1024, f.name)) << f.name;
        EXPECT_EQ(r, before) << f.name;
        // Built after the last comparison, so whatever the record object does to the buffer cannot
        // disturb the unchanged checks.
        CNTFSFileRecord rec(r.data(), 1024, false);
        ASSERT_TRUE(rec.IsValid());
        EXPECT_EQ(GetSystemFileNumber(rec.GetRecord(), 1024), static_cast<i64>(f.n));
    }
    std::vector<u8> mft = Record(0);
    EXPECT_TRUE(IsMftRecordBuffer(mft.data(), 1024));
    EXPECT_FALSE(IsVolumeRecordBuffer(mft.data(), 1024));
    EXPECT_FALSE(IsHiddenSystemRecordBuffer(mft.data(), 1000)) << "short buffers never count";
    std::vector<u8> root = Record(5);
    // Record 5 is the root directory of an NTFS volume. Being recognised in either way is enough.
    EXPECT_TRUE(IsIndexedFolderRecord(root.data(), 1024) || IsDirectoryRecord(root.data()));
}

TEST_F(NtfsRecords, VolumeLabelOnlyFromA1024ByteVolumeRecord) {
    char label[100] = {};
    ASSERT_TRUE(ReadNtfsVolumeLabel(m_device.get(), 0, m_dbr, label));
    EXPECT_STREQ(label, "PHOTOS");

    // The same volume claiming 4096-byte records: the record read as $Volume is another one.
    u8 s[512];
    std::memcpy(s, m_boot, 512);
    // 0xF4 is -12, that is 4096 bytes. Record 3 would then start 12288 bytes into the $MFT, where
    // the real 1024-byte record 12 lies.
    s[64] = 0xF4;
    CNTFSDBR big;
    ASSERT_TRUE(big.Load(s));
    char none[100] = {};
    EXPECT_FALSE(ReadNtfsVolumeLabel(m_device.get(), 0, big, none));
    EXPECT_STREQ(none, "");

    // An unsupported record size gives no read at all.
    s[64] = 0x02;
    // Two clusters of 4096 bytes make 8192, which decodes to 0. Load still succeeds, so callers
    // must check the record size themselves before they read records.
    CNTFSDBR huge;
    ASSERT_TRUE(huge.Load(s));
    EXPECT_EQ(huge.GetFileRecordSize(), 0u);
    EXPECT_FALSE(ReadNtfsVolumeLabel(m_device.get(), 0, huge, none));
}

TEST_F(NtfsRecords, DamagedRecordsAreJudgedAsTheyStand) {
    const std::vector<u8> good = Record(0);
    const u32 usa = LoadLE16(good.data() + 4);
    // The header word at 20 is the offset of the first attribute. Within that attribute the length
    // is at +4 and, for resident content, the content size at +16, which the cases below
    // overwrite.
    const u32 first = LoadLE16(good.data() + 20);
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
        bool valid;
    };
    // A two-sector record needs 3 update-sequence words, the number itself and one saved word per
    // sector, so 17 and 4 are both refused. A sector end that does not match the number is still
    // accepted. So is a first attribute at 1016 or beyond, unlike a malformed attribute inside the
    // walked range.
    const std::vector<Case> cases = {
        {"sector end not the sequence number", [](std::vector<u8>& r) { r[510] ^= 0xFF; }, true},
        {"no FILE magic", [](std::vector<u8>& r) { r[0] = 'B'; }, false},
        {"17 update-sequence words", [](std::vector<u8>& r) { StoreLE16(r.data() + 6, 17); }, false},
        {"4 words for two sectors", [](std::vector<u8>& r) { StoreLE16(r.data() + 6, 4); }, false},
        {"array offset 30", [](std::vector<u8>& r) { StoreLE16(r.data() + 4, 30); }, false},
        {"array offset 300", [](std::vector<u8>& r) { StoreLE16(r.data() + 4, 300); }, false},
        {"attribute longer than the record",
         [first](std::vector<u8>& r) { StoreLE32(r.data() + first + 4, 5000); }, false},
        {"attribute of 8 bytes", [first](std::vector<u8>& r) { StoreLE32(r.data() + first + 4, 8); }, false},
        {"resident content past its attribute",
         [first](std::vector<u8>& r) { StoreLE32(r.data() + first + 16, 0x1000); }, false},
        {"first attribute at 1016", [](std::vector<u8>& r) { StoreLE16(r.data() + 20, 1016); }, true},
        {"first attribute past the buffer", [](std::vector<u8>& r) { StoreLE16(r.data() + 20, 0xFFF0); }, true},
    };
    for (const Case& c : cases) {
        std::vector<u8> r = good;
        c.damage(r);
        // Taken after the damage, so the comparison covers what the check itself does to the
        // buffer, for refused records too.
        const std::vector<u8> before = r;
        EXPECT_EQ(IsValidFileRecord(r.data(), 1024) != 0, c.valid) << c.what;
        EXPECT_EQ(r, before) << c.what << ": the buffer must come back unchanged";
        CNTFSFileRecord rec(r.data(), 1024, true);
        EXPECT_EQ(rec.IsValid(), c.valid) << c.what;
    }
    (void)usa;
}

// Taking the vector by value lets temporaries be passed and keeps the caller's record untouched.
// The size is fixed, so the vector must hold at least 1024 bytes.
static bool IsValidFileRecordCopy(std::vector<u8> r) { return IsValidFileRecord(r.data(), 1024) != 0; }

TEST(NtfsHandRecords, NamesAndWalkBounds) {
    EXPECT_TRUE(IsValidFileRecordCopy(HandRecord({FileNameAttr(u"photo.jpg", 5)})));
    for (char16_t bad : {u':', u'*', u'?', u'"', u'<', u'>', u'|', u'\\', u'/'}) {
        std::u16string name = u"a";
        name += bad;
        name += u".jpg";
        EXPECT_FALSE(IsValidFileRecordCopy(HandRecord({FileNameAttr(name, 5)}))) << int(bad);
    }
    // A name that ends at a 0 character is tested only up to it.
    std::u16string zero = u"ok";
    // The zero is appended on its own because a string built from a literal with a zero inside
    // would stop there and lose the rest.
    zero += char16_t(0);
    zero += u":x";
    EXPECT_TRUE(IsValidFileRecordCopy(HandRecord({FileNameAttr(zero, 5)})));
    // A $FILE_NAME whose name runs past its content is malformed.
    std::vector<u8> longName = FileNameAttr(u"abc.jpg", 5);
    // 24 bytes of resident attribute header, then byte 64 of the $FILE_NAME content, which is the
    // name length in characters. 200 characters need 400 bytes, but only seven characters were
    // written.
    longName[24 + 64] = 200;
    EXPECT_FALSE(IsValidFileRecordCopy(HandRecord({longName})));

    // Attributes that reach 1016 without an end marker, and a bogus one at 1016: walked only to
    // 1016.
    std::vector<u8> r = HandRecord({Filler(480), Filler(480)}, false);
    // The bogus attribute has the type being counted and a length of 5000. A walk that went on
    // past 1016 would count 3 instead of 2 and would find the record invalid.
    StoreLE32(r.data() + 1016, 0x40);
    StoreLE16(r.data() + 1020, 5000);
    EXPECT_TRUE(IsValidFileRecordCopy(r));
    EXPECT_EQ(CountAttributes(r.data(), 1024, 0x40), 2);
    // A buffer of only 1000 bytes (a short tail slot): the walk never reads past it.
    std::vector<u8> shortBuf(r.begin(), r.begin() + 1000);
    EXPECT_FALSE(IsValidFileRecord(shortBuf.data(), 1000));
    // The two fillers of 480 bytes end at 1016, so they start at 56 and 536. The second runs past
    // byte 1000 and is not counted.
    EXPECT_EQ(CountAttributes(shortBuf.data(), 1000, 0x40), 1);
}

TEST(NtfsMappingPairs, DecodeTable) {
    // The low half of a header byte is the size of the length field, the high half that of the
    // signed offset field. Offsets are relative to the last run that has a place. In the three-run
    // case 4 clusters lie at 16, then 2 sparse ones without an offset get LCN -1, then 0xF8 is -8
    // and leads from 16 to 8. VCNs add up the lengths: 0, 4, 6.
    struct Case {
        std::vector<u8> pairs;
        bool valid;
        std::vector<NtfsRun> runs;  // lcn, vcn, length
    } cases[] = {
        {{0x11, 0x05, 0x30, 0x00}, true, {{48, 0, 5}}},
        {{0x21, 0x02, 0x00, 0x80, 0x00}, true, {{-32768, 0, 2}}},
        {{0x31, 0x01, 0x00, 0x00, 0x80, 0x00}, true, {{-8388608, 0, 1}}},
        {{0x01, 0x07, 0x00}, true, {{-1, 0, 7}}},
        {{0x11, 0x04, 0x10, 0x01, 0x02, 0x11, 0x03, 0xF8, 0x00}, true, {{16, 0, 4}, {-1, 4, 2}, {8, 6, 3}}},
        {{0x00}, true, {}},
        {{0x51, 0x01, 1, 2, 3, 4, 5, 0x00}, false, {}},  // 5-byte offset field
        {{0x15, 1, 2, 3, 4, 5, 0x01, 0x00}, false, {}},  // 5-byte length field
        {{0x81, 0x01, 0x00}, false, {}},
        {{0x11, 0x05, 0x30}, false, {}},  // no room for the end marker
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        // A lone end marker is a valid list without runs, while an empty buffer is refused. An
        // empty vector may pass a null pointer here, along with size 0.
        EXPECT_EQ(IsValidMappingPairs(c.pairs.data(), c.pairs.size()) != 0, c.valid);
        if (!c.valid) continue;
        NtfsRunList list;
        ASSERT_TRUE(DecodeNtfsMappingPairs(c.pairs.data(), c.pairs.size(), list));
        ASSERT_EQ(list.GetRunCount(), c.runs.size());
        size_t i = 0;
        for (const NtfsRun& r : list) {
            EXPECT_EQ(r.lcn, c.runs[i].lcn);
            EXPECT_EQ(r.vcn, c.runs[i].vcn);
            EXPECT_EQ(r.length, c.runs[i].length);
            ++i;
        }
    }
}

TEST(NtfsRunList, LookupsAppendAndStreamForm) {
    const u8 pairs[] = {0x11, 0x04, 0x10, 0x01, 0x02, 0x11, 0x03, 0xF8, 0x00};
    NtfsRunList list;
    // The third argument is the VCN of the first run. VCNs 100 to 103 lie at LCN 16 to 19, 104 and
    // 105 are sparse, and 106 to 108 lie at LCN 8 to 10.
    ASSERT_TRUE(list.AppendMappingPairs(pairs, sizeof pairs, 100));
    EXPECT_EQ(list.VcnToLcn(101), 17);
    EXPECT_EQ(list.VcnToLcn(104), -1);  // sparse
    // The same -1 stands for a sparse cluster and for a VCN outside the list, so the result alone
    // cannot tell them apart.
    EXPECT_EQ(list.VcnToLcn(99), -1);
    EXPECT_EQ(list.LcnToVcn(10), 108);
    EXPECT_EQ(list.LcnToVcn(11), -1);
    // Sparse clusters count too: 4 + 2 + 3.
    EXPECT_EQ(list.GetClusterCount(), 9);
    const u8 bad[] = {0x61, 0x01, 0x00};
    // A refused append must leave the runs already in the list as they were.
    EXPECT_FALSE(list.AppendMappingPairs(bad, sizeof bad, 0));
    EXPECT_EQ(list.GetRunCount(), 3u);

    CMemoryRSData writer(RS_MODE_WRITE);
    const GUID g{1, 2, 3, {4}};
    writer.BeginSection(g);
    list.Save(&writer);
    writer.EndSection();
    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    reader.BeginSection(g);
    // Pins the saved size at 24 bytes per run plus 8 more. The sparse run is stored like the
    // others, and the lookups after Load show that the starting VCN of 100 survives.
    EXPECT_EQ(reader.GetSectionLength(), 8u + 3 * 24);
    NtfsRunList back;
    back.Load(&reader);
    ASSERT_EQ(back.GetRunCount(), 3u);
    EXPECT_EQ(back.VcnToLcn(101), 17);
    EXPECT_EQ(back.LcnToVcn(10), 108);
}

TEST(NtfsRunList, MftPositionsMapToSectors) {
    // $MFT in two runs of 4 clusters (8 sectors each): LCN 100 and LCN 300.
    const u8 pairs[] = {0x21, 0x04, 0x64, 0x00, 0x21, 0x04, 0xC8, 0x00, 0x00};
    NtfsRunList mft;
    ASSERT_TRUE(mft.AppendMappingPairs(pairs, sizeof pairs, 0));
    // The arguments are the record number, sectors per cluster, volume start, $MFT runs and
    // sectors per record. Record 5 is 10 sectors in, which is cluster 1 and sector 2 of it: 1000 +
    // 101 * 8 + 2 = 1810. Record 16 is the first of the second run, and record 32 would need a
    // ninth cluster, so it gives -1.
    EXPECT_EQ(MftRecordToSector(0, 8, 1000, mft, 2), 1000 + 800);
    EXPECT_EQ(MftRecordToSector(5, 8, 1000, mft, 2), 1000 + 800 + 10);
    EXPECT_EQ(MftRecordToSector(16, 8, 1000, mft, 2), 1000 + 2400);
    EXPECT_EQ(MftRecordToSector(32, 8, 1000, mft, 2), -1);
    // Zero sectors per cluster must give -1 and not a division by zero.
    EXPECT_EQ(MftRecordToSector(0, 0, 1000, mft, 2), -1);
}

TEST(NtfsClusterEstimate, SizesOverClusters) {
    // The bytes per cluster are rounded up to a power of two in sectors: 409600 bytes over 300
    // clusters is about 2.7 sectors and gives 4. Just over 64 KiB per cluster gives 0, as does a
    // zero size or a zero cluster count.
    struct Case {
        u64 bytes, clusters;
        u8 spc;
    } cases[] = {{409600, 100, 8}, {409600, 300, 4}, {512, 1, 1}, {1024, 1, 2}, {65536, 1, 128},
                 {65537 * 2, 2, 0}, {100, 0, 0}, {0, 10, 0}};
    for (const Case& c : cases) EXPECT_EQ(EstimateSectorsPerClusterFromSize(c.bytes, c.clusters), c.spc);
}

TEST_F(NtfsRecords, MftRecordEstimatesItsClusterSize) {
    std::vector<u8> mft = Record(0);
    u8 spc = 0;
    EXPECT_TRUE(EstimateSectorsPerClusterOfBuffer(mft.data(), 1024, &spc));
    EXPECT_EQ(spc, 8);
    NtfsRunList runs;
    u64 size = 0;
    EXPECT_TRUE(CollectDataRunsOfBuffer(mft.data(), 1024, runs, 1, &size));
    EXPECT_FALSE(runs.IsEmpty());
    // The first cluster found in the record's own runs must agree with the one the boot sector
    // names.
    EXPECT_EQ(runs.VcnToLcn(0), static_cast<i64>(m_dbr.GetMftCluster()));
    EXPECT_GT(size, 16u * 1024);
}

// An INDX buffer of one 4 KiB block holding entries with the given parents (then the end entry).
static std::vector<u8> IndxBuffer(const std::vector<u64>& parents) {
    // Nothing checks the room left: 64 bytes of header, 96 per parent and 16 for the end entry
    // allow at most 41 parents in 4096 bytes.
    std::vector<u8> b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    StoreLE16(b.data() + 4, 40);
    StoreLE16(b.data() + 6, 9);
    // Offsets in the index header count from its own start at 24, so 40 here means byte 64. The
    // used size below has 24 taken off for the same reason.
    StoreLE32(b.data() + 24, 40);  // entries at 64
    u32 off = 64;
    for (u64 p : parents) {
        u8* e = b.data() + off;
        StoreLE16(e + 8, 96);
        // The key is a $FILE_NAME that starts 16 bytes into the entry, and its first field is the
        // parent reference.
        StoreLE64(e + 16, p);
        StoreLE64(e + 56, 4096);
        StoreLE64(e + 64, 100);
        e[80] = 4;
        off += 96;
    }
    StoreLE16(b.data() + off + 8, 16);
    // Flag 2 marks the last entry, which carries no name.
    StoreLE16(b.data() + off + 12, 2);
    off += 16;
    StoreLE32(b.data() + 28, off - 24);
    StoreLE32(b.data() + 32, 4096 - 40);
    StoreLE16(b.data() + 40, 7);
    // Protecting the block must come last: the final word of each sector is saved in the array and
    // then replaced by the sequence number 7. Content written later would leave the saved words
    // stale.
    for (int i = 0; i < 8; ++i) {
        std::memcpy(b.data() + 42 + 2 * i, b.data() + i * 512 + 510, 2);
        StoreLE16(b.data() + i * 512 + 510, 7);
    }
    return b;
}

TEST(NtfsIndexBuffers, CleanWhenEveryEntryNamesOneParent) {
    // The whole 64-bit reference is compared. The last case has record number 40 twice but with
    // sequence numbers 1 and 0, so it is not clean. A block with no entry but the end one is
    // clean.
    struct Case {
        std::vector<u64> parents;
        bool clean;
    } cases[] = {{{}, true}, {{5, 5, 5}, true}, {{5, 6}, false}, {{(1ull << 48) | 40, 40}, false}};
    for (const Case& c : cases) {
        std::vector<u8> b = IndxBuffer(c.parents);
        const std::vector<u8> before = b;
        EXPECT_TRUE(CheckIndxHeader(b.data(), 4096));
        EXPECT_EQ(IsCleanIndxBuffer(b.data(), 4096), c.clean);
        EXPECT_EQ(b, before);
    }
    std::vector<u8> b = IndxBuffer({5});
    StoreLE32(b.data() + 28, 0x7FFFFFF0);  // used size past the buffer
    EXPECT_FALSE(IsCleanIndxBuffer(b.data(), 4096));
    b = IndxBuffer({5});
    // This is the high byte of the second sector's last word, which turns from 7 into 0x0107.
    // Unlike a FILE record, an index buffer is refused for such a mismatch.
    b[1023] ^= 1;  // fix-up broken
    EXPECT_FALSE(IsCleanIndxBuffer(b.data(), 4096));
}

TEST(NtfsLogPages, RcrdNeedsNineWordsOverEightSectors) {
    std::vector<u8> p(4096, 0);
    std::memcpy(p.data(), "RCRD", 4);
    StoreLE16(p.data() + 4, 40);
    StoreLE16(p.data() + 6, 9);
    StoreLE16(p.data() + 40, 3);
    for (int i = 0; i < 8; ++i) StoreLE16(p.data() + i * 512 + 510, 3);
    EXPECT_TRUE(IsValidRcrdPage(p.data(), 4096));
    // The page still holds nine words, but 2048 bytes are four sectors and would need five.
    EXPECT_FALSE(IsValidRcrdPage(p.data(), 2048));
    // Byte 3582 is 6 * 512 + 510, the last word of the seventh sector. One sector end that differs
    // from the sequence number 3 is enough to refuse the page.
    p[3582] = 0;
    EXPECT_FALSE(IsValidRcrdPage(p.data(), 4096));
}
