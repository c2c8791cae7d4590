#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/WorkerEntry.h"
#include "storage/MemoryProblem.h"

namespace {

int g_reports = 0;
std::thread::id g_reportThread;
void CountReport() {
    ++g_reports;
    g_reportThread = std::this_thread::get_id();
}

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

// Opened once by the waiting thread; the worker's body stays inside until then, so what the
// wait sees is a worker that is still running.
struct Latch {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void Open() {
        {
            std::lock_guard<std::mutex> guard(lock);
            open = true;
        }
        changed.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [this] { return open; });
    }
};

TEST(RunOnWorker, RunsTheBodyOnAnotherThreadWithItsOwnSignalStackWhileTheWaitRuns) {
    const std::thread::id caller = std::this_thread::get_id();
    Latch latch;
    struct Seen {
        std::thread::id bodyThread;
        bool stackInside = false;
        bool latchOpened = false;
        bool doneBeforeOpen = true;
        int waits = 0;
        bool doneWhenWaitReturned = false;
        bool bodyEnded = false;
    } seen;
    bool ran = RunOnWorker(
        [&] {
            seen.bodyThread = std::this_thread::get_id();
            seen.stackInside = HasSignalStack();
            seen.latchOpened = latch.WaitOpen();
            seen.bodyEnded = true;
        },
        [&](const WorkerDone& done) {
            ++seen.waits;
            seen.doneBeforeOpen = done.IsSet();
            latch.Open();
            while (!done.WaitFor(std::chrono::milliseconds(10))) {
            }
            seen.doneWhenWaitReturned = done.IsSet();
        });
    EXPECT_TRUE(ran);
    EXPECT_NE(seen.bodyThread, caller);
    EXPECT_NE(seen.bodyThread, std::thread::id());
    EXPECT_TRUE(seen.stackInside);
    EXPECT_EQ(seen.waits, 1);
    EXPECT_FALSE(seen.doneBeforeOpen);  // the wait began while the body was still inside
    EXPECT_TRUE(seen.latchOpened);
    EXPECT_TRUE(seen.doneWhenWaitReturned);
    EXPECT_TRUE(seen.bodyEnded);

    // Without a wait the caller simply joins.
    bool joined = false;
    EXPECT_TRUE(RunOnWorker([&] { joined = true; }, {}));
    EXPECT_TRUE(joined);
}

TEST(RunOnWorker, AFailureOnTheWorkerIsRaisedAgainOnTheCaller) {
    g_reports = 0;
    SetMemoryProblemHandler(CountReport);
    struct Case {
        const char* what;
        std::function<void()> body;
        int reports;  // memory problems are also handed to the handler
    };
    const Case cases[] = {
        {"the allocator's memory problem", [] { throw MemoryProblem(); }, 1},
        {"a plain failed allocation", [] { throw std::bad_alloc(); }, 1},
        {"any other failure", [] { throw std::runtime_error("broken"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports = 0;
        int waits = 0;
        bool doneSeen = false;
        const WorkerWait wait = [&](const WorkerDone& done) {
            ++waits;
            while (!done.WaitFor(std::chrono::milliseconds(10))) {
            }
            doneSeen = true;  // the wait ends after a failure too
        };
        std::exception_ptr caught;
        try {
            RunOnWorker(c.body, wait);
        } catch (...) {
            caught = std::current_exception();
        }
        ASSERT_TRUE(caught);
        EXPECT_EQ(waits, 1);
        EXPECT_TRUE(doneSeen);
        EXPECT_EQ(g_reports, c.reports);
        if (c.reports > 0) {
            EXPECT_NE(g_reportThread, std::this_thread::get_id());  // told on the worker
        }
    }
    EXPECT_THROW(RunOnWorker([] { throw MemoryProblem(); }, {}), MemoryProblem);
    EXPECT_THROW(RunOnWorker([] { throw std::runtime_error("broken"); }, {}), std::runtime_error);

    SetMemoryProblemHandler(nullptr);
    EXPECT_THROW(RunOnWorker([] { throw MemoryProblem(); }, {}), MemoryProblem);
}

TEST(RunOnWorker, PumpingWaitPumpsUntilTheWorkerIsDoneWithoutSpinning) {
    EXPECT_FALSE(PumpWhileWaiting({}, std::chrono::milliseconds(10)));

    // The body ends only after the third pump: the wait keeps pumping while it runs.
    Latch latch;
    int pumps = 0;
    bool bodySawThree = false;
    EXPECT_TRUE(RunOnWorker(
        [&] { bodySawThree = latch.WaitOpen(); },
        PumpWhileWaiting(
            [&] {
                if (++pumps == 3) latch.Open();
            },
            std::chrono::milliseconds(1))));
    EXPECT_TRUE(bodySawThree);
    EXPECT_GE(pumps, 3);

    // A worker already done still gets one turn of the pump, and the wait returns at once.
    WorkerDone done;
    done.Set();
    int late = 0;
    PumpWhileWaiting([&] { ++late; }, std::chrono::hours(1))(done);
    EXPECT_EQ(late, 1);
}

}  // namespace
