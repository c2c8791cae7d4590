// Resident data and encrypted-file streams read back from hand-made FILE records: the sizes at the
// edges of the buffers, streams cut short and unreadable runs.
#include <gtest/gtest.h>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ntfs/NtfsAttributeReader.h"
#include "tests/ntfs/NtfsHandRecord.h"
#include "tests/ntfs/NtfsTestVolume.h"

using namespace ntfs_test;

namespace {

// Byte 32768 of the device. Even an 8192-byte record ends at sector 80, well below cluster 100
// (sector 800), the lowest data run used here, so records and runs never overlap.
constexpr u64 kRecordSector = 64;  // where the hand-made record lies; clusters are 8 sectors

// A volume root with one file whose FILE record is at kRecordSector.
struct OneFile {
    explicit OneFile(u16 attributes = 0) : root(CreateFileSystemNode()), file(CreateFileNode()) {
        // The volume starts at device sector 0 with 8 sectors to a cluster, so cluster 100 of a
        // run is byte 409600 of the MemDevice.
        root->SetVolumeGeometry(0, 8);
        root->SetFileSystemType(FS_NTFS);
        auto* p = CreateNTFSFileProperties();
        p->SetName("f.jpg", 5);
        // This sector is the link between the node and its bytes: a test has to Put its record at
        // the same place.
        p->m_u64RecordSector = kRecordSector;
        p->m_wAttributes = attributes;
        file->m_pProperties = p;
        AttachChildNode(root.get(), file);
    }
    FileTree root;
    CFileNode* file;
};

// Mapping pairs of runs (lcn, clusters), each with a 2-byte length and a 2-byte delta.
std::vector<u8> Pairs(const std::vector<std::pair<i64, u16>>& runs) {
    // Each run takes five bytes. {{100, 2}, {200, 3}} becomes 22 02 00 64 00, then 22 03 00 64 00,
    // then the closing 00; the second offset is 100 because offsets count from the run before.
    std::vector<u8> p;
    i64 prev = 0;
    for (auto [lcn, len] : runs) {
        // A delta may be negative but has to fit in 16 signed bits. A hole is stored without an
        // offset, so a run with lcn -1 cannot be expressed here.
        const i64 d = lcn - prev;
        prev = lcn;
        p.insert(p.end(), {0x22, static_cast<u8>(len), static_cast<u8>(len >> 8), static_cast<u8>(d),
                           static_cast<u8>(d >> 8)});
    }
    // A zero header byte ends the list.
    p.push_back(0);
    return p;
}

}  // namespace

TEST(NtfsAttributeReader, ResidentDataUpToTheBuffer) {
    // The limit is pinned at 4096 bytes: that size is copied whole, while 4097 is refused rather
    // than cut. An empty attribute is a success with length 0, not a failure.
    struct Case {
        size_t size;
        bool copied;
    } cases[] = {{0, true}, {300, true}, {4096, true}, {4097, false}, {5000, false}};
    for (const Case& c : cases) {
        MemDevice device(4096);
        const std::vector<u8> content = Pattern(c.size, 3);
        // An 8 KB buffer is read for the record, so a large resident attribute still lies inside it.
        device.Put(kRecordSector * 512,
                   HandRecord({FileNameAttr(u"f.jpg", 5), ResidentAttr(kNtfsAttrData, content)}, true, 8192));
        OneFile f;
        std::vector<u8> buf(kNtfsResidentDataCapacity, 0);
        u64 length = 0;
        EXPECT_EQ(ReadNtfsAttributeData(&device, f.file, &length, buf.data()) != 0, c.copied) << c.size;
        if (c.copied) {
            EXPECT_EQ(length, c.size);
            EXPECT_EQ(std::vector<u8>(buf.begin(), buf.begin() + static_cast<long>(length)), content);
        }
    }
}

TEST(NtfsAttributeReader, RefusesWhatIsNotAFileRecord) {
    MemDevice device(4096);
    OneFile dir(FILE_ATTR_DIRECTORY);
    u8 buf[kNtfsResidentDataCapacity];
    u64 length = 0;
    // The record is valid and holds data, so the two refusals that follow come from the node being
    // a folder or the volume root, not from the bytes.
    device.Put(kRecordSector * 512, HandRecord({ResidentAttr(kNtfsAttrData, Pattern(10, 1))}));
    EXPECT_FALSE(ReadNtfsAttributeData(&device, dir.file, &length, buf));
    EXPECT_FALSE(ReadNtfsAttributeData(&device, dir.root.get(), &length, buf));
    OneFile f;
    // The same bytes are accepted for a plain file.
    EXPECT_TRUE(ReadNtfsAttributeData(&device, f.file, &length, buf));
    device.Put(kRecordSector * 512, std::vector<u8>(1024, 0));
    EXPECT_FALSE(ReadNtfsAttributeData(&device, f.file, &length, buf));
    // A record near the device's end is still read.
    MemDevice small(kRecordSector + 2);
    // The device ends with the 1024-byte record, at sector 66. A fixed 8 KB read from sector 64
    // would run past the end and MemDevice would refuse all of it, so the read has to be fitted to
    // the device.
    small.Put(kRecordSector * 512, HandRecord({ResidentAttr(kNtfsAttrData, Pattern(10, 1))}));
    EXPECT_TRUE(ReadNtfsAttributeData(&small, f.file, &length, buf));
    EXPECT_EQ(length, 10u);
}

