// The disk-image writer and its reader device, one table per codec: the block and slice layout,
// the slice names, cancel, the 58-slice limit, a full destination, failing source sectors, and the
// reader's answers to hand-edited and damaged images.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Types.h"
#include "storage/BlockCodec.h"
#include "storage/CompressController.h"
#include "storage/ImageFile.h"
#include "storage/ImageFileDeviceWithDecompress.h"
#include "storage/ImageOpener.h"
#include "storage/MemoryDevice.h"
#include "storage/ZlibCodec.h"
#include "tests/images/ImageTestData.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The uncompressed method is in the table too, so the layout rules are checked with and without a
// codec.
constexpr u32 kMethods[] = {COMPRESSION_NONE, COMPRESSION_ZLIB, COMPRESSION_BZIP2, COMPRESSION_LZMA};

const char* MethodName(u32 method) {
    switch (method) {
    case COMPRESSION_NONE: return "none";
    case COMPRESSION_ZLIB: return "zlib";
    case COMPRESSION_BZIP2: return "bzip2";
    case COMPRESSION_LZMA: return "lzma";
    }
    return "?";
}

// A source whose sectors say where they came from, with text between the stamps so that every
// codec has something to compress.
std::unique_ptr<MemoryDevice> StampedSource(u64 sectors) {
    auto device = std::make_unique<MemoryDevice>(sectors);
    for (u64 s = 0; s < sectors; ++s) {
        u8* p = device->Sector(s);
        // The first eight bytes hold the sector's own number, which lets a test check a sector
        // with SectorStamp and without the source at hand.
        StoreLE64(p, s);
        // The text has 12 characters and shifts by one with each sector: byte 8 is 'e' in sector 0
        // and 'x' in sector 1. Neighbouring sectors therefore differ in more than their stamps.
        for (u32 i = 8; i < kSectorSize; ++i) p[i] = static_cast<u8>("sector text "[(i + s) % 12]);
    }
    return device;
}

// Random sectors: every codec stores them raw (zlib's output fits, but only just).
std::unique_ptr<MemoryDevice> RandomSource(u64 sectors) {
    // The folder can stay empty because random data needs no file.
    std::vector<u8> bytes = MakeTestData(TestData::Random, sectors * kSectorSize, "");
    return std::make_unique<MemoryDevice>(std::move(bytes));
}

// Steers the writer and records what it reports. asked counts the location questions and is the
// clock for both triggers; the writer asks once before each block, so its value is the number of
// the block about to be written.
class RecordingCallBack : public ICompressCallBack {
public:
    // Does not advance the count itself, so cancelAt = 0 already cancels at the first question,
    // before any block is written.
    int IsCancelled() override { return asked >= cancelAt ? 1 : 0; }
    int IsLocationChanged() override {
        // Compared before the count goes up, so locationAt = 5 fires once, at the sixth question,
        // which belongs to block 5.
        const bool change = asked == locationAt;
        ++asked;
        // The new path must be set before the answer 1 is returned, so that the writer finds it
        // when it opens the next slice. Without a controller or a path the change only starts a
        // new slice in the same folder.
        if (change && controller != nullptr && !newPath.empty()) controller->SetImagePath(newPath.c_str());
        return change ? 1 : 0;
    }
    // Despite its name, the call matters here for its argument, the number of bytes stored for one
    // block. The tests rely on one call per block, in order.
    void ClearLocationChanged(u32 storedBytes) override { stored.push_back(storedBytes); }
    void OnChunkDone(u64 block) override { done.push_back(block); }
    void SetRange(u64 first, u64 count) override {
        rangeFirst = first;
        rangeCount = count;
    }
    void PumpMessages() override { ++pumps; }

    // The default is out of reach, so a test that sets neither trigger gets an undisturbed run.
    u64 cancelAt = UINT64_MAX;
    u64 locationAt = UINT64_MAX;
    u64 asked = 0;
    CCompressController* controller = nullptr;
    std::string newPath;
    std::vector<u32> stored;
    std::vector<u64> done;
    // Starts at a value that the tests do not expect, so a SetRange that never comes is noticed.
    u64 rangeFirst = 99;
    u64 rangeCount = 99;
    u64 pumps = 0;
};

