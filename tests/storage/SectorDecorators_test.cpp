#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "storage/BasicPartitionDevice.h"
#include "storage/BufferStorageDevice.h"
#include "storage/MemoryDevice.h"
#include "storage/StorageDeviceWithCache.h"

namespace {

std::vector<u8> Sectors(u64 n, u8 fill = 0xEE) { return std::vector<u8>(n * kSectorSize, fill); }

bool AllZero(const u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Sector i of the buffer carries stamp first + i.
void ExpectStamps(const std::vector<u8>& buffer, u64 first, u64 count) {
    for (u64 i = 0; i < count; ++i) {
        ASSERT_EQ(SectorStamp(buffer.data() + i * kSectorSize), first + i) << "sector " << i;
    }
}

TEST(BasicPartitionDevice, WindowRulesOnAHundredSectors) {
    MemoryDevice parent(1000);
    parent.FillWithSectorNumbers();
    CBasicPartitionDevice window(&parent, 200, 100);
    EXPECT_EQ(window.GetSectorCount(), 100u);
    EXPECT_EQ(window.GetStartSector(), 200u);

    struct Case {
        u64 first, count;
        bool ok;
        u64 fromParent;  // sectors that come from the parent, the rest of the request is zero
    };
    const Case cases[] = {
        {95, 10, true, 5},     // runs over the end: five sectors and five zero sectors
        {0, 100, true, 100},   // the whole window
        {0, 101, false, 0},    // longer than the whole window fails even at sector 0
        {100, 1, false, 0},    // at the end
        {1ull << 63, 1, false, 0},
        {96, 50, true, 4},     // half a window over the end: four sectors, 46 zero sectors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
        std::vector<u8> buffer = Sectors(c.count < 200 ? c.count : 1);
        EXPECT_EQ(window.ReadSectors(buffer.data(), c.first, c.count) != FALSE, c.ok);
        if (c.fromParent == 0) continue;
        for (u64 i = 0; i < c.fromParent; ++i) {
            EXPECT_EQ(SectorStamp(buffer.data() + i * kSectorSize), 200 + c.first + i);
        }
        EXPECT_TRUE(AllZero(buffer.data() + c.fromParent * kSectorSize, (c.count - c.fromParent) * kSectorSize));
    }
}

TEST(BasicPartitionDevice, ParentFailureIsTheAnswerAndTheTailIsStillZeroed) {
    MemoryDevice parent(150);
    parent.SetFailingSector(149);
    CBasicPartitionDevice window(&parent, 50, 100);
    std::vector<u8> buffer = Sectors(10);
    EXPECT_FALSE(window.ReadSectors(buffer.data(), 95, 10));
    EXPECT_TRUE(AllZero(buffer.data() + 5 * kSectorSize, 5 * kSectorSize));
}

class CacheWindowTest : public testing::Test {
protected:
    CacheWindowTest() : inner(2500), cache(&inner) { inner.FillWithSectorNumbers(); }
    MemoryDevice inner;
    CStorageDeviceWithCache cache;
};

TEST_F(CacheWindowTest, WindowsLoadUpToTheLastShortOne) {
    EXPECT_EQ(cache.GetSectorCount(), 2500u);
    EXPECT_EQ(cache.GetLoadedIndex(), -1);
    for (u32 index = 0; index < 3; ++index) {
        EXPECT_TRUE(cache.LoadWindow(index)) << index;
        EXPECT_EQ(cache.GetLoadedIndex(), index);
    }
    EXPECT_EQ(cache.GetValidSectors(), 500u);  // the last window holds 500 sectors
    EXPECT_FALSE(cache.LoadWindow(3));
    EXPECT_EQ(cache.GetLoadedIndex(), 2);      // the refused index keeps the loaded window

    EXPECT_TRUE(cache.SetWindowSize(0));
    EXPECT_FALSE(cache.LoadWindow(0));          // a window of nothing has no valid index
    EXPECT_FALSE(cache.SetWindowSize(1u << 23)); // 4 GiB passes the byte count of one read
    EXPECT_EQ(cache.GetWindowSize(), 0u);
}

TEST_F(CacheWindowTest, ReadsAroundTheLoadedWindow) {
    ASSERT_TRUE(cache.LoadWindow(1));  // sectors 1000..1999
    struct Case {
        u64 first, count;
        bool ok;
        u64 innerCalls;  // reads that reach the inner device
    };
    const Case cases[] = {
        {1500, 10, true, 0},   // inside: from memory
        {1000, 1000, true, 0}, // the whole window
        {1995, 10, true, 1},   // five from the window, the rest from the inner device
        {900, 200, true, 2},   // before the window: both parts from the inner device
        {100, 50, true, 1},    // wholly before
        {2000, 5, true, 1},    // behind
        {2498, 5, true, 1},    // the inner device clamps at its end
        {2500, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
        inner.ResetCounters();
        std::vector<u8> buffer = Sectors(c.count);
        EXPECT_EQ(cache.ReadSectors(buffer.data(), c.first, c.count) != FALSE, c.ok);
        EXPECT_EQ(inner.ReadCalls(), c.innerCalls);
        if (c.ok) ExpectStamps(buffer, c.first, c.first + c.count <= 2500 ? c.count : 2500 - c.first);
    }
}

TEST_F(CacheWindowTest, NeverServesBytesTheLoadDidNotDeliver) {
    ASSERT_TRUE(cache.LoadWindow(0));
    // A failed load: the window buffer still holds window 0's bytes, which must not be served
    // as sectors 1000..1999.
    inner.SetFailingSector(1500);
    ASSERT_TRUE(cache.LoadWindow(1));
    EXPECT_EQ(cache.GetValidSectors(), 0u);
    std::vector<u8> buffer = Sectors(10);
    EXPECT_TRUE(cache.ReadSectors(buffer.data(), 1000, 10));
    ExpectStamps(buffer, 1000, 10);
    EXPECT_FALSE(cache.ReadSectors(buffer.data(), 1495, 10));

    // Behind a short last window (sectors 2500..2999 of window 2) the buffer holds window 1's
    // bytes; those sectors do not exist and reading them fails.
    inner.SetFailingSector(1500, false);
    ASSERT_TRUE(cache.LoadWindow(1));
    ASSERT_TRUE(cache.LoadWindow(2));
    EXPECT_FALSE(cache.ReadSectors(buffer.data(), 2600, 1));
    EXPECT_TRUE(cache.ReadSectors(buffer.data(), 2490, 10));
    ExpectStamps(buffer, 2490, 10);
}

TEST(CacheWindow, WithoutAnInnerDeviceEverythingFails) {
    CStorageDeviceWithCache cache(nullptr);
    std::vector<u8> buffer = Sectors(1);
    EXPECT_FALSE(cache.LoadWindow(0));
    EXPECT_FALSE(cache.ReadSectors(buffer.data(), 0, 1));
    EXPECT_EQ(cache.GetSectorCount(), 0u);
}

TEST(CacheWindow, ReadersAndALoaderOnSeveralThreadsSeeTheRightSectors) {
    MemoryDevice inner(20000);
    inner.FillWithSectorNumbers();
    CStorageDeviceWithCache cache(&inner);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937_64 random(t);
            std::vector<u8> buffer = Sectors(64);
            for (int i = 0; i < 3000; ++i) {
                const u64 first = random() % 19900;
                const u64 count = 1 + random() % 64;
                if (!cache.ReadSectors(buffer.data(), first, count)) {
                    ++wrong;
                    continue;
                }
                for (u64 s = 0; s < count; ++s) {
                    if (SectorStamp(buffer.data() + s * kSectorSize) != first + s) ++wrong;
                }
            }
        });
    }
    std::thread loader([&] {
        for (u32 round = 0; !done.load(); ++round) cache.LoadWindow(round % 20);
    });
    for (auto& r : readers) r.join();
    done = true;
    loader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Chunk k of two sectors carries stamps F + 2k and F + 2k + 1.
std::vector<u8> Chunk(u64 firstStamp) {
    std::vector<u8> chunk(2 * kSectorSize);
    for (int s = 0; s < 2; ++s) {
        for (u32 off = 0; off < kSectorSize; off += 8) StoreLE64(chunk.data() + s * kSectorSize + off, firstStamp + s);
    }
    return chunk;
}

TEST(BufferStorageDevice, RingOfFourChunksAfterFiveAppends) {
    const u64 F = 5000;
    CBufferStorageDevice ring;
    ring.Init(F, 2, 4);
    for (u64 k = 0; k < 5; ++k) {
        ring.AppendChunk(Chunk(F + 2 * k).data());
        EXPECT_EQ(ring.IsFull() != FALSE, k >= 3) << k;
    }
    EXPECT_EQ(ring.GetFirstSector(), F + 2);
    EXPECT_EQ(ring.GetSectorCount(), 8u);

    struct Case {
        u64 first, count;
        bool ok;
    };
    const Case cases[] = {
        {F + 2, 8, true},  // in sector order across the wrap
        {F + 7, 3, true},
        {F + 9, 1, true},
        {F + 1, 1, false}, // overwritten
        {F + 1, 2, false},
        {F + 9, 2, false}, // runs past the newest sector
        {F + 10, 1, false},
        {F + 2, ~0ull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first F+" << c.first - F << " count " << c.count);
        std::vector<u8> buffer = Sectors(c.ok ? c.count : 1);
        EXPECT_EQ(ring.ReadSectors(buffer.data(), c.first, c.count) != FALSE, c.ok);
        if (c.ok) ExpectStamps(buffer, c.first, c.count);
    }
}

TEST(BufferStorageDevice, WhileFillingAndWhenNotInitialised) {
    CBufferStorageDevice ring;
    std::vector<u8> buffer = Sectors(4);
    ring.AppendChunk(Chunk(0).data());  // ignored: not initialised
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 0, 1));
    EXPECT_FALSE(ring.IsFull());

    ring.Init(100, 2, 3);
    ring.AppendChunk(Chunk(100).data());
    ring.AppendChunk(Chunk(102).data());
    EXPECT_EQ(ring.GetFirstSector(), 100u);
    EXPECT_EQ(ring.GetSectorCount(), 4u);
    EXPECT_TRUE(ring.ReadSectors(buffer.data(), 100, 4));
    ExpectStamps(buffer, 100, 4);
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 103, 2));
    EXPECT_FALSE(ring.IsFull());

    EXPECT_TRUE(ring.Close());
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 100, 1));
    EXPECT_EQ(ring.GetSectorCount(), 0u);

    ring.Init(0, 0, 20);          // no sectors
    EXPECT_FALSE(ring.IsFull());
    ring.Init(0, 1u << 16, 256);  // 8 GiB passes the byte count of one read
    ring.AppendChunk(Chunk(0).data());
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 0, 1));
}

}  // namespace
