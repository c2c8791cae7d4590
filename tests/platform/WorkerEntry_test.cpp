#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "platform/WorkerEntry.h"
#include "storage/MemoryProblem.h"

namespace {

int g_reports = 0;
void CountReport() { ++g_reports; }

bool HasSignalStack() {
    stack_t current;
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

TEST(WorkerEntry, AMemoryProblemIsReportedAndEndsTheWorkOtherFailuresPassThrough) {
    g_reports = 0;
    SetMemoryProblemHandler(CountReport);
    struct Result {
        bool finished = false;
        bool stackBefore = false;
        bool stackInside = false;
        bool stackAfter = true;
        bool otherPassed = false;
    } result;
    std::thread worker([&] {
        result.stackBefore = HasSignalStack();  // a sanitizer gives every thread one of its own
        result.finished = RunWorkerEntry([&] {
            result.stackInside = HasSignalStack();
            throw MemoryProblem();
        });
        result.stackAfter = HasSignalStack();
        try {
            RunWorkerEntry([] { throw std::runtime_error("not a memory problem"); });
        } catch (const std::runtime_error&) {
            result.otherPassed = true;
        }
    });
    worker.join();
    EXPECT_FALSE(result.finished);
    EXPECT_TRUE(result.stackInside);
    EXPECT_EQ(result.stackAfter, result.stackBefore);  // the entry's own stack went with it
    EXPECT_TRUE(result.otherPassed);
    EXPECT_EQ(g_reports, 1);

    // A plain failed allocation is a memory problem as well; a normal end reports nothing.
    EXPECT_FALSE(RunWorkerEntry([] { throw std::bad_alloc(); }));
    EXPECT_TRUE(RunWorkerEntry([] {}));
    EXPECT_EQ(g_reports, 2);

    SetMemoryProblemHandler(nullptr);
    EXPECT_FALSE(RunWorkerEntry([] { throw MemoryProblem(); }));
    EXPECT_EQ(g_reports, 2);
}

}  // namespace