// The index file as the tests see it. sliceBlocks has a place for each possible slice, used or
// not, while table has one entry for each block.
struct Header {
    std::string description;
    u32 method = 0, heads = 0, slices = 0, total = 0;
    std::vector<u32> sliceBlocks;
    std::vector<u32> table;
};

// Decodes the layout on its own instead of going through the reader, so a mistake shared by writer
// and reader would still show.
Header ReadHeader(const std::string& index) {
    const std::vector<u8> bytes = ReadWholeFile(index);
    Header h;
    // A file shorter than the header gives the empty defaults. sliceBlocks then has no elements,
    // so a test must not index it before it knows that the image was written.
    if (bytes.size() < 512) return h;
    // The description has 260 bytes and may fill them without a terminating zero, hence the
    // bounded length.
    h.description.assign(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), 260));
    h.method = LoadLE32(&bytes[260]);
    h.heads = LoadLE32(&bytes[264]);
    h.slices = LoadLE32(&bytes[268]);
    h.total = LoadLE32(&bytes[272]);
    // The 58 counts run from 276 up to 508, which leaves four bytes before the block table at 512.
    for (u32 k = 0; k < 58; ++k) h.sliceBlocks.push_back(LoadLE32(&bytes[276 + 4 * k]));
    // Reads to the end of the file and not just to the block total, so surplus entries show up in
    // the table's size.
    for (size_t at = 512; at + 4 <= bytes.size(); at += 4) h.table.push_back(LoadLE32(&bytes[at]));
    return h;
}

// getline removes only the line feed, and binary mode changes nothing. A carriage return written
// by the image writer therefore stays visible to the caller.
std::vector<std::string> ListLines(const std::string& list) {
    std::vector<std::string> lines;
    std::ifstream in(list, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Writes an image with the settings that the tests share and answers WriteImage's result, 1 for
// success and 0 for failure. A test passes its own controller when the callback must change the
// path during the run or when it asks for totals afterwards. A count of -1 means the source's full
// sector count.
int Write(IStorageDevice& source, const std::string& index, u32 method, u32 sliceSectors, ICompressCallBack* cb,
          CCompressController* use = nullptr, u64 first = 0, u64 count = static_cast<u64>(-1)) {
    CCompressController local;
    CCompressController& c = use != nullptr ? *use : local;
    c.SetSource(&source, "card in the reader", first, count == static_cast<u64>(-1) ? source.GetSectorCount() : count, 64);
    EXPECT_TRUE(c.SetImagePath(index.c_str()));
    c.SetCompressionMethod(method);
    c.SetCompressionLevel(5);
    c.SetSliceSize(sliceSectors);
    return c.WriteImage(cb);
}

// Every sector of the device equals the source's, and the padding behind it is zero.
void ExpectSameSectors(IStorageDevice& image, MemoryDevice& source) {
    const u64 n = source.GetSectorCount();
    // The device's size is rounded up to whole blocks: 1000 sectors become 1024.
    ASSERT_EQ(image.GetSectorCount(), (n + 255) / 256 * 256);
    std::vector<u8> buffer(1000 * kSectorSize);
    // Runs of 1000 sectors cross the 256-sector blocks at changing places, so joining parts of
    // blocks is tested along with decoding.
    for (u64 s = 0; s < image.GetSectorCount(); s += 1000) {
        const u64 run = std::min<u64>(1000, image.GetSectorCount() - s);
        ASSERT_TRUE(image.ReadSectors(buffer.data(), s, run));
        for (u64 i = 0; i < run; ++i) {
            const u8* got = buffer.data() + i * kSectorSize;
            if (s + i < n) {
                ASSERT_EQ(std::memcmp(got, source.Sector(s + i), kSectorSize), 0) << "sector " << s + i;
            } else {
                ASSERT_EQ(std::count(got, got + kSectorSize, 0), static_cast<long>(kSectorSize)) << "sector " << s + i;
            }
        }
    }
}

// Changes four bytes and writes the whole file back. The offset must lie inside the file, so an
// edit can damage an image but not make it longer.
void PutLE32(const std::string& path, u64 offset, u32 value) {
    std::vector<u8> bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), offset + 4);
    StoreLE32(&bytes[offset], value);
    WriteWholeFile(path, bytes);
}

}  // namespace