TEST(NtfsAttributeReader, EncryptedStreamsReadWholeOrNotAtAll) {
    struct Case {
        const char* what;
        // An lcn of -1 stands for a hole. Two and three clusters give 20480 bytes for a stream of
        // 20000; 17 clusters, or 2 and 15, give 69632, which is above 65536.
        std::vector<std::pair<i64, u16>> runs;  // 4 KiB clusters
        u64 size;
        std::vector<u64> bad;  // unreadable sectors
        bool read;
    } cases[] = {
        {"20,000 bytes in runs of 8 KB and 12 KB", {{100, 2}, {200, 3}}, 20000, {}, true},
        {"a first run of 68 KB", {{300, 17}}, 20000, {}, false},
        {"a second run that would pass 64 KB: the stream would be cut short", {{100, 2}, {200, 15}}, 20000, {}, false},
        {"a run that cannot be read", {{100, 2}, {200, 3}}, 20000, {200 * 8 + 3}, false},
        {"exactly 64 KB", {{400, 16}}, 65536, {}, true},
        {"a sparse run reads as zeros", {{100, 1}, {-1, 1}}, 8192, {}, true},
    };
    for (const Case& c : cases) {
        MemDevice device(8192);
        std::vector<u8> stream = Pattern(c.size, 9);
        StoreLE64(stream.data(), c.size);  // a stream states its own size first
        u64 at = 0;
        for (auto [lcn, len] : c.runs) {
            // The part of the stream that falls in this run. For 20000 bytes in runs of 2 and 3
            // clusters it is 8192, then 11808. The inner min keeps the subtraction from wrapping
            // once at has passed the size.
            const u64 n = std::min<u64>(u64{len} * 4096, c.size - std::min(c.size, at));
            if (lcn >= 0 && n) device.Put(static_cast<u64>(lcn) * 4096, std::vector<u8>(stream.begin() + at, stream.begin() + at + n));
            // Nothing is put on the device for a hole, so the expected bytes become zeros as well.
            if (lcn < 0) std::fill(stream.begin() + at, stream.begin() + at + n, 0);
            at += u64{len} * 4096;
        }
        device.bad = c.bad;
        // The attribute stores its last cluster number, counted from 0, so the total less one is
        // passed on: 5 clusters give 4.
        u64 clusters = 0;
        for (auto r : c.runs) clusters += r.second;
        std::vector<u8> pairs;
        if (c.runs.back().first < 0) {
            // Header 0x01 has a length but no offset field, which is what marks a hole. These
            // bytes are fixed and have to agree with the runs of the sparse case.
            pairs = {0x21, 0x01, 0x64, 0x00, 0x01, 0x01, 0x00};  // one cluster at 100, then a hole
        } else {
            pairs = Pairs(c.runs);
        }
        device.Put(kRecordSector * 512,
                   HandRecord({FileNameAttr(u"f.jpg", 5),
                               NonResidentAttr(kNtfsAttrLoggedUtilityStream, pairs, c.size, clusters - 1)}));
        OneFile f(FILE_ATTR_ENCRYPTED);
        std::vector<u8> buf(kNtfsEfsStreamCapacity, 0);
        u64 length = 0;
        EXPECT_EQ(ReadNtfsEfsStream(buf.data(), f.file, &device, &length) != 0, c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(length, c.size) << c.what;
            EXPECT_TRUE(std::equal(stream.begin(), stream.end(), buf.begin())) << c.what;
        }
    }
}

TEST(NtfsAttributeReader, ResidentStreamStatesItsLength) {
    struct Case {
        // The first 8 bytes of the stream, as two halves. The attribute is 40 bytes long in each
        // case, so 39 disagrees with it, and a 1 in the upper half makes the stated size
        // 4294967336.
        u32 first, second;
        bool read;
    } cases[] = {{40, 0, true}, {39, 0, false}, {40, 1, false}};
    for (const Case& c : cases) {
        MemDevice device(4096);
        std::vector<u8> efs = Pattern(40, 2);
        StoreLE32(efs.data(), c.first);
        StoreLE32(efs.data() + 4, c.second);
        device.Put(kRecordSector * 512,
                   HandRecord({FileNameAttr(u"f.jpg", 5), ResidentAttr(kNtfsAttrLoggedUtilityStream, efs)}));
        OneFile f(FILE_ATTR_ENCRYPTED);
        std::vector<u8> buf(kNtfsEfsStreamCapacity, 0);
        u64 length = 0;
        EXPECT_EQ(ReadNtfsEfsStream(buf.data(), f.file, &device, &length) != 0, c.read) << c.first << " " << c.second;
        if (c.read) {
            EXPECT_EQ(length, 40u);
        }
    }
}
