#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Types.h"
#include "storage/Allocator.h"
#include "storage/MemoryProblem.h"

namespace {

// Keeps the compiler from dropping an allocation whose result is never used.
void* volatile g_sink = nullptr;
template <typename T>
T* Keep(T* p) {
    g_sink = p;
    return p;
}

// The test program links the engine like every program does; these tests fail unless the
// engine's allocator replaced the global operator new in it.
TEST(Allocator, FailedAllocationLogsTheMemoryStatusAndThrows) {
    StartLogCapture();
    bool thrown = false;
    try {
        FailNextAllocationForTest();
        int* p = Keep(new int[25]);  // 100 bytes
        delete[] p;
    } catch (const MemoryProblem&) {
        thrown = true;
    }
    std::vector<std::string> lines = StopLogCapture();
    EXPECT_TRUE(thrown);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Failed to alloc 0x00000064 bytes");
    EXPECT_EQ(lines[1], "Memory status:");
    // Each figure is in MiB, right-aligned in at least four places.
    const std::regex physical("Total physical memory:( *[0-9]+) MB\tAvailable physical memory:( *[0-9]+) MB");
    const std::regex pageFile("Total   page    files:( *[0-9]+) MB\tAvailable    page   files:( *[0-9]+) MB");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[2], m, physical)) << lines[2];
    EXPECT_GE(m[1].length(), 4);
    EXPECT_GE(m[2].length(), 4);
    EXPECT_GT(std::stoll(m[1].str()), 0);
    ASSERT_TRUE(std::regex_match(lines[3], m, pageFile)) << lines[3];
    EXPECT_GE(m[1].length(), 4);
    EXPECT_GE(m[2].length(), 4);
}

TEST(Allocator, EveryFormFailsTheSameWay) {
    struct alignas(64) Wide {
        char bytes[64];
    };
    auto throwsMemoryProblem = [](auto allocate) {
        FailNextAllocationForTest();
        try {
            allocate();
        } catch (const MemoryProblem&) {
            return true;
        }
        return false;
    };
    StartLogCapture();
    EXPECT_TRUE(throwsMemoryProblem([] { delete Keep(new int(1)); }));
    EXPECT_TRUE(throwsMemoryProblem([] { delete Keep(new Wide); }));
    EXPECT_TRUE(throwsMemoryProblem([] { delete[] Keep(new Wide[3]); }));
    EXPECT_TRUE(throwsMemoryProblem([] { std::string s(1000, 'x'); g_sink = s.data(); }));
    EXPECT_TRUE(throwsMemoryProblem([] { std::vector<u8> v(4096); g_sink = v.data(); }));

    // The nothrow forms log the same way and answer null.
    FailNextAllocationForTest();
    EXPECT_EQ(Keep(new (std::nothrow) int(3)), nullptr);
    FailNextAllocationForTest();
    EXPECT_EQ(Keep(new (std::nothrow) Wide[2]), nullptr);
    std::vector<std::string> lines = StopLogCapture();
    EXPECT_EQ(lines.size(), 7u * 4u);

    // And the allocator works when nothing is forced: aligned forms give aligned memory.
    Wide* w = Keep(new Wide[5]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete[] w;
    void* empty = ::operator new(0);
    EXPECT_NE(empty, nullptr);
    ::operator delete(empty);
}

}  // namespace