TEST(ImageWriter, ThousandSectorsMakeFourBlocksAndReadBack) {
    for (u32 method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        ScratchFolder dir;
        auto source = StampedSource(1000);
        RecordingCallBack cb;
        const std::string index = dir.File("card.vmk");
        // A slice size of 1000000 sectors is far more than the image needs, so everything lands in
        // one slice.
        ASSERT_EQ(Write(*source, index, method, 1000000, &cb), 1);
        const Header h = ReadHeader(index);
        EXPECT_EQ(h.description, "card in the reader");
        EXPECT_EQ(h.method, method);
        EXPECT_EQ(h.heads, 64u);
        EXPECT_EQ(h.total, 4u);
        EXPECT_EQ(h.slices, 1u);
        EXPECT_EQ(h.sliceBlocks[0], 4u);
        ASSERT_EQ(h.table.size(), 4u);
        EXPECT_EQ(cb.rangeFirst, 0u);
        EXPECT_EQ(cb.rangeCount, 4u);
        EXPECT_EQ(cb.done, (std::vector<u64>{0, 1, 2, 3}));
        // The messages are pumped once per block, which is what keeps a caller's window alive
        // during a long write.
        EXPECT_EQ(cb.pumps, 4u);
        // The table is the running sum of the stored sizes, and the slice holds them after 512.
        u32 sum = 0;
        for (size_t i = 0; i < 4; ++i) {
            sum += cb.stored[i];
            EXPECT_EQ(h.table[i], sum);
        }
        if (method == COMPRESSION_NONE) {
            // The last block is stored with its 232 real sectors only; the padding up to 256 is
            // added when it is read.
            EXPECT_EQ(cb.stored, (std::vector<u32>{131072, 131072, 131072, 232 * 512}));
        } else {
            // Each block, the short one included, has to shrink below a quarter of a full one, so
            // a codec that silently stored raw data would fail.
            for (u32 s : cb.stored) EXPECT_LT(s, 131072u / 4);
        }
        struct stat st;
        ASSERT_EQ(::stat(dir.File("card.part0.vmg").c_str(), &st), 0);
        EXPECT_EQ(static_cast<u64>(st.st_size), 512u + sum);
        // The list holds full paths, and the carriage return shows that its lines end in CR LF.
        EXPECT_EQ(ListLines(dir.File("card.vmh")), (std::vector<std::string>{dir.File("card.part0.vmg") + "\r"}));

        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_TRUE(image.CheckSliceFiles());
        EXPECT_EQ(image.GetSourceHeadCount(), 64u);
        char name[260];
        image.GetSourceName(name);
        EXPECT_STREQ(name, "card in the reader");
        ExpectSameSectors(image, *source);

        // Ten sectors at 1020: four read, six zeros behind them; 1024 is past the end.
        std::vector<u8> ten(10 * kSectorSize, 0xEE);
        EXPECT_TRUE(image.ReadSectors(ten.data(), 1020, 10));
        // The buffer was filled with 0xEE, so zeros prove that the reader wrote all ten sectors,
        // including the six past its end.
        EXPECT_EQ(std::count(ten.begin(), ten.end(), 0), static_cast<long>(ten.size()));
        std::vector<u8> one(kSectorSize);
        EXPECT_FALSE(image.ReadSectors(one.data(), 1024, 1));
        // A run that only passes the end is filled up with zeros, but a count larger than the
        // whole device is refused even from sector 0.
        EXPECT_FALSE(image.ReadSectors(one.data(), 0, 1025));
        // Reads within one block, across blocks, and backwards all agree with the source.
        std::vector<u8> some(300 * kSectorSize);
        // 255 and 511 are the last sectors of their blocks, so those reads begin with a single
        // sector of one block. The starts jump back and forth, so the reader cannot depend on
        // rising order.
        for (u64 start : {700u, 3u, 255u, 511u, 0u}) {
            ASSERT_TRUE(image.ReadSectors(some.data(), start, 300));
            for (u64 i = 0; i < 300 && start + i < 1000; ++i) {
                ASSERT_EQ(SectorStamp(some.data() + i * kSectorSize), start + i);
            }
        }
    }
}

// Checks slices that fill up and a folder change in the middle of one image. The index and its
// list stay where they began; only the slices move.
TEST(ImageWriter, SmallSlicesAndANewFolderAtBlockFive) {
    for (u32 method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        ScratchFolder dir;
        ASSERT_EQ(::mkdir(dir.File("second").c_str(), 0700), 0);
        // 12 full blocks and one of 17 sectors make 13 blocks.
        auto source = RandomSource(256 * 12 + 17);
        CCompressController controller;
        RecordingCallBack cb;
        cb.locationAt = 5;
        cb.controller = &controller;
        cb.newPath = dir.File("second/card.vmk");
        // Two raw blocks do not fit in 300 sectors: every slice holds one block of random data,
        // and the 17-sector last block joins the one before it.
        const std::string index = dir.File("card.vmk");
        ASSERT_EQ(Write(*source, index, method, 300, &cb, &controller), 1);
        const Header h = ReadHeader(index);
        EXPECT_EQ(h.total, 13u);
        EXPECT_EQ(h.slices, 12u);
        // The eleventh full block after the first leaves 44 of the 300 sectors, or 43 if the
        // slice's own header counts, and the 17-sector block fits there either way.
        EXPECT_EQ(h.sliceBlocks[11], 2u);
        u32 sum = 0;
        for (u32 k = 0; k < h.slices; ++k) sum += h.sliceBlocks[k];
        EXPECT_EQ(sum, 13u);
        // Block 5 starts a slice in the new folder at offset 512; its entry is its own size.
        EXPECT_EQ(h.table[5], cb.stored[5]);
        const std::vector<std::string> lines = ListLines(dir.File("card.vmh"));
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[4], dir.File("card.part4.vmg") + "\r");
        // The slice number runs on across the folder change: part5 follows part4 although it is
        // the first slice in the new folder.
        EXPECT_EQ(lines[5], dir.File("second/card.part5.vmg") + "\r");
        const std::vector<u8> slice5 = ReadWholeFile(dir.File("second/card.part5.vmg"));
        ASSERT_EQ(slice5.size(), 512u + cb.stored[5]);
        // Each slice begins with 512 zero bytes, which is why its first block starts at offset
        // 512.
        EXPECT_EQ(std::count(slice5.begin(), slice5.begin() + 512, 0), 512);

        // Opens by the original index path, so the slices in the second folder can be found only
        // through the list.
        auto opened = OpenImageDevice(index);
        ASSERT_TRUE(opened);
        ExpectSameSectors(*opened, *source);
    }
}

TEST(ImageWriter, SliceNamesUseOnlyADotInTheFileName) {
    struct Row {
        const char* folder;  // made inside the scratch folder
        const char* name;
        const char* slice0;
        const char* list;
    };
    // The second and third rows have a dot in the folder's name, which must not be taken for the
    // start of an extension. In the last row only the part after the final dot is replaced, so
    // "two.dots" survives.
    const Row rows[] = {
        {"plain", "card", "card.part0.vmg", "card.vmh"},
        {".local", "img", "img.part0.vmg", "img.vmh"},
        {"a.b", "disk.vmk", "disk.part0.vmg", "disk.vmh"},
        {"x", "two.dots.vmk", "two.dots.part0.vmg", "two.dots.vmh"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        ScratchFolder dir;
        const std::string folder = dir.File(row.folder);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        auto source = StampedSource(600);
        const std::string index = folder + "/" + row.name;
        // A null callback is accepted, so an image can be written without progress or cancel.
        ASSERT_EQ(Write(*source, index, COMPRESSION_ZLIB, 1000000, nullptr), 1);
        EXPECT_EQ(ImageSliceName(index, 0), folder + "/" + row.slice0);
        EXPECT_EQ(ImageListName(index), folder + "/" + row.list);
        struct stat st;
        EXPECT_EQ(::stat((folder + "/" + row.slice0).c_str(), &st), 0);
        EXPECT_EQ(::stat((folder + "/" + row.list).c_str(), &st), 0);
        // Nothing lands beside the folder.
        EXPECT_NE(::stat(dir.File("part0.vmg").c_str(), &st), 0);
        EXPECT_NE(::stat(dir.File(".part0.vmg").c_str(), &st), 0);
        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_TRUE(image.CheckSliceFiles());
        ExpectSameSectors(image, *source);
    }
}

// Cancelling is not an error: the writer still answers 1 and leaves a complete, valid image that
// ends where it was stopped, here with no blocks at all.
TEST(ImageWriter, CancelBeforeTheFirstBlockLeavesAnEmptyImage) {
    for (u32 method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        ScratchFolder dir;
        auto source = StampedSource(1000);
        RecordingCallBack cb;
        cb.cancelAt = 0;
        ASSERT_EQ(Write(*source, dir.File("c.vmk"), method, 1000000, &cb), 1);
        const Header h = ReadHeader(dir.File("c.vmk"));
        EXPECT_EQ(h.total, 0u);
        // The first slice exists even without blocks, so the slice check has one file to find and
        // passes.
        EXPECT_EQ(h.slices, 1u);
        EXPECT_EQ(h.sliceBlocks[0], 0u);
        EXPECT_TRUE(cb.done.empty());
        CImageFileDeviceWithDecompress image(dir.File("c.vmk").c_str());
        EXPECT_EQ(image.GetSectorCount(), 0u);
        EXPECT_TRUE(image.CheckSliceFiles());
    }
}

// The header has room for 58 slice counts, from 276 to 508, so a 59th would run past its place.
// The writer has to stop before that, answer 0 and still leave the finished part readable.
TEST(ImageWriter, StopsAtFiftyEightSlicesWithAReadableImage) {
    ScratchFolder dir;
    auto source = RandomSource(256 * 60);
    RecordingCallBack cb;
    const std::string index = dir.File("many.vmk");
    // With 300 sectors per slice each raw block needs its own, so 60 blocks would need 60 slices.
    EXPECT_EQ(Write(*source, index, COMPRESSION_NONE, 300, &cb), 0);
    const Header h = ReadHeader(index);
    EXPECT_EQ(h.slices, 58u);
    EXPECT_EQ(h.total, 58u);
    struct stat st;
    // Slices are numbered from 0, so part58 would be the 59th.
    EXPECT_NE(::stat(dir.File("many.part58.vmg").c_str(), &st), 0);
    EXPECT_EQ(ListLines(dir.File("many.vmh")).size(), 58u);
    // The header's block table is whole: nothing was written over offset 508 or the table.
    EXPECT_EQ(LoadLE32(ReadWholeFile(index).data() + 508), 0u);
    // Entries restart in each slice, and every slice holds one block, so each entry is just that
    // block's size.
    for (u32 b = 0; b < 58; ++b) EXPECT_EQ(h.table[b], 131072u);
    CImageFileDeviceWithDecompress image(index.c_str());
    EXPECT_TRUE(image.CheckSliceFiles());
    EXPECT_EQ(image.GetSectorCount(), 58u * 256);
    // The image is compared with the first 58 blocks of the source, as the last two were never
    // written.
    MemoryDevice first(std::vector<u8>(source->Data(), source->Data() + 58u * 256 * kSectorSize));
    ExpectSameSectors(image, first);
}

TEST(ImageWriter, AFullDestinationFails) {
    ScratchFolder dir;
    const std::string mountPoint = dir.File("small");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    // Mounting needs privileges that a test run often lacks, so a refusal skips the test.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    for (u32 method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        // Eight random blocks are 1 MiB and do not shrink with any codec, so 256 KiB must run out.
        // The write then has to answer 0 and not report a short image as done.
        auto source = RandomSource(256 * 8);
        EXPECT_EQ(Write(*source, mountPoint + "/full.vmk", method, 1000000, nullptr), 0);
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

// The writer must not follow or replace something that is not a plain file, or it could destroy
// data the user never named.
TEST(ImageWriter, WritesOnlyRegularFilesOfItsOwn) {
    ScratchFolder dir;
    auto source = StampedSource(300);
    // An index path that is a symbolic link to another file: refused, the file untouched.
    WriteWholeFile(dir.File("precious"), std::vector<u8>(1000, 7));
    ASSERT_EQ(::symlink(dir.File("precious").c_str(), dir.File("link.vmk").c_str()), 0);
    EXPECT_EQ(Write(*source, dir.File("link.vmk"), COMPRESSION_NONE, 1000000, nullptr), 0);
    EXPECT_EQ(ReadWholeFile(dir.File("precious")), std::vector<u8>(1000, 7));
    // A folder where the slice should go.
    ASSERT_EQ(::mkdir(dir.File("d.part0.vmg").c_str(), 0700), 0);
    // Here the index can be created and the trouble comes only at the slice, so failure at the
    // second file is covered too.
    EXPECT_EQ(Write(*source, dir.File("d.vmk"), COMPRESSION_NONE, 1000000, nullptr), 0);
}

// A source sector that cannot be read becomes zeros in the image and is counted. Its neighbours,
// even in the same block, must still be copied, and the write as a whole succeeds.
TEST(ImageWriter, FailingSourceSectorsCostOnlyThemselves) {
    for (u32 method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        ScratchFolder dir;
        auto source = StampedSource(700);
        // Covers a single sector in block 0, two adjacent ones in block 1 and the very last sector
        // of the source.
        const std::vector<u64> bad = {3, 300, 301, 699};
        for (u64 s : bad) source->SetFailingSector(s);
        CCompressController controller;
        ASSERT_EQ(Write(*source, dir.File("bad.vmk"), method, 1000000, nullptr, &controller), 1);
        EXPECT_EQ(controller.GetUnreadableSectors(), bad.size());
        CImageFileDeviceWithDecompress image(dir.File("bad.vmk").c_str());
        // 700 sectors take three blocks, so the device has 768.
        std::vector<u8> all(768 * kSectorSize);
        ASSERT_TRUE(image.ReadSectors(all.data(), 0, 768));
        for (u64 s = 0; s < 700; ++s) {
            const u8* got = all.data() + s * kSectorSize;
            if (std::find(bad.begin(), bad.end(), s) != bad.end()) {
                EXPECT_EQ(std::count(got, got + kSectorSize, 0), 512) << s;
            } else {
                EXPECT_EQ(SectorStamp(got), s) << s;
            }
        }
    }
}

TEST(ImageWriter, ARangeOfTheSource) {
    ScratchFolder dir;
    auto source = StampedSource(2000);
    // Source sectors 1500 to 1799 are written. The image counts from 0 again, so its sector 0 is
    // the source's 1500.
    ASSERT_EQ(Write(*source, dir.File("r.vmk"), COMPRESSION_LZMA, 1000000, nullptr, nullptr, 1500, 300), 1);
    CImageFileDeviceWithDecompress image(dir.File("r.vmk").c_str());
    // 300 sectors need two blocks, which makes 512.
    ASSERT_EQ(image.GetSectorCount(), 512u);
    std::vector<u8> got(300 * kSectorSize);
    ASSERT_TRUE(image.ReadSectors(got.data(), 0, 300));
    for (u64 i = 0; i < 300; ++i) EXPECT_EQ(SectorStamp(got.data() + i * kSectorSize), 1500 + i);
}

// Images changed by hand or damaged: the reader answers zeros for what it cannot trust and never
// reads outside its buffers.
TEST(ImageReader, HandEditedIndexes) {
    struct Row {
        const char* name;
        u64 offset;
        u32 value;
        u64 sectors;  // the device's size afterwards
        int zeroBlock;  // the block that reads as zeros, -1 for none
    };
    // A two-slice zlib image of 4 blocks, two in each slice.
    const Row rows[] = {
        {"entry below its predecessor", 512 + 4 * 1, 5, 1024, 1},
        {"entry beyond the largest block", 512 + 4 * 1, 0xFFFFFF00u, 1024, 1},
        {"59 slices", 268, 59, 0, -1},
        {"counts that do not sum to the total", 276 + 4, 5, 0, -1},
        {"a total beyond the counts", 272, 9, 0, -1},
        {"a slice without a list line", 268, 3, 0, -1},
    };
    // Entry 1 at offset 516 is where block 1 ends, so a bad value there spoils that block alone:
    // block 2 opens the second slice and starts from 512 again. The header rows are different, as
    // 2 + 5 blocks against a total of 4 make the whole index unusable and the device has no
    // sectors.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder dir;
        auto source = StampedSource(1024);
        CCompressController controller;
        RecordingCallBack cb;
        // No new path is given, so this only splits the image into two slices in the same folder.
        cb.locationAt = 2;
        const std::string index = dir.File("e.vmk");
        ASSERT_EQ(Write(*source, index, COMPRESSION_ZLIB, 1000000, &cb, &controller), 1);
        ASSERT_EQ(ReadHeader(index).slices, 2u);
        PutLE32(index, row.offset, row.value);
        // The slice count alone is valid here and the sum 2 + 2 + 0 still matches the total, so
        // the device keeps its size. Only the slice check can notice that the third file is not
        // listed.
        if (std::string(row.name) == "a slice without a list line") {
            // Three slices whose counts sum to the total: the third has no list line.
            PutLE32(index, 276 + 8, 0);
            CImageFileDeviceWithDecompress image(index.c_str());
            EXPECT_FALSE(image.CheckSliceFiles());
            EXPECT_EQ(image.GetSectorCount(), 1024u);
            continue;
        }
        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_EQ(image.GetSectorCount(), row.sectors);
        if (row.sectors == 0) {
            std::vector<u8> one(kSectorSize);
            // With an unusable header the read fails outright; zeros are given only for single bad
            // blocks of an image that is otherwise sound.
            EXPECT_FALSE(image.ReadSectors(one.data(), 0, 1));
            continue;
        }
        std::vector<u8> all(1024 * kSectorSize, 0xEE);
        ASSERT_TRUE(image.ReadSectors(all.data(), 0, 1024));
        for (u64 s = 0; s < 1024; ++s) {
            const u8* got = all.data() + s * kSectorSize;
            // The blocks around the damaged one must still be correct, so one bad entry does not
            // cost the rest of the image.
            if (static_cast<int>(s / 256) == row.zeroBlock) {
                ASSERT_EQ(std::count(got, got + kSectorSize, 0), 512) << s;
            } else {
                ASSERT_EQ(SectorStamp(got), s) << s;
            }
        }
    }
}

// The list is rewritten by hand, its first line always with a bare line feed and the last with
// each ending in turn. An ending left on a path would make that slice impossible to find.
TEST(ImageReader, ListLinesLoseOnlyTheirLineEnd) {
    for (const char* ending : {"\n", "\r\n", ""}) {
        SCOPED_TRACE(std::string("ending ") + (ending[0] == '\0' ? "none" : ending[0] == '\n' ? "LF" : "CR LF"));
        ScratchFolder dir;
        auto source = StampedSource(600);
        RecordingCallBack cb;
        // The 600 sectors make three blocks: block 0 in the first slice, blocks 1 and 2 in the
        // second.
        cb.locationAt = 1;
        const std::string index = dir.File("l.vmk");
        ASSERT_EQ(Write(*source, index, COMPRESSION_BZIP2, 1000000, &cb), 1);
        const std::string list = dir.File("l.vmh");
        const std::string text = dir.File("l.part0.vmg") + "\n" + dir.File("l.part1.vmg") + ending;
        WriteWholeFile(list, std::vector<u8>(text.begin(), text.end()));
        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_TRUE(image.CheckSliceFiles());
        ExpectSameSectors(image, *source);
    }
    EXPECT_EQ(StripImageListLineEnd("abc\r\n"), "abc");
    EXPECT_EQ(StripImageListLineEnd("abc\n"), "abc");
    EXPECT_EQ(StripImageListLineEnd("abc"), "abc");
    // A carriage return alone is removed as well, which is what remains of a CR LF line once
    // getline has taken the line feed.
    EXPECT_EQ(StripImageListLineEnd("ab\r"), "ab");
}

// Damages the list in two ways and finally leaves out the index. CheckSliceFiles has to notice
// each case, while reading from such a device stays possible as far as its header allows.
TEST(ImageReader, CheckSliceFilesFailures) {
    ScratchFolder dir;
    auto source = StampedSource(600);
    RecordingCallBack cb;
    cb.locationAt = 1;
    const std::string index = dir.File("k.vmk");
    ASSERT_EQ(Write(*source, index, COMPRESSION_ZLIB, 1000000, &cb), 1);
    {
        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_TRUE(image.CheckSliceFiles());
    }
    // One line fewer than the header's slice count.
    const std::string one = dir.File("k.part0.vmg") + "\r\n";
    WriteWholeFile(dir.File("k.vmh"), std::vector<u8>(one.begin(), one.end()));
    {
        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_FALSE(image.CheckSliceFiles());
        // The opener refuses an image with slices missing, whereas the device class can still be
        // built directly and read.
        EXPECT_FALSE(OpenImageDevice(index));
        // Blocks of the unlisted slice read as zeros.
        std::vector<u8> got(kSectorSize, 0xEE);
        // Sector 300 lies in block 1, the first block of the second slice, whose line is gone. The
        // 0xEE filling shows that the zeros really were written.
        ASSERT_TRUE(image.ReadSectors(got.data(), 300, 1));
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), 512);
    }
    // A slice that is a FIFO is never opened.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until something writes to it, so a reader that
    // tried would hang here. The file type has to be checked first.
    const std::string withFifo = dir.File("k.part0.vmg") + "\r\n" + dir.File("fifo") + "\r\n";
    WriteWholeFile(dir.File("k.vmh"), std::vector<u8>(withFifo.begin(), withFifo.end()));
    {
        CImageFileDeviceWithDecompress image(index.c_str());
        EXPECT_FALSE(image.CheckSliceFiles());
        std::vector<u8> got(kSectorSize, 0xEE);
        ASSERT_TRUE(image.ReadSectors(got.data(), 300, 1));
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), 512);
    }
    // No index at all.
    CImageFileDeviceWithDecompress missing(dir.File("none.vmk").c_str());
    EXPECT_FALSE(missing.CheckSliceFiles());
    EXPECT_EQ(missing.GetSectorCount(), 0u);
    // 255 is the head count reported when there is no header to take it from.
    EXPECT_EQ(missing.GetSourceHeadCount(), 255u);
}

TEST(ImageReader, ARawBlockThatStartsWithAZlibStreamStaysRaw) {
    // A source block that begins with a complete zlib stream of its own: stored raw (method
    // none), then the header says zlib. The reader must hand back the raw bytes, not the stream's
    // contents.
    ScratchFolder dir;
    auto source = StampedSource(256);
    std::vector<u8> text(4096, 'a');
    std::vector<u8> area(131334);
    CZlibCompressor z;
    const i64 stored = EncodeBlock(z, 5, 0, text.data(), 4096, area.data(), 131334);
    ASSERT_GT(stored, 0);
    // This overwrites the stamp of sector 0, which does no harm because the sectors are compared
    // with the source and not by their stamps.
    std::memcpy(source->Data(), area.data(), static_cast<size_t>(stored));
    const std::string index = dir.File("z.vmk");
    ASSERT_EQ(Write(*source, index, COMPRESSION_NONE, 1000000, nullptr), 1);
    // Offset 260 holds the method. The reader now tries zlib on a block whose stream ends early
    // with most of the input unused; that does not count as decoded, so the bytes must be handed
    // over as they are.
    PutLE32(index, 260, COMPRESSION_ZLIB);
    CImageFileDeviceWithDecompress image(index.c_str());
    ExpectSameSectors(image, *source);
}

TEST(ImageReader, ShortLastBlocksDecodeWithEveryCodec) {
    for (u32 method : kMethods) {
        SCOPED_TRACE(MethodName(method));
        ScratchFolder dir;
        // Three full blocks and one of a single sector, the shortest last block possible.
        auto source = StampedSource(256 * 3 + 1);
        ASSERT_EQ(Write(*source, dir.File("s.vmk"), method, 1000000, nullptr), 1);
        CImageFileDeviceWithDecompress image(dir.File("s.vmk").c_str());
        ExpectSameSectors(image, *source);
    }
}

// The device is the only thing the threads share; each has its own buffer. If one thread's read
// could disturb decoding for the other, sectors with the wrong stamp would come back.
TEST(ImageReader, TwoThreadsReadOneImage) {
    for (u32 method : {COMPRESSION_ZLIB, COMPRESSION_LZMA}) {
        SCOPED_TRACE(MethodName(method));
        ScratchFolder dir;
        auto source = StampedSource(256 * 8);
        ASSERT_EQ(Write(*source, dir.File("t.vmk"), method, 1000000, nullptr), 1);
        CImageFileDeviceWithDecompress image(dir.File("t.vmk").c_str());
        // Both threads count into it, so it must be atomic. Failures are gathered here and checked
        // once after the joins.
        std::atomic<int> wrong{0};
        auto reader = [&](u64 seed) {
            std::vector<u8> buffer(40 * kSectorSize);
            u64 x = seed;
            for (int i = 0; i < 400; ++i) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                // Takes the higher bits, because the low bits of such a generator repeat quickly.
                // The largest start is 2007, so a read of 40 sectors always ends inside the 2048.
                const u64 start = (x >> 33) % (256 * 8 - 40);
                if (!image.ReadSectors(buffer.data(), start, 40)) ++wrong;
                for (u64 k = 0; k < 40; ++k) {
                    if (SectorStamp(buffer.data() + k * kSectorSize) != start + k) ++wrong;
                }
            }
        };
        // Different seeds send the threads to different blocks, so the reader has to switch
        // between them all the time.
        std::thread a(reader, 1), b(reader, 2);
        a.join();
        b.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}
